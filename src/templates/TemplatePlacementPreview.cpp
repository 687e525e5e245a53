#include "templates/TemplatePlacementPreview.h"

#include "media/AudioFiles.h"
#include "media/StemRoles.h"
#include "protocol/templates/CTTemplateLanes.h"

#include <QFileInfo>

#include <algorithm>
#include <map>

using namespace Qt::Literals::StringLiterals;
using cvl::media::StemRole;

namespace {

QString stemName(const QString& file)
{
    const QString name = QFileInfo(file).fileName();
    const QStringView base = cvl::media::audioBaseName(name);
    return base.isNull() ? name : base.toString();
}

void addOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text)) {
        list.append(text);
    }
}

} // namespace

std::optional<TemplatePlacementPreview> previewTemplatePlacement(const CTPreflightResponse& preflight,
    const std::vector<CTSetupAnswer>& answers, const std::vector<QStringList>& songsStemFiles)
{
    if (!preflight.trackRoles) {
        return std::nullopt;
    }
    TemplatePlacementPreview preview;
    std::vector<CTLaneStems> lanes;
    for (const CTTemplateTrackRole& track : *preflight.trackRoles) {
        TemplatePlacementPreview::TemplateTrack shown { track.trackName, {}, std::nullopt };
        CTLaneStems lane = CTLaneStems::fromCode(track.stems);
        if (!track.settled) {
            const auto answer = std::find_if(answers.begin(), answers.end(),
                [&track](const CTSetupAnswer& given) { return given.stableRef == track.stableRef; });
            const auto question = std::find_if(preflight.questions.begin(), preflight.questions.end(),
                [&track](const CTSetupQuestion& asked) { return asked.stableRef == track.stableRef; });
            if (answer != answers.end()) {
                // Only an audio track is offered the stem lane, so the answer alone decides.
                lane = ctLaneStems(true, track.trackName, answer->role);
            } else if (question != preflight.questions.end()) {
                const QString prompt = question->prompt.value_or(QString()).trimmed();
                shown.question = prompt.isEmpty() ? question->trackName : prompt;
            }
        }
        preview.templateTracks.push_back(std::move(shown));
        lanes.push_back(lane);
    }

    std::vector<std::vector<StemRole>> songRoles;
    for (const QStringList& files : songsStemFiles) {
        std::vector<StemRole>& roles = songRoles.emplace_back();
        for (const QString& file : files) {
            roles.push_back(cvl::media::stemRoleForFileName(file));
        }
    }
    const std::vector<StemRole> stemTracks = cvl::media::stemTracksFor(songRoles);
    const std::vector<std::optional<std::size_t>> placed = ctPlaceStemTracks(lanes, stemTracks);
    std::map<StemRole, std::size_t> firstOfRole;
    for (std::size_t i = 0; i < stemTracks.size(); ++i) {
        firstOfRole.try_emplace(stemTracks[i], i);
    }
    // A track the build adds, by the stem track it holds.
    std::map<std::size_t, std::size_t> addedFor;
    for (std::size_t i = 0; i < stemTracks.size(); ++i) {
        if (!placed[i]) {
            const std::size_t n = i - firstOfRole.at(stemTracks[i]);
            const QString name = cvl::media::stemRoleTrackName(stemTracks[i]);
            addedFor.emplace(i, preview.addedTracks.size());
            preview.addedTracks.push_back({ n == 0 ? name : u"%1 %2"_s.arg(name).arg(n + 1), {} });
        }
    }
    for (std::size_t song = 0; song < songsStemFiles.size(); ++song) {
        std::map<StemRole, std::size_t> nthOfRole;
        for (qsizetype s = 0; s < songsStemFiles[song].size(); ++s) {
            const StemRole role = songRoles[song][static_cast<std::size_t>(s)];
            const std::size_t track = firstOfRole.at(role) + nthOfRole[role]++;
            const QString name = stemName(songsStemFiles[song][s]);
            if (placed[track]) {
                addOnce(preview.templateTracks[*placed[track]].stems, name);
            } else {
                addOnce(preview.addedTracks[addedFor.at(track)].stems, name);
            }
        }
    }
    return preview;
}
