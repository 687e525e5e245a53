/*
 * Checks how a preflight input becomes a source access state, and what that state means for each
 * song source option. The tests start from a plain folder or Live set input, change a few fields,
 * and pass it to evaluate(), which picks the status, the reasons, the roots, the media counts and
 * the notes. evaluateSelectedFolder() then takes such a state and a granted folder and returns a
 * new state, while optionReadiness() reads a state without any input. Statuses come from ordered
 * rules where the first match wins, so many inputs also carry a flag that a later rule would
 * answer to.
 */
#include "sources/access/SourceAccessEvaluation.h"

#include "AccessTestPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::Literals::StringLiterals;

using Status = SetBuilderSourceAccessStatus;
using RootKind = SetBuilderSourceAccessRootKind;
using Readiness = SetBuilderReadinessStatus;

namespace {

// A readable, supported folder with nothing found in it: the last rule's input.
SetBuilderSourceAccessPreflightInput folderInput()
{
    SetBuilderSourceAccessPreflightInput input;
    input.selectedSourcePath = u"/Music/Song"_s;
    input.selectedSourceKind = SetBuilderSelectedSourceKind::folder;
    // Both flags must be true in the base input. An unreadable path is answered by rule 1 and an
    // unsupported source by rule 2, so no later rule could be reached.
    input.selectedPathReadable = true;
    input.selectedSourceSupported = true;
    return input;
}

// Differs from the folder only in its path and kind. Since a file is selected, the roots have to
// be derived from the folder that holds it.
SetBuilderSourceAccessPreflightInput liveSetInput()
{
    SetBuilderSourceAccessPreflightInput input = folderInput();
    input.selectedSourcePath = u"/Music/Song/Song.als"_s;
    input.selectedSourceKind = SetBuilderSelectedSourceKind::alsFile;
    return input;
}

// The two flags give three cases: exists false counts as missing, exists true with accessible
// false counts as inaccessible, and both true is readable media.
SetBuilderSourceMediaReference reference(const QString& path, bool exists, bool accessible)
{
    return { path, exists, accessible };
}

} // namespace

// One minimal input per rule, in rule order; each would fall to a later rule without its change.
TEST(SourceAccessEvaluation, EachStatusRuleWithItsReason)
{
    // An empty reasons list means that no reason at all is expected, as for accessReady. The rule
    // text serves only to name the row in a failure.
    struct Case {
        const char* rule;
        std::function<SetBuilderSourceAccessPreflightInput()> input;
        Status status;
        QStringList reasons;
    };
    const Case cases[] = {
        { "1 refused",
            [] {
                // The useful audio would lead to accessReady by rule 12, so this shows that a
                // refusal outranks it.
                auto in = folderInput();
                in.permissionBlocked = true;
                in.hasUsefulAudioFiles = true;
                return in;
            },
            Status::permissionBlocked, { u"Permission blocked access to one or more source paths."_s } },
        { "1 unreadable",
            [] {
                // Also unsupported, so rule 1 has to come before rule 2. The status equals that of
                // the row above, but the reason differs.
                auto in = folderInput();
                in.selectedPathReadable = false;
                in.selectedSourceSupported = false;
                return in;
            },
            Status::permissionBlocked, { u"Selected source path is not readable."_s } },
        { "2 unsupported",
            [] {
                // Too broad as well, which would be rule 3 if the source were supported.
                auto in = folderInput();
                in.selectedSourceSupported = false;
                in.selectedFolderTooBroad = true;
                return in;
            },
            Status::unsupported, { u"No supported audio files or Ableton song session found."_s } },
        { "2 corrupt",
            [] {
                auto in = folderInput();
                in.selectedSourceCorrupt = true;
                return in;
            },
            Status::unsupported, { u"Selected source appears corrupt or unreadable."_s } },
        { "3 too broad",
            [] {
                // With both flags set, too broad wins over too narrow.
                auto in = folderInput();
                in.selectedFolderTooBroad = true;
                in.selectedFolderTooNarrow = true;
                return in;
            },
            Status::folderTooBroad, { u"Selected folder is too broad for safe source discovery."_s } },
        { "4 too narrow",
            [] {
                auto in = folderInput();
                in.selectedFolderTooNarrow = true;
                in.hasUsefulAudioFiles = true;
                return in;
            },
            Status::folderTooNarrow, { u"Selected folder does not cover the likely song/project media root."_s } },
        { "5 missing after grant",
            [] {
                // a.wav is missing and b.wav is only unreadable. After a grant the missing file
                // decides; b.wav alone would end at rule 6.
                auto in = folderInput();
                in.projectFolderAccessGranted = true;
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, false, false),
                    reference(u"/Music/Song/b.wav"_s, true, false) };
                return in;
            },
            Status::missingMedia, { u"Referenced media is missing."_s } },
        { "5 missing inside the File Access root",
            [] {
                // There is no explicit grant here. The enabled root /Music covers /Music/Song, and
                // that has the same effect: the absent file is reported as missing.
                auto in = folderInput();
                in.fileAccessEnabled = true;
                in.fileAccessRootPath = u"/Music"_s;
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, false, false) };
                return in;
            },
            Status::missingMedia, { u"Referenced media is missing."_s } },
        { "6 unreadable media after grant",
            [] {
                // The file exists but cannot be read even after the grant, so the verdict is a
                // permission problem and not missing media.
                auto in = folderInput();
                in.projectFolderAccessGranted = true;
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, true, false) };
                return in;
            },
            Status::permissionBlocked, { u"Permission blocked access to one or more source paths."_s } },
        { "7 live set without project access",
            [] {
                // The missing reference would match rule 8, so this row also fixes that the
                // project access rule is tried first.
                auto in = liveSetInput();
                in.hasUsefulProjectFiles = true;
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, false, false) };
                return in;
            },
            Status::needsProjectFolderAccess,
            { u"Project folder access is required before this song session can be verified."_s } },
        { "8 missing without grant",
            [] {
                // The same absent a.wav as under rule 5, but without a grant or a covering root.
                // Its absence is then not taken as final, and the status stays at likely nearby.
                auto in = folderInput();
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, false, false) };
                return in;
            },
            Status::likelyMediaNearby,
            { u"Referenced media appears recoverable from a nearby project or media folder."_s } },
        { "9 live set with media outside its folder",
            [] {
                // The file is readable, yet /Samples lies outside /Music/Song, and for a Live set
                // that alone rules out accessReady. hasUsefulProjectFiles stays unset, unlike in
                // the rule 7 row.
                auto in = liveSetInput();
                in.mediaReferences = { reference(u"/Samples/a.wav"_s, true, true) };
                return in;
            },
            Status::fileReadableMediaNotYetAccessible,
            { u"The ALS file is readable, but referenced media is outside the current access root."_s } },
        { "10 folder with unreadable media",
            [] {
                // The same reference as under rule 6. Without the grant the answer is to ask for
                // folder access instead of reporting a block.
                auto in = folderInput();
                in.mediaReferences = { reference(u"/Music/Song/a.wav"_s, true, false) };
                return in;
            },
            Status::needsFolderAccess,
            { u"Source folder access is required before this song source can be verified."_s } },
        { "11 nested stems out of reach",
            [] {
                // nestedStemFoldersAccessible is not set, so the stems count as out of reach and
                // hold back the audio that would otherwise satisfy rule 12.
                auto in = folderInput();
                in.nestedStemFoldersFound = true;
                in.hasUsefulAudioFiles = true;
                return in;
            },
            Status::needsFolderAccess,
            { u"Source folder access is required before this song source can be verified."_s } },
        { "12 audio found",
            [] {
                // The candidate folder alone would give likelyMediaNearby by rule 14; found audio
                // comes first.
                auto in = folderInput();
                in.hasUsefulAudioFiles = true;
                in.recommendedFolderCandidates = { u"/Music/Song/A"_s };
                return in;
            },
            Status::accessReady, {} },
        { "12 readable references only",
            [] {
                // For a selected folder, a readable reference outside it does not prevent
                // accessReady, in contrast to the Live set under rule 9.
                auto in = folderInput();
                in.mediaReferences = { reference(u"/Elsewhere/a.wav"_s, true, true) };
                return in;
            },
            Status::accessReady, {} },
        { "13 media folders nearby",
            [] {
                // This row and the next expect the same status and reason from different fields,
                // so either kind of candidate is enough by itself.
                auto in = folderInput();
                in.mediaFolderCandidates = { u"/Music/Song/Samples"_s };
                return in;
            },
            Status::likelyMediaNearby,
            { u"Referenced media appears recoverable from a nearby project or media folder."_s } },
        { "14 likely song folders inside",
            [] {
                auto in = folderInput();
                in.recommendedFolderCandidates = { u"/Music/Song/A"_s };
                return in;
            },
            Status::likelyMediaNearby,
            { u"Referenced media appears recoverable from a nearby project or media folder."_s } },
        { "15 nothing usable", [] { return folderInput(); }, Status::unsupported,
            { u"No supported audio files or Ableton song session found."_s } },
    };
    for (const Case& c : cases) {
        // All rows fail on the same source lines, so the trace is what tells which rule broke. The
        // checks are not fatal, and the remaining rows still run.
        SCOPED_TRACE(c.rule);
        const SetBuilderSourceAccessState state = evaluate(c.input());
        EXPECT_EQ(state.accessStatus, c.status);
        EXPECT_EQ(state.unsupportedReasons, c.reasons);
    }
}

TEST(SourceAccessEvaluation, LiveSetCoveredByTheFileAccessRootIsReady)
{
    auto input = liveSetInput();
    input.hasUsefulProjectFiles = true;
    input.fileAccessEnabled = true;
    // /Music contains the selected file, so it stands in for project access and also replaces the
    // file's own folder as the source access root.
    input.fileAccessRootPath = u"/Music"_s;
    const auto state = evaluate(input);
    EXPECT_EQ(state.accessStatus, Status::accessReady);
    EXPECT_EQ(state.sourceAccessRootPath, u"/Music"_s);
    EXPECT_EQ(state.sourceAccessRootKind, RootKind::fileAccessRoot);

    // A root that only shares a prefix with the source does not cover it.
    input.fileAccessRootPath = u"/Mus"_s;
    const auto uncovered = evaluate(input);
    EXPECT_EQ(uncovered.accessStatus, Status::needsProjectFolderAccess);
    EXPECT_EQ(uncovered.sourceAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(uncovered.sourceAccessRootKind, RootKind::parentFolder);

    // A File Access root that is switched off covers nothing.
    input.fileAccessRootPath = u"/Music"_s;
    // The path is the covering one again, so only the switch separates this case from the ready
    // one at the top.
    input.fileAccessEnabled = false;
    EXPECT_EQ(evaluate(input).accessStatus, Status::needsProjectFolderAccess);
}

TEST(SourceAccessEvaluation, RootsOfALiveSetWithoutKnownRoots)
{
    // No root is given, so all of them come from the one selected path: cutting the file name off
    // /Music/Song/Song.als leaves /Music/Song, which serves as access root, recommendation and
    // project folder alike.
    const auto state = evaluate(liveSetInput());
    EXPECT_EQ(state.selectedSourcePath, u"/Music/Song/Song.als"_s);
    EXPECT_EQ(state.sourceAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(state.sourceAccessRootKind, RootKind::parentFolder);
    EXPECT_EQ(state.recommendedAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(state.recommendedAccessRootKind, RootKind::parentFolder);
    EXPECT_EQ(state.projectFolderPath, u"/Music/Song"_s);
    EXPECT_EQ(state.alsPath, u"/Music/Song/Song.als"_s);
}

TEST(SourceAccessEvaluation, GivenRootsAndKindsResolveIndependently)
{
    // A blank given root falls through to the later rules, while its kind is still used.
    auto input = liveSetInput();
    input.sourceAccessRootPath = u"  "_s;
    // This kind differs from the parentFolder that a derived root would get, so the checks below
    // can tell that the path and the kind were resolved separately.
    input.sourceAccessRootKind = RootKind::inferredProjectFolder;
    input.projectFolderPath = u""_s;
    auto state = evaluate(input);
    EXPECT_EQ(state.sourceAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(state.sourceAccessRootKind, RootKind::inferredProjectFolder);
    // The blank project folder is kept as given and makes the recommendation a project folder.
    EXPECT_EQ(state.projectFolderPath, u""_s);
    EXPECT_EQ(state.recommendedAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(state.recommendedAccessRootKind, RootKind::inferredProjectFolder);

    // A given root is taken unchanged, not trimmed or standardised.
    input.sourceAccessRootPath = u"/Music/Project/"_s;
    input.recommendedAccessRootPath = u"/Music/Other"_s;
    state = evaluate(input);
    // The trailing slash survives. Contrast this with evaluateSelectedFolder(), which normalises
    // the folder it is handed.
    EXPECT_EQ(state.sourceAccessRootPath, u"/Music/Project/"_s);
    EXPECT_EQ(state.recommendedAccessRootPath, u"/Music/Other"_s);

    // A folder: the folder itself, and no recommendation unless it is too narrow or too broad.
    state = evaluate(folderInput());
    EXPECT_EQ(state.sourceAccessRootPath, u"/Music/Song"_s);
    EXPECT_EQ(state.sourceAccessRootKind, RootKind::selectedFolder);
    EXPECT_EQ(state.recommendedAccessRootPath, std::nullopt);
    EXPECT_EQ(state.recommendedAccessRootKind, std::nullopt);
    EXPECT_EQ(state.projectFolderPath, std::nullopt);
    EXPECT_EQ(state.alsPath, std::nullopt);

    auto narrow = folderInput();
    // The recommendation climbs two levels, past Imported and Samples, to /Music/Project. The
    // direct parent, /Music/Project/Samples, would not be the expected answer, although the kind
    // is called parentFolder.
    narrow.selectedSourcePath = u"/Music/Project/Samples/Imported"_s;
    narrow.selectedFolderTooNarrow = true;
    state = evaluate(narrow);
    EXPECT_EQ(state.recommendedAccessRootPath, u"/Music/Project"_s);
    EXPECT_EQ(state.recommendedAccessRootKind, RootKind::parentFolder);

    auto broad = folderInput();
    broad.selectedFolderTooBroad = true;
    // Even a single candidate is not promoted to the recommended path. The result has a
    // recommended kind without a path, so code reading the state must not assume that the two are
    // set together.
    broad.recommendedFolderCandidates = { u"/Music/Song/A"_s };
    state = evaluate(broad);
    EXPECT_EQ(state.recommendedAccessRootPath, std::nullopt);
    EXPECT_EQ(state.recommendedAccessRootKind, RootKind::selectedFolder);
}

TEST(SourceAccessEvaluation, MediaCountsAndTheirNotes)
{
    auto input = folderInput();
    input.projectFolderAccessGranted = true;
    // Each reference probes one counting rule. The second has accessible set although it does not
    // exist, to show that a missing file is counted as missing whatever that flag says.
    input.mediaReferences = {
        reference(u"/Music/Song/missing.wav"_s, false, false),
        reference(u"/Music/Song/missing.wav"_s, false, true), // repeats are counted again
        reference(u"/Music/Song/locked.wav"_s, true, false),
        reference(u"/Volumes/Drive/Kit/kick.wav"_s, true, true),
        reference(u"/Music/SongOld/pad.wav"_s, true, true),
        reference(u"/Music/Song/../Other/fx.wav"_s, true, true),
    };
    input.externalDriveReferencesDetected = true;
    const auto state = evaluate(input);
    EXPECT_EQ(state.missingMediaCount, 2);
    // Only locked.wav counts. The missing files are not counted a second time as inaccessible.
    EXPECT_EQ(state.inaccessibleMediaCount, 1);
    // Outside /Music/Song are the file on /Volumes, the one in /Music/SongOld, which merely shares
    // a prefix, and fx.wav, whose path resolves to /Music/Other/fx.wav. Comparing raw text would
    // miss the last two.
    EXPECT_EQ(state.externalMediaReferenceCount, 3);
    EXPECT_EQ(state.externalDriveReferenceCount, 2); // one on /Volumes, one for the flag
    // With access granted, the missing files outrank locked.wav, as in rule 5 before rule 6.
    EXPECT_EQ(state.accessStatus, Status::missingMedia);
    // The whole list is compared, so wording, order and number are all fixed. Two opening notes
    // for a folder come first, and the notes on outside files and external drives close the list.
    EXPECT_EQ(state.warnings,
        (QStringList { u"Corvalune can usually use the folder exactly as downloaded."_s,
            u"Files can stay in their original folders."_s,
            u"The media still appears to be missing after access was granted."_s,
            u"Corvalune needs access to the folder that contains the ALS and its samples."_s,
            u"This session references files outside the selected folder."_s,
            u"This session references files on an external drive or outside the selected folder."_s }));
}

TEST(SourceAccessEvaluation, NotesByStatusWithoutRepeats)
{
    // A folder whose media lies nearby names "exactly as downloaded" once, in the opening place.
    auto nearby = folderInput();
    nearby.mediaFolderCandidates = { u"/Music/Song/Samples"_s };
    EXPECT_EQ(evaluate(nearby).warnings,
        (QStringList { u"Corvalune can usually use the folder exactly as downloaded."_s,
            u"Files can stay in their original folders."_s, u"Corvalune found this song's files."_s,
            u"Choose the folder that contains the ALS and its Samples or MultiTracks folder."_s,
            u"Grant Project Folder Access."_s }));

    // A Live set opens with a single note of its own. The "exactly as downloaded" note is
    // therefore not used up at the start and appears later, among those of the status.
    auto live = liveSetInput();
    live.hasUsefulProjectFiles = true;
    EXPECT_EQ(evaluate(live).warnings,
        (QStringList { u"For Ableton song sessions, choose the full project folder when possible."_s,
            u"Corvalune can read the session, but needs access to the project folder that contains its samples."_s,
            u"Choose the folder that contains the ALS and its Samples or MultiTracks folder."_s,
            u"Corvalune can usually use the folder exactly as downloaded."_s, u"Grant Project Folder Access."_s,
            u"Grant access to the project folder to continue."_s }));

    // A Live set with media outside its folder: the status's own notes, no repeated further ones;
    // the missing-media note is added for a status that does not speak of it.
    auto outside = liveSetInput();
    // One reference is unreadable, outside the folder and on an external drive at once. The note
    // on files outside the folder must still appear a single time, and the drive note comes last.
    outside.mediaReferences = { reference(u"/Volumes/Drive/a.wav"_s, true, false) };
    EXPECT_EQ(evaluate(outside).warnings,
        (QStringList { u"For Ableton song sessions, choose the full project folder when possible."_s,
            u"This session references files outside the selected folder."_s,
            u"The session is readable, but the media is outside the current permission scope."_s,
            u"Corvalune needs access to the folder that contains the ALS and its samples."_s,
            u"Grant Project Folder Access."_s,
            u"This session references files on an external drive or outside the selected folder."_s }));

    // Audio makes this folder ready, so the stems and the candidate folder only add their notes at
    // the end, without changing the kind of verdict.
    auto ready = folderInput();
    ready.hasUsefulAudioFiles = true;
    ready.recommendedFolderCandidates = { u"/Music/Song/A"_s };
    ready.nestedStemFoldersFound = true;
    ready.nestedStemFoldersAccessible = true;
    EXPECT_EQ(evaluate(ready).warnings,
        (QStringList { u"Corvalune can usually use the folder exactly as downloaded."_s,
            u"Files can stay in their original folders."_s, u"Corvalune found this song's files."_s,
            u"Corvalune found stems inside this folder."_s,
            u"Corvalune found likely song folders inside this folder."_s }));

    // Too broad is decided before the stems are considered, yet they still get a note. Since
    // nestedStemFoldersAccessible is not set here, it is the "not accessible" text and not the one
    // of the ready case.
    auto nested = folderInput();
    nested.nestedStemFoldersFound = true;
    nested.selectedFolderTooBroad = true;
    EXPECT_EQ(evaluate(nested).warnings,
        (QStringList { u"Corvalune can usually use the folder exactly as downloaded."_s,
            u"Files can stay in their original folders."_s,
            u"This folder may be too broad. Choose the specific song folder for better matching."_s,
            u"Nested stem folders were found but are not accessible."_s }));

    // Rule 4 answers before the missing reference can decide the status, but the reference is
    // still counted and brings in the closing note.
    auto narrowLive = liveSetInput();
    narrowLive.selectedFolderTooNarrow = true;
    narrowLive.mediaReferences = { reference(u"/Music/Song/a.wav"_s, false, false) };
    EXPECT_EQ(evaluate(narrowLive).warnings,
        (QStringList { u"For Ableton song sessions, choose the full project folder when possible."_s,
            u"Choose the folder that contains this song's files."_s,
            u"Choose the folder that contains the ALS and its Samples or MultiTracks folder."_s,
            u"Grant Project Folder Access."_s,
            u"Media is missing from this Ableton project. Open it in Ableton to confirm the files are available."_s }));
}

TEST(SourceAccessEvaluation, GrantingTheProjectFolderMakesTheSourceReady)
{
    auto live = liveSetInput();
    live.hasUsefulProjectFiles = true;
    live.mediaFolderCandidates = { u"/Music/Song/Samples"_s };
    const auto before = evaluate(live);
    // Fatal, because the rest only means something if the grant starts from a state that still
    // needs access.
    ASSERT_EQ(before.accessStatus, Status::needsProjectFolderAccess);

    // The chosen path is normalised to /Music/Project. The selected file stays under /Music/Song,
    // outside that folder, and the result is still expected to be ready, so the folder is taken as
    // granted without comparing the two.
    const auto after = evaluateSelectedFolder(before, u"/Music/Song/../Project/"_s);
    EXPECT_EQ(after.accessStatus, Status::accessReady);
    EXPECT_EQ(after.selectedSourcePath, before.selectedSourcePath);
    EXPECT_EQ(after.selectedSourceKind, SetBuilderSelectedSourceKind::alsFile);
    EXPECT_EQ(after.sourceAccessRootPath, u"/Music/Project"_s);
    EXPECT_EQ(after.sourceAccessRootKind, RootKind::inferredProjectFolder);
    EXPECT_EQ(after.projectFolderPath, u"/Music/Project"_s);
    EXPECT_EQ(after.alsPath, u"/Music/Song/Song.als"_s);
    // The recommendation and the media candidates are carried over from the earlier state, not
    // worked out again from the new folder.
    EXPECT_EQ(after.recommendedAccessRootPath, before.recommendedAccessRootPath);
    EXPECT_EQ(after.mediaFolderCandidates, before.mediaFolderCandidates);
    // Only the earlier state and a path are passed in, so there are no references to count and all
    // four counts are expected at zero.
    EXPECT_EQ(after.missingMediaCount + after.inaccessibleMediaCount + after.externalMediaReferenceCount
            + after.externalDriveReferenceCount,
        0);
    EXPECT_TRUE(after.unsupportedReasons.isEmpty());
    // The notes asking for access are gone. What is left is the opening note for a Live set and
    // the one saying that the files were found.
    EXPECT_EQ(after.warnings,
        (QStringList { u"For Ableton song sessions, choose the full project folder when possible."_s,
            u"Corvalune found this song's files."_s }));

    // A folder that was blocked comes out ready too, with the stems note.
    auto blocked = folderInput();
    // The earlier verdict does not hold the result back: permissionBlocked turns into accessReady.
    // The stems note appears although no stem flag was set in the input, while the Live set above
    // gets none.
    blocked.permissionBlocked = true;
    const auto folderAfter = evaluateSelectedFolder(evaluate(blocked), u"/Music/Song"_s);
    EXPECT_EQ(folderAfter.accessStatus, Status::accessReady);
    EXPECT_TRUE(folderAfter.warnings.contains(u"Corvalune found stems inside this folder."_s));
}

TEST(SourceAccessEvaluation, OptionReadinessByVerdict)
{
    // The two booleans are passed to optionReadiness() as arguments, whereas the status and the
    // inaccessible count are stored in the state first.
    struct Case {
        SetBuilderSongSourceType option;
        Status status;
        bool stemFolder;
        bool songSession;
        qint64 inaccessible;
        Readiness expected;
    };
    using T = SetBuilderSongSourceType;
    // Stems need the stem folder, and three unreadable files do not matter to them. A song session
    // needs its own flag, and unreadable media lowers it to review; with an unsupported status, a
    // count of 1 raises it from blocked to review instead. The option for both needs both flags.
    // Structure only needs neither and stays ready even with missing media. A blocked permission
    // stops both options tried with it, even with all flags set.
    const Case cases[] = {
        { T::stems, Status::accessReady, false, true, 0, Readiness::blocked },
        { T::stems, Status::accessReady, true, false, 3, Readiness::ready },
        { T::stems, Status::folderTooBroad, true, false, 0, Readiness::needsReview },
        { T::stems, Status::missingMedia, true, false, 0, Readiness::blocked },
        { T::songSession, Status::accessReady, true, false, 0, Readiness::blocked },
        { T::songSession, Status::accessReady, false, true, 0, Readiness::ready },
        { T::songSession, Status::accessReady, false, true, 1, Readiness::needsReview },
        { T::songSession, Status::missingMedia, false, true, 0, Readiness::blocked },
        { T::songSession, Status::needsProjectFolderAccess, false, true, 0, Readiness::needsReview },
        { T::songSession, Status::unsupported, false, true, 0, Readiness::blocked },
        { T::songSession, Status::unsupported, false, true, 1, Readiness::needsReview },
        { T::both, Status::accessReady, false, true, 0, Readiness::blocked },
        { T::both, Status::accessReady, true, false, 0, Readiness::blocked },
        { T::both, Status::accessReady, true, true, 0, Readiness::ready },
        { T::both, Status::permissionBlocked, true, true, 1, Readiness::blocked },
        { T::structureOnly, Status::missingMedia, false, false, 0, Readiness::ready },
        { T::structureOnly, Status::likelyMediaNearby, false, false, 0, Readiness::needsReview },
        { T::structureOnly, Status::permissionBlocked, true, true, 0, Readiness::blocked },
        { T::structureOnly, Status::unsupported, true, true, 0, Readiness::blocked },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.option).toStdString() + " " + rawValue(c.status).toStdString());
        // A fresh state for each row, so everything but the two fields set below keeps its default
        // and the external media count cannot influence the table.
        SetBuilderSourceAccessState state;
        state.accessStatus = c.status;
        state.inaccessibleMediaCount = c.inaccessible;
        EXPECT_EQ(optionReadiness(state, c.option, c.stemFolder, c.songSession), c.expected);
    }

    // Media outside the access root keeps a song session in review like unreadable media does.
    SetBuilderSourceAccessState external;
    // With no outside media the same call gives ready, as in the table, so the single external
    // reference makes the difference.
    external.accessStatus = Status::accessReady;
    external.externalMediaReferenceCount = 1;
    EXPECT_EQ(optionReadiness(external, T::songSession, false, true), Readiness::needsReview);
}
