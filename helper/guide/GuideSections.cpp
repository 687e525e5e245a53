#include "helper/guide/GuideSections.h"

#include "protocol/SectionWords.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// A cue that starts this close after a downbeat (in beats) was said on it.
constexpr double onTheDownbeat = 0.25;

// "Verse 2", "verse", "VERSE" are one kind; "Pre-Chorus", "Prechorus" and "Precoro" too, and a plan's
// "Coro 2" is the kind of a heard "Chorus" (protocol/SectionWords.h). A name of no known section is its
// letters.
QString kindOf(const QString& name)
{
    if (const std::optional<SectionKind> kind = sectionKindOfName(name)) {
        return sectionKindName(*kind);
    }
    QString kind;
    for (const QChar c : name) {
        if (c.isLetter()) {
            kind += c.toLower();
        } else if (c.isDigit()) {
            break;
        }
    }
    return kind;
}

} // namespace

std::vector<SongSection> sectionsFromCues(
    const std::vector<HeardCue>& cues, double tempo, double barBeats, double songBeats)
{
    std::map<long, SongSection> byBar;
    if (!(tempo > 0) || !(barBeats > 0)) {
        return {};
    }
    for (const HeardCue& cue : cues) {
        const double startBeat = cue.startSeconds * tempo / 60.0;
        const double bar = std::ceil((startBeat - onTheDownbeat) / barBeats);
        const double sectionBeat = std::max(0.0, bar) * barBeats;
        if (!std::isfinite(sectionBeat) || sectionBeat >= songBeats) {
            continue;
        }
        const long key = std::lround(sectionBeat / barBeats);
        const SongSection section { cueLabel(cue.meaning), sectionBeat, cue.confidence };
        const auto found = byBar.find(key);
        // Of two cues before one downbeat the later is the announcement, the earlier most likely
        // the end of a count or a word misheard in the bar; a surer earlier one still wins.
        if (found == byBar.end() || found->second.confidence <= section.confidence) {
            byBar[key] = section;
        }
    }
    std::vector<SongSection> out;
    for (const auto& [bar, section] : byBar) {
        out.push_back(section);
    }
    return out;
}

std::vector<SongSection> namedByPlan(const std::vector<SongSection>& heard, const QStringList& planSections)
{
    QStringList plan;
    for (const QString& name : planSections) {
        if (!name.trimmed().isEmpty()) {
            plan.append(name.trimmed());
        }
    }
    const size_t h = heard.size();
    const size_t p = static_cast<size_t>(plan.size());
    // An alignment of the two sequences in order: a pair of one kind scores 2, any other pair 1, a
    // cue or a plan name left unpaired 0.
    std::vector<std::vector<int>> score(h + 1, std::vector<int>(p + 1, 0));
    for (size_t i = 1; i <= h; ++i) {
        for (size_t j = 1; j <= p; ++j) {
            const int pair = kindOf(heard[i - 1].name) == kindOf(plan[static_cast<qsizetype>(j - 1)]) ? 2 : 1;
            score[i][j] = std::max({ score[i - 1][j - 1] + pair, score[i - 1][j], score[i][j - 1] });
        }
    }
    std::vector<SongSection> out;
    size_t i = h;
    size_t j = p;
    while (i > 0 && j > 0) {
        // Read back from the end, a later cue is left out before an earlier one, so that names the
        // guide's words do not share go to the first cues.
        const int pair = kindOf(heard[i - 1].name) == kindOf(plan[static_cast<qsizetype>(j - 1)]) ? 2 : 1;
        if (score[i][j] == score[i - 1][j]) {
            --i;
        } else if (score[i][j] == score[i - 1][j - 1] + pair) {
            SongSection section = heard[i - 1];
            section.name = plan[static_cast<qsizetype>(j - 1)];
            out.push_back(section);
            --i;
            --j;
        } else {
            --j;
        }
    }
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace cvl::helper
