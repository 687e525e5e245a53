/*
 * Turns the gathered facts about one song's source into a verdict through a fixed chain: the
 * access root is resolved first, media references are counted against it, counts and flags pick
 * one status, and that status selects the notes and the reason. The re-check after a grant builds
 * a fresh input from an earlier verdict and runs the same chain. Option readiness works
 * afterwards, from a finished state alone. Calls share nothing but the constant note texts.
 */
#include "sources/access/SourceAccessEvaluation.h"

#include "sources/access/SourceAccessPaths.h"
#include "sources/SourcePath.h"
#include "support/text/Trim.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

using Status = SetBuilderSourceAccessStatus;
using RootKind = SetBuilderSourceAccessRootKind;
using Readiness = SetBuilderReadinessStatus;

bool isLiveSet(const SetBuilderSourceAccessPreflightInput& input)
{
    return input.selectedSourceKind == SetBuilderSelectedSourceKind::alsFile;
}

// A blank text counts as absent here, so the path resolvers move on to their next fallback.
bool isPresentAndNotBlank(const std::optional<QString>& text)
{
    return text && !cvl::text::isBlank(*text);
}

// The statuses a grant or a narrower choice can still fix; the user is asked to review them.
bool isMiddleStatus(Status status)
{
    switch (status) {
    case Status::needsProjectFolderAccess:
    case Status::needsFolderAccess:
    case Status::fileReadableMediaNotYetAccessible:
    case Status::likelyMediaNearby:
    case Status::folderTooNarrow:
    case Status::folderTooBroad:
        return true;
    case Status::accessReady:
    case Status::missingMedia:
    case Status::permissionBlocked:
    case Status::unsupported:
        return false;
    }
    // Reached only for a value outside the enumerators; with no default label, compilers can warn
    // when a new status is not sorted above.
    return false;
}

// Takes the first root that applies: the caller's, the File Access root, the folder holding the
// Live set, then the selected path itself. The choice also steers the media counts, because a
// reference outside this root is external.
QString resolvedSourceAccessRootPath(const SetBuilderSourceAccessPreflightInput& input)
{
    if (isPresentAndNotBlank(input.sourceAccessRootPath)) {
        return *input.sourceAccessRootPath;
    }
    // A true result implies that the File Access root is present, which the dereference below
    // needs.
    if (isInsideFileAccessRoot(input)) {
        return *input.fileAccessRootPath;
    }
    if (isLiveSet(input)) {
        // "/Music/Song/a.als" gives "/Music/Song"; a bare "a.als" names no folder, so the selected
        // path itself becomes the root.
        if (std::optional<QString> parent = parentFolderPath(input.selectedSourcePath)) {
            return *parent;
        }
    }
    return input.selectedSourcePath;
}

// Resolved apart from the path: a caller's kind is kept even when its root path was blank.
RootKind resolvedSourceAccessRootKind(const SetBuilderSourceAccessPreflightInput& input)
{
    if (input.sourceAccessRootKind) {
        return *input.sourceAccessRootKind;
    }
    if (isInsideFileAccessRoot(input)) {
        return RootKind::fileAccessRoot;
    }
    if (isLiveSet(input)) {
        return input.projectFolderPath ? RootKind::inferredProjectFolder : RootKind::parentFolder;
    }
    return RootKind::selectedFolder;
}

// Falls back from the caller's recommendation to the project folder, then by source kind. For a
// Live set the recommendation is the access root already resolved, so that root must be worked out
// before this call.
std::optional<QString> resolvedRecommendedAccessRootPath(
    const SetBuilderSourceAccessPreflightInput& input, const QString& sourceAccessRootPath)
{
    if (isPresentAndNotBlank(input.recommendedAccessRootPath)) {
        return input.recommendedAccessRootPath;
    }
    if (isPresentAndNotBlank(input.projectFolderPath)) {
        return input.projectFolderPath;
    }
    if (isLiveSet(input)) {
        return sourceAccessRootPath;
    }
    // "/Music/Song/Samples/Imported" recommends "/Music/Song". The result can still be none when
    // the selected path names no folder above it.
    if (input.selectedFolderTooNarrow) {
        return inferredMediaRootPath(input.selectedSourcePath);
    }
    return std::nullopt;
}

std::optional<RootKind> resolvedRecommendedAccessRootKind(const SetBuilderSourceAccessPreflightInput& input)
{
    if (input.recommendedAccessRootKind) {
        return input.recommendedAccessRootKind;
    }
    if (input.projectFolderPath) {
        return RootKind::inferredProjectFolder;
    }
    if (isLiveSet(input) || input.selectedFolderTooNarrow) {
        return RootKind::parentFolder;
    }
    // The path resolver has no matching case, so a kind can be set while the recommended path is
    // none; the choice then lies among the candidate folders. Neither value proves that the other
    // is present.
    if (input.selectedFolderTooBroad && !input.recommendedFolderCandidates.isEmpty()) {
        return RootKind::selectedFolder;
    }
    return std::nullopt;
}

// A Live set without a project folder takes the recommended path, which for it is at worst the
// access root; a folder source stays without one.
std::optional<QString> resolvedProjectFolderPath(
    const SetBuilderSourceAccessPreflightInput& input, const std::optional<QString>& recommendedAccessRootPath)
{
    if (input.projectFolderPath) {
        return input.projectFolderPath;
    }
    if (isLiveSet(input)) {
        return recommendedAccessRootPath;
    }
    return std::nullopt;
}

// The counts overlap, so they must not be added up: one reference is either missing or
// inaccessible at most, but can be external as well.
struct MediaCounts {
    qint64 missing = 0;
    qint64 inaccessible = 0;
    qint64 external = 0;
    qint64 externalDrive = 0;
};

// Standardising first lets "/Music/../Volumes/Disk/a.wav" match, and the closing slash keeps
// "/VolumesOld/a.wav" out. macOS mounts external drives under this folder.
bool isOnExternalDrive(const QString& referencePath)
{
    return cvl::discovery::standardizedPath(referencePath).startsWith(u"/Volumes/");
}

// With the root "/Music/Song", an absent file at "/Volumes/Disk/a.wav" raises missing, external
// and externalDrive by one each. A relative or blank reference path is never inside an absolute
// root, so it counts as external.
MediaCounts countMedia(const SetBuilderSourceAccessPreflightInput& input, const QString& sourceAccessRootPath)
{
    MediaCounts counts;
    for (const SetBuilderSourceMediaReference& reference : input.mediaReferences) {
        if (!reference.exists) {
            ++counts.missing;
        } else if (!reference.accessible) {
            ++counts.inaccessible;
        }
        if (!isPathInsideTrimmedRoot(reference.path, sourceAccessRootPath)) {
            ++counts.external;
            if (isOnExternalDrive(reference.path)) {
                ++counts.externalDrive;
            }
        }
    }
    // The caller's flag adds one to whatever the loop found, so this count can exceed external:
    // with no references at all it is 1 against 0.
    if (input.externalDriveReferencesDetected) {
        ++counts.externalDrive;
    }
    return counts;
}

// The first matching rule wins, so the order of the tests is the policy. Facts about the source
// itself come first, then media under granted access, then what a grant might still solve, and
// last whether anything usable was found.
Status decideAccessStatus(const SetBuilderSourceAccessPreflightInput& input, const MediaCounts& counts)
{
    const bool nearby = input.likelyMediaNearby || input.relativeMediaReferencesCanResolveFromProjectRoot
        || !input.mediaFolderCandidates.isEmpty();
    // Useful project files count as a hint only for the Live set rule below; they do not make
    // media "nearby".
    const bool projectHint = nearby || input.hasUsefulProjectFiles;
    const bool accessGrantedOrCovered = input.projectFolderAccessGranted || isInsideFileAccessRoot(input);
    const bool nestedStemsOutOfReach = input.nestedStemFoldersFound && !input.nestedStemFoldersAccessible;

    // Outranks every other finding: a source that is both unreadable and unsupported ends as
    // permissionBlocked.
    if (input.permissionBlocked || !input.selectedPathReadable) {
        return Status::permissionBlocked;
    }
    if (!input.selectedSourceSupported || input.selectedSourceCorrupt) {
        return Status::unsupported;
    }
    // When both folder flags are set, too broad wins over too narrow.
    if (input.selectedFolderTooBroad) {
        return Status::folderTooBroad;
    }
    if (input.selectedFolderTooNarrow) {
        return Status::folderTooNarrow;
    }
    // Once access is in place, an absent file is really absent. Without access the same count
    // falls through to the rules below, which ask for a folder instead. One missing and one
    // refused file together give missingMedia.
    if (counts.missing > 0 && accessGrantedOrCovered) {
        return Status::missingMedia;
    }
    // The file exists and access was given, yet it cannot be read, so this is a refusal and not a
    // request for a further grant.
    if (counts.inaccessible > 0 && accessGrantedOrCovered) {
        return Status::permissionBlocked;
    }
    // Applies even when every reference is readable: the hint and the lack of coverage are enough.
    // It must stay ahead of the missing test, or a Live set with absent files would be reported as
    // likelyMediaNearby.
    if (isLiveSet(input) && projectHint && !isProjectFolderAccessCovered(input)) {
        return Status::needsProjectFolderAccess;
    }
    // Only sources without granted or covered access get here with missing files, so the files may
    // merely be out of reach.
    if (counts.missing > 0) {
        return Status::likelyMediaNearby;
    }
    // External media triggers this even after a grant: a covered Live set whose one reference is
    // readable at "/Volumes/Disk/a.wav" still ends here.
    if (isLiveSet(input) && (counts.inaccessible > 0 || counts.external > 0)) {
        return Status::fileReadableMediaNotYetAccessible;
    }
    // A folder source is judged by inaccessible files alone; external references that can be read
    // let it go on towards accessReady.
    if (!isLiveSet(input) && counts.inaccessible > 0) {
        return Status::needsFolderAccess;
    }
    if (nestedStemsOutOfReach) {
        return Status::needsFolderAccess;
    }
    // References alone suffice, since those that are missing or inaccessible have already returned
    // above.
    if (input.hasUsefulAudioFiles || input.hasUsefulProjectFiles || !input.mediaReferences.empty()) {
        return Status::accessReady;
    }
    // Nothing usable was found directly, but folders worth trying were, so the user is pointed to
    // them and not told that the source is unsupported.
    if (!input.mediaFolderCandidates.isEmpty()) {
        return Status::likelyMediaNearby;
    }
    if (!input.recommendedFolderCandidates.isEmpty()) {
        return Status::likelyMediaNearby;
    }
    return Status::unsupported;
}

// Several statuses and the composing step use these same texts. Keeping each in one constant makes
// repeats identical, which the final removal of duplicates depends on.
const QString kFoundFiles = u"Corvalune found this song's files."_s;
const QString kUseAsDownloaded = u"Corvalune can usually use the folder exactly as downloaded."_s;
const QString kGrantProjectFolder = u"Grant Project Folder Access."_s;
const QString kReadsSessionNeedsProject
    = u"Corvalune can read the session, but needs access to the project folder that contains its samples."_s;
const QString kChooseAlsAndSamples
    = u"Choose the folder that contains the ALS and its Samples or MultiTracks folder."_s;
const QString kNeedsAlsFolder = u"Corvalune needs access to the folder that contains the ALS and its samples."_s;
const QString kReferencesOutside = u"This session references files outside the selected folder."_s;

// Gives only the notes that follow from the verdict; the caller puts general advice before them
// and separate findings after them.
QStringList notesForStatus(Status status, const SetBuilderSourceAccessPreflightInput& input)
{
    switch (status) {
    case Status::accessReady: {
        QStringList notes { kFoundFiles };
        if (input.hasUsefulAudioFiles) {
            notes.append(u"Corvalune found stems inside this folder."_s);
        }
        return notes;
    }
    case Status::needsProjectFolderAccess:
        return { kReadsSessionNeedsProject, kChooseAlsAndSamples, kUseAsDownloaded, kGrantProjectFolder,
            u"Grant access to the project folder to continue."_s };
    case Status::needsFolderAccess:
        return { kNeedsAlsFolder, kGrantProjectFolder };
    case Status::fileReadableMediaNotYetAccessible:
        return { kReferencesOutside,
            u"The session is readable, but the media is outside the current permission scope."_s, kNeedsAlsFolder,
            kGrantProjectFolder };
    case Status::likelyMediaNearby: {
        QStringList notes { kFoundFiles };
        if (isLiveSet(input)) {
            notes.append(kReadsSessionNeedsProject);
        }
        notes.append({ kChooseAlsAndSamples, kUseAsDownloaded, kGrantProjectFolder });
        return notes;
    }
    case Status::folderTooNarrow:
        return { u"Choose the folder that contains this song's files."_s, kChooseAlsAndSamples, kGrantProjectFolder };
    case Status::folderTooBroad:
        return { u"This folder may be too broad. Choose the specific song folder for better matching."_s };
    case Status::missingMedia:
        return { u"The media still appears to be missing after access was granted."_s };
    case Status::permissionBlocked:
        return { kGrantProjectFolder };
    case Status::unsupported:
        return { u"Selected source is unsupported or corrupt."_s };
    }
    return {};
}

// Builds the list in reading order: advice for the source kind, the notes of the status, then
// findings that hold alongside it. The order matters because a repeated note keeps its first
// position.
QStringList composeAccessNotes(const SetBuilderSourceAccessPreflightInput& input, Status status,
    const MediaCounts& counts, const QString& sourceAccessRootPath)
{
    QStringList notes;
    if (isLiveSet(input)) {
        notes.append(u"For Ableton song sessions, choose the full project folder when possible."_s);
    } else {
        notes.append({ kUseAsDownloaded, u"Files can stay in their original folders."_s });
    }
    notes.append(notesForStatus(status, input));

    if (!input.recommendedFolderCandidates.isEmpty()) {
        notes.append(u"Corvalune found likely song folders inside this folder."_s);
    }
    if (input.nestedStemFoldersFound && !input.nestedStemFoldersAccessible) {
        notes.append(u"Nested stem folders were found but are not accessible."_s);
    }
    // The excluded status already brings this note and the outside-the-folder note that follows,
    // hence the same exclusion in both tests.
    if (counts.inaccessible > 0 && status != Status::fileReadableMediaNotYetAccessible) {
        notes.append(kNeedsAlsFolder);
    }
    if (counts.external > 0 && status != Status::fileReadableMediaNotYetAccessible) {
        notes.append(kReferencesOutside);
    }
    // True exactly when counts.externalDrive is above zero, so a change to this rule must be made
    // in countMedia as well.
    const bool referencesExternalDrive = input.externalDriveReferencesDetected
        || std::any_of(input.mediaReferences.cbegin(), input.mediaReferences.cend(),
            [&](const SetBuilderSourceMediaReference& reference) {
                return !isPathInsideTrimmedRoot(reference.path, sourceAccessRootPath)
                    && isOnExternalDrive(reference.path);
            });
    if (referencesExternalDrive) {
        notes.append(u"This session references files on an external drive or outside the selected folder."_s);
    }
    // Missing files outside the three excluded statuses occur only where an earlier rule decided:
    // permissionBlocked, unsupported, folderTooBroad or folderTooNarrow. This note keeps the
    // absence visible there.
    if (counts.missing > 0 && status != Status::needsProjectFolderAccess && status != Status::likelyMediaNearby
        && status != Status::missingMedia) {
        notes.append(
            u"Media is missing from this Ableton project. Open it in Ableton to confirm the files are available."_s);
    }

    notes.removeDuplicates(); // keeps each note at its first place
    return notes;
}

// Gives one reason for each verdict except accessReady, whose empty list means nothing stands in
// the way.
QStringList unsupportedReasonsForStatus(Status status, const SetBuilderSourceAccessPreflightInput& input)
{
    switch (status) {
    case Status::accessReady:
        return {};
    case Status::needsProjectFolderAccess:
        return { u"Project folder access is required before this song session can be verified."_s };
    case Status::needsFolderAccess:
        return { u"Source folder access is required before this song source can be verified."_s };
    case Status::fileReadableMediaNotYetAccessible:
        return { u"The ALS file is readable, but referenced media is outside the current access root."_s };
    case Status::likelyMediaNearby:
        return { u"Referenced media appears recoverable from a nearby project or media folder."_s };
    case Status::folderTooNarrow:
        return { u"Selected folder does not cover the likely song/project media root."_s };
    case Status::folderTooBroad:
        return { u"Selected folder is too broad for safe source discovery."_s };
    case Status::missingMedia:
        return { u"Referenced media is missing."_s };
    // Two routes lead to this status, and the readable flag tells them apart: a readable Live set
    // with refused media gets the first text, an unreadable selection the second.
    case Status::permissionBlocked:
        return { input.selectedPathReadable ? u"Permission blocked access to one or more source paths."_s
                                            : u"Selected source path is not readable."_s };
    // A corrupt source and one where nothing usable was found share this status, so the flag picks
    // the wording.
    case Status::unsupported:
        return { input.selectedSourceCorrupt ? u"Selected source appears corrupt or unreadable."_s
                                             : u"No supported audio files or Ableton song session found."_s };
    }
    return {};
}

// Readiness of a way of using the source once what it needs exists, by the verdict alone.
Readiness readinessByStatus(Status status)
{
    if (status == Status::accessReady) {
        return Readiness::ready;
    }
    // What remains as blocked is missingMedia, permissionBlocked and unsupported.
    return isMiddleStatus(status) ? Readiness::needsReview : Readiness::blocked;
}

} // namespace

// The presence test must stay before the dereference; the short-circuit protects an absent root.
bool isInsideFileAccessRoot(const SetBuilderSourceAccessPreflightInput& input)
{
    return input.fileAccessEnabled && isPresentAndNotBlank(input.fileAccessRootPath)
        && isPathInsideTrimmedRoot(input.selectedSourcePath, *input.fileAccessRootPath);
}

// The rule for Live sets asks this, and decideAccessStatus repeats the same expression for its
// media rules, so both must keep the same meaning.
bool isProjectFolderAccessCovered(const SetBuilderSourceAccessPreflightInput& input)
{
    return input.projectFolderAccessGranted || isInsideFileAccessRoot(input);
}

// The calls depend on one another in this order: the root feeds the recommendation and the counts,
// the counts feed the status, and root, counts and status feed the notes.
SetBuilderSourceAccessState evaluate(const SetBuilderSourceAccessPreflightInput& input)
{
    const QString sourceAccessRootPath = resolvedSourceAccessRootPath(input);
    const std::optional<QString> recommendedAccessRootPath
        = resolvedRecommendedAccessRootPath(input, sourceAccessRootPath);
    const MediaCounts counts = countMedia(input, sourceAccessRootPath);
    const Status status = decideAccessStatus(input, counts);

    SetBuilderSourceAccessState state;
    state.selectedSourcePath = input.selectedSourcePath;
    state.selectedSourceKind = input.selectedSourceKind;
    state.sourceAccessRootPath = sourceAccessRootPath;
    state.sourceAccessRootKind = resolvedSourceAccessRootKind(input);
    // A caller's path wins; otherwise a Live set is its own ALS path, and a folder source has
    // none.
    state.alsPath = input.alsPath
        ? input.alsPath
        : (isLiveSet(input) ? std::optional<QString>(input.selectedSourcePath) : std::nullopt);
    state.projectFolderPath = resolvedProjectFolderPath(input, recommendedAccessRootPath);
    state.mediaFolderCandidates = input.mediaFolderCandidates;
    state.recommendedAccessRootPath = recommendedAccessRootPath;
    state.recommendedAccessRootKind = resolvedRecommendedAccessRootKind(input);
    state.recommendedFolderCandidates = input.recommendedFolderCandidates;
    state.externalMediaReferenceCount = counts.external;
    state.externalDriveReferenceCount = counts.externalDrive;
    state.missingMediaCount = counts.missing;
    state.inaccessibleMediaCount = counts.inaccessible;
    state.accessStatus = status;
    state.warnings = composeAccessNotes(input, status, counts, sourceAccessRootPath);
    state.unsupportedReasons = unsupportedReasonsForStatus(status, input);
    return state;
}

// Reaches its verdict by filling an input so that no blocking rule applies, then running the
// normal evaluation. Media references are not carried in the state and none are set here, so the
// earlier media counts do not pass into the new result.
SetBuilderSourceAccessState evaluateSelectedFolder(const SetBuilderSourceAccessState& state, const QString& grantedPath)
{
    const QString grantedRoot = cvl::discovery::standardizedPath(grantedPath);
    const bool sourceIsFolder = state.selectedSourceKind == SetBuilderSelectedSourceKind::folder;

    SetBuilderSourceAccessPreflightInput input;
    input.selectedSourcePath = state.selectedSourcePath;
    input.selectedSourceKind = state.selectedSourceKind;
    input.selectedPathReadable = true;
    input.sourceAccessRootPath = grantedRoot;
    input.sourceAccessRootKind = RootKind::inferredProjectFolder;
    // File Access is switched off so that the granted folder alone supplies the coverage, through
    // projectFolderAccessGranted below.
    input.fileAccessRootPath = std::nullopt;
    input.fileAccessEnabled = false;
    // An earlier recommendation outlives the grant; if it was absent or blank, the evaluation
    // falls back to the project folder, which is the granted root.
    input.recommendedAccessRootPath = state.recommendedAccessRootPath;
    input.recommendedAccessRootKind = state.recommendedAccessRootKind;
    input.recommendedFolderCandidates = state.recommendedFolderCandidates;
    input.alsPath = state.alsPath;
    input.projectFolderPath = grantedRoot;
    input.mediaFolderCandidates = state.mediaFolderCandidates;
    // A folder source sets this flag and any other source sets the next one, so one of them is
    // always true. That is what carries the evaluation to accessReady.
    input.hasUsefulAudioFiles = sourceIsFolder;
    input.hasUsefulProjectFiles = !sourceIsFolder || state.alsPath || !state.mediaFolderCandidates.isEmpty();
    input.nestedStemFoldersFound = !state.mediaFolderCandidates.isEmpty();
    // Found nested folders count as reachable after the grant; false here would turn a state with
    // media folder candidates into needsFolderAccess.
    input.nestedStemFoldersAccessible = true;
    input.selectedFolderTooBroad = false;
    input.selectedFolderTooNarrow = false;
    input.projectFolderAccessGranted = true;
    input.likelyMediaNearby = false;
    input.relativeMediaReferencesCanResolveFromProjectRoot = false;
    input.externalDriveReferencesDetected = false;
    input.selectedSourceSupported = true;
    input.selectedSourceCorrupt = false;
    input.permissionBlocked = false;
    return evaluate(input);
}

// A required part that is absent blocks the option before the verdict is looked at. Session-based
// options then also weigh the media counts, while the others go by status alone.
SetBuilderReadinessStatus optionReadiness(
    const SetBuilderSourceAccessState& state, SetBuilderSongSourceType option, bool hasStemFolder, bool hasSongSession)
{
    const Status status = state.accessStatus;
    // A song session plays the session's own media, so media that is missing or refused blocks
    // it, and media out of reach keeps it in review whatever the verdict.
    const auto songSessionReadiness = [&]() {
        if (status == Status::missingMedia || status == Status::permissionBlocked) {
            return Readiness::blocked;
        }
        // A folder source with one readable external reference is accessReady, yet its song
        // session needs review while its stems are ready.
        if (state.inaccessibleMediaCount > 0 || state.externalMediaReferenceCount > 0) {
            return Readiness::needsReview;
        }
        return readinessByStatus(status);
    };

    switch (option) {
    case SetBuilderSongSourceType::stems:
        return hasStemFolder ? readinessByStatus(status) : Readiness::blocked;
    case SetBuilderSongSourceType::songSession:
        return hasSongSession ? songSessionReadiness() : Readiness::blocked;
    // With both parts present, the session rule decides, so media out of reach holds back the
    // combination too.
    case SetBuilderSongSourceType::both:
        return hasStemFolder && hasSongSession ? songSessionReadiness() : Readiness::blocked;
    // Only missingMedia is lifted to ready; permissionBlocked and unsupported still block, because
    // the structure cannot be taken from them.
    case SetBuilderSongSourceType::structureOnly:
        // Nothing of the source is played, so missing media does not matter.
        return status == Status::missingMedia ? Readiness::ready : readinessByStatus(status);
    }
    return Readiness::blocked;
}
