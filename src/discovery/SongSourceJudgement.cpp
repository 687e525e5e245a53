// Stem roles, stem-folder scores and the judgement of a song source walk.

#include "discovery/MatchingText.h"
#include "discovery/SongSourceDetector.h"

#include "media/StemRoles.h"
#include "sources/SourcePath.h"

#include "support/text/Trim.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace cvl {

using Candidate = DetectedSongSourceCandidate;
using Status = SetBuilderReadinessStatus;

namespace {

struct RoleKeywords {
    QString role;
    QStringList keywords;
};

// The review roles and their words are the media vocabulary's, which the engine's roles share: tried
// in its order, each role's English words first, then its Spanish and Portuguese ones.
const std::vector<RoleKeywords>& roleTable()
{
    static const std::vector<RoleKeywords> table = [] {
        std::vector<RoleKeywords> roles;
        for (const media::ReviewRole& role : media::reviewRoles()) {
            QStringList keywords;
            for (const auto& language : { role.words.english, role.words.spanish, role.words.portuguese }) {
                for (const QLatin1StringView keyword : language) {
                    keywords.append(keyword);
                }
            }
            roles.push_back({ QString(role.name), std::move(keywords) });
        }
        return roles;
    }();
    return table;
}

const QString otherRole = media::otherReviewRole;

QSet<QString> wordSet(const QString& normalized)
{
    QSet<QString> words;
    for (QStringView word : QStringView(normalized).tokenize(u' ', Qt::SkipEmptyParts)) {
        words.insert(word.toString());
    }
    return words;
}

// The path's "/"-separated pieces, folded and lower-cased, empty pieces dropped.
QStringList foldedPieces(QStringView path)
{
    return discovery::foldForMatching(path).split(u'/', Qt::SkipEmptyParts);
}

bool contains(const std::vector<Candidate>& candidates, Candidate candidate)
{
    return std::find(candidates.begin(), candidates.end(), candidate) != candidates.end();
}

bool holdsSession(const std::vector<Candidate>& candidates)
{
    return contains(candidates, Candidate::abletonProjectFolder) || contains(candidates, Candidate::abletonSongSession);
}

bool isUnderBackupFolder(const QString& liveSet)
{
    return discovery::foldForMatching(liveSet).contains(u"/backup/");
}

QStringList withoutRepeats(const QStringList& texts)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& text : texts) {
        if (!seen.contains(text)) {
            seen.insert(text);
            kept.append(text);
        }
    }
    return kept;
}

} // namespace

QString SongSourceDetector::normalizedStemName(QStringView baseName)
{
    thread_local const QRegularExpression separators(u"[_\\-\\(\\)\\[\\].]+"_s, QRegularExpression::UseUnicodePropertiesOption);
    thread_local const QRegularExpression spaces(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption);
    QString name = discovery::foldForMatching(baseName);
    name.replace(separators, u" "_s);
    name.replace(spaces, u" "_s);
    return cvl::text::trimmed(name);
}

bool SongSourceDetector::keywordMatches(QStringView keyword, const QString& normalizedName, const QSet<QString>& words)
{
    const QList<QStringView> pieces = keyword.split(u' ', Qt::SkipEmptyParts);
    if (pieces.size() == 1) {
        return words.contains(pieces.front().toString());
    }
    // Several words must stand next to each other, in order, as whole words. The few phrases of
    // the role table are compiled once per thread.
    thread_local QHash<QString, QRegularExpression> phrases;
    const QString key = keyword.toString();
    auto phrase = phrases.constFind(key);
    if (phrase == phrases.constEnd()) {
        QRegularExpression compiled(u"(^|\\s)"_s + QRegularExpression::escape(keyword) + u"($|\\s)"_s,
            QRegularExpression::UseUnicodePropertiesOption);
        compiled.optimize();
        phrase = phrases.insert(key, compiled);
    }
    return phrase->match(normalizedName).hasMatch();
}

SongSourceDetector::StemRole SongSourceDetector::classifyStemRole(const QString& baseName)
{
    const QString normalized = normalizedStemName(baseName);
    for (const QLatin1StringView phrase : media::ambiguousReviewPhrases()) {
        if (normalized.contains(phrase)) {
            return { otherRole, u"Vocal FX is ambiguous and needs review."_s };
        }
    }
    const QSet<QString> words = wordSet(normalized);
    for (const RoleKeywords& role : roleTable()) {
        for (const QString& keyword : role.keywords) {
            if (keywordMatches(keyword, normalized, words)) {
                return { role.role, std::nullopt };
            }
        }
    }
    return { otherRole, u"Unclear stem role: "_s + baseName };
}

SongSourceDetector::RoleSummaryMap SongSourceDetector::roleSummary(const std::vector<ScannedAudioFile>& files)
{
    struct Collected {
        QStringList fileNames;
        QStringList warnings;
    };
    std::map<QString, Collected> byRole;
    for (const ScannedAudioFile& file : files) {
        const QString name = discovery::lastPathComponent(file.url);
        const QString extension = discovery::pathExtension(name);
        const QString baseName = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
        const StemRole role = classifyStemRole(baseName);
        Collected& collected = byRole[role.role];
        collected.fileNames.append(name);
        if (role.warning) {
            collected.warnings.append(*role.warning);
        }
    }
    RoleSummaryMap summary;
    for (auto& [role, collected] : byRole) {
        DetectedSongSourceRoleSummary entry;
        entry.count = collected.fileNames.size();
        entry.fileNames = collected.fileNames;
        std::sort(entry.fileNames.begin(), entry.fileNames.end(), discovery::codePointLess);
        entry.warnings = withoutRepeats(collected.warnings);
        entry.needsReview = role == otherRole || !entry.warnings.isEmpty();
        summary.emplace(role, std::move(entry));
    }
    return summary;
}

const QSet<QString>& SongSourceDetector::stemWords()
{
    static const QSet<QString> words { u"stems"_s, u"tracks"_s, u"audio"_s, u"multitracks"_s, u"multi tracks"_s,
        u"bounces"_s, u"bounce"_s, u"imported"_s };
    return words;
}

const QSet<QString>& SongSourceDetector::mediaWords()
{
    static const QSet<QString> words { u"samples"_s, u"processed"_s, u"project"_s };
    return words;
}

const QSet<QString>& SongSourceDetector::penaltyWords()
{
    static const QSet<QString> words { u"backup"_s, u"ableton project info"_s, u"recorded"_s, u"freeze"_s,
        u"consolidate"_s };
    return words;
}

bool SongSourceDetector::pathHasWordFrom(QStringView path, const QSet<QString>& words)
{
    const QStringList pieces = foldedPieces(path);
    return std::any_of(pieces.begin(), pieces.end(), [&words](const QString& piece) { return words.contains(piece); });
}

double SongSourceDetector::stemFolderScore(
    const QString& folderPath, const std::vector<ScannedAudioFile>& files, const QString& chosenFolder)
{
    const RoleSummaryMap roles = roleSummary(files);
    const qint64 roleCount = qint64(roles.size()) - (roles.count(otherRole) ? 1 : 0);
    qint64 base = std::min<qint64>(qint64(files.size()), 80);
    if (chosenFolder == folderPath) {
        base += 40;
    }
    double score = double(base);
    if (discovery::foldForMatching(folderPath).contains(u"/samples/imported")) {
        score += 140;
    }
    if (pathHasWordFrom(folderPath, stemWords())) {
        score += 120;
    }
    if (pathHasWordFrom(folderPath, mediaWords())) {
        score += 50;
    }
    if (pathHasWordFrom(folderPath, penaltyWords())) {
        score -= 90;
    }
    return 12.0 * double(roleCount) + score;
}

std::optional<QString> SongSourceDetector::likelyStemFolder(
    const QString& chosenFolder, const std::vector<ScannedAudioFile>& files)
{
    if (files.empty()) {
        return std::nullopt;
    }
    QStringList order;
    QHash<QString, std::vector<ScannedAudioFile>> groups;
    for (const ScannedAudioFile& file : files) {
        auto& group = groups[file.parentPath];
        if (group.empty()) {
            order.append(file.parentPath);
        }
        group.push_back(file);
    }
    struct Scored {
        QString path;
        double score;
        qsizetype length;
    };
    std::vector<Scored> scored;
    for (const QString& path : order) {
        scored.push_back({ path, stemFolderScore(path, groups.value(path), chosenFolder), discovery::graphemeCount(path) });
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        return a.score != b.score ? a.score > b.score : a.length < b.length;
    });
    return scored.front().path;
}

QStringList SongSourceDetector::mediaFolderCandidates(const QStringList& folders)
{
    QStringList kept;
    for (const QString& folder : folders) {
        const QString folded = discovery::foldForMatching(folder);
        const QStringList pieces = folded.split(u'/', Qt::SkipEmptyParts);
        const bool marked = folded.contains(u"/samples/imported")
            || std::any_of(pieces.begin(), pieces.end(), [](const QString& piece) {
                   return stemWords().contains(piece) || mediaWords().contains(piece);
               });
        if (marked) {
            kept.append(folder);
        }
    }
    std::sort(kept.begin(), kept.end(), discovery::codePointLess);
    return kept;
}

bool SongSourceDetector::looksLikeProjectFolder(
    const QStringList& folders, const QStringList& liveSets, const QStringList& mediaFolderCandidates)
{
    if (liveSets.isEmpty()) {
        return false;
    }
    for (const QString& folder : folders) {
        const QString name = normalizedFolderName(discovery::lastPathComponent(folder));
        if (name == u"samples" || name == u"backup") {
            return true;
        }
    }
    return std::any_of(mediaFolderCandidates.begin(), mediaFolderCandidates.end(), [](const QString& folder) {
        return discovery::foldForMatching(folder).contains(u"/samples/imported");
    });
}

std::vector<Candidate> SongSourceDetector::sourceCandidates(const QStringList& folders,
    const std::vector<ScannedAudioFile>& audioFiles, const QStringList& liveSets,
    const QStringList& mediaFolderCandidates)
{
    QSet<Candidate> found;
    if (!audioFiles.empty()) {
        found.insert(Candidate::stemFolder);
    }
    if (!liveSets.isEmpty()) {
        found.insert(looksLikeProjectFolder(folders, liveSets, mediaFolderCandidates) ? Candidate::abletonProjectFolder
                                                                                        : Candidate::abletonSongSession);
        if (audioFiles.empty()) {
            found.insert(Candidate::incompleteAbletonProject);
        }
    }
    if (found.isEmpty()) {
        found.insert(Candidate::unknownSource);
    }
    std::vector<Candidate> ordered;
    for (const Candidate candidate : allDetectedSongSourceCandidates()) {
        if (found.contains(candidate)) {
            ordered.push_back(candidate);
        }
    }
    return ordered;
}

SetBuilderSongSourceType SongSourceDetector::recommendedSourceType(
    const std::vector<Candidate>& candidates, qint64 audioFileCount)
{
    if (contains(candidates, Candidate::unknownSource)) {
        return SetBuilderSongSourceType::structureOnly;
    }
    if (holdsSession(candidates)) {
        return SetBuilderSongSourceType::songSession;
    }
    return audioFileCount > 0 ? SetBuilderSongSourceType::stems : SetBuilderSongSourceType::structureOnly;
}

bool SongSourceDetector::isTooBroad(const QString& chosenFolder, const QString& homeFolder)
{
    if (discovery::standardizedPath(chosenFolder) == discovery::standardizedPath(homeFolder)) {
        return true;
    }
    const QString name = normalizedFolderName(discovery::lastPathComponent(chosenFolder));
    return name == u"desktop" || name == u"downloads";
}

DetectedSongSourceOptionReadiness SongSourceDetector::optionReadiness(const std::vector<Candidate>& candidates,
    const QString& chosenFolder, qint64 audioFileCount, const std::optional<QString>& stemFolderPath,
    const RoleSummaryMap& roleSummary, bool tooBroad)
{
    const bool sessionFound = holdsSession(candidates);
    const bool incomplete = contains(candidates, Candidate::incompleteAbletonProject);
    const bool reviewNeeded
        = std::any_of(roleSummary.begin(), roleSummary.end(), [](const auto& entry) { return entry.second.needsReview; });
    const qint64 roleCount = qint64(roleSummary.size()) - (roleSummary.count(otherRole) ? 1 : 0);

    DetectedSongSourceOptionReadiness readiness;
    if (reviewNeeded || audioFileCount == 0 || tooBroad) {
        readiness.generateUsingStems = audioFileCount > 0 ? Status::needsReview : Status::blocked;
    } else if (roleCount < 2) {
        readiness.generateUsingStems = Status::needsReview;
    } else if (!stemFolderPath || *stemFolderPath == chosenFolder) {
        readiness.generateUsingStems = Status::ready;
    } else {
        readiness.generateUsingStems = Status::safeCandidate;
    }
    if (sessionFound) {
        readiness.useSongSession = incomplete ? Status::blocked : Status::needsReview;
        readiness.useBoth = (audioFileCount == 0 || incomplete) ? Status::blocked : Status::needsReview;
    } else {
        readiness.useSongSession = Status::blocked;
        readiness.useBoth = Status::blocked;
    }
    readiness.structureOnly = Status::needsReview;
    return readiness;
}

SetBuilderReadinessStatus SongSourceDetector::overallReadiness(const std::vector<Candidate>& candidates,
    SetBuilderSongSourceType recommended, const DetectedSongSourceOptionReadiness& readiness)
{
    if (contains(candidates, Candidate::unknownSource)) {
        return Status::blocked;
    }
    if (recommended == SetBuilderSongSourceType::structureOnly) {
        return readiness.structureOnly == Status::blocked ? Status::blocked : Status::needsReview;
    }
    return readiness.forSourceType(recommended);
}

QStringList SongSourceDetector::makeWarnings(const QString& chosenFolder, const std::vector<ScannedAudioFile>& audioFiles,
    const QStringList& liveSets, bool hitEntryLimit, const std::vector<Candidate>& candidates,
    const std::optional<QString>& stemFolderPath, const RoleSummaryMap& roleSummary, const QString& homeFolder)
{
    const QString tooBroadAdvice = u"Choose a more specific song folder for better matching."_s;
    QStringList warnings;
    if (isTooBroad(chosenFolder, homeFolder)) {
        warnings.append(tooBroadAdvice);
    }
    if (!audioFiles.empty()) {
        warnings.append(u"Corvalune found stems inside this folder."_s);
        warnings.append(u"Files can stay in their original folders."_s);
    }
    if (stemFolderPath && *stemFolderPath != chosenFolder) {
        warnings.append(u"Use the folder exactly as downloaded."_s);
    }
    if (holdsSession(candidates)) {
        warnings.append(u"This looks like an Ableton project. You can use it as a Song Session."_s);
        warnings.append(u"Song Session media references must be verified before export."_s);
    }
    if (liveSetsDirectlyIn(liveSets, chosenFolder).size() > 1) {
        warnings.append(
            u"Multiple Ableton song sessions found in this project folder. Choose the specific .als file to analyze."_s);
    }
    if (contains(candidates, Candidate::incompleteAbletonProject)) {
        warnings.append(
            u"Media is missing from this Ableton project. Open it in Ableton to confirm the files are available."_s);
    }
    if (hitEntryLimit) {
        warnings.append(tooBroadAdvice);
    }
    bool reviewNeeded = false;
    for (const auto& [role, summary] : roleSummary) {
        warnings.append(summary.warnings);
        reviewNeeded = reviewNeeded || summary.needsReview;
    }
    if (reviewNeeded) {
        warnings.append(u"If a name is unclear, Corvalune will ask you to review it."_s);
    }
    return withoutRepeats(warnings);
}

QStringList SongSourceDetector::makeUnsupportedReasons(
    const std::vector<Candidate>& candidates, qint64 audioFileCount, qint64 liveSetCount)
{
    QStringList reasons;
    if (contains(candidates, Candidate::unknownSource)) {
        reasons.append(u"No supported audio files or Ableton song session found."_s);
    }
    if (audioFileCount == 0) {
        reasons.append(u"No stems found for Generate using stems."_s);
    }
    if (liveSetCount == 0) {
        reasons.append(u"No Ableton song session found for Use song session."_s);
    }
    if (contains(candidates, Candidate::incompleteAbletonProject)) {
        reasons.append(u"Ableton project media could not be discovered from this folder."_s);
    }
    return reasons;
}

QStringList SongSourceDetector::liveSetsDirectlyIn(const QStringList& liveSets, const QString& chosenFolder)
{
    QStringList direct;
    for (const QString& liveSet : liveSets) {
        if (discovery::parentPath(liveSet) == chosenFolder) {
            direct.append(liveSet);
        }
    }
    return direct;
}

bool SongSourceDetector::liveSetPrecedes(const QString& a, const QString& b)
{
    const bool aInBackup = isUnderBackupFolder(a);
    const bool bInBackup = isUnderBackupFolder(b);
    if (aInBackup == bInBackup) {
        return discovery::codePointLess(discovery::lastPathComponent(a), discovery::lastPathComponent(b));
    }
    return !aInBackup;
}

std::optional<QString> SongSourceDetector::likelyMainLiveSet(const QStringList& liveSets, const QString& chosenFolder)
{
    if (liveSets.isEmpty()) {
        return std::nullopt;
    }
    const QStringList direct = liveSetsDirectlyIn(liveSets, chosenFolder);
    if (direct.size() > 1) {
        return std::nullopt;
    }
    QStringList ranked = direct.size() == 1 ? direct : liveSets;
    std::stable_sort(ranked.begin(), ranked.end(), liveSetPrecedes);
    return ranked.front();
}

} // namespace cvl
