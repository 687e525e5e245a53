/*
 * Checks what SongSourceDetector concludes about a chosen folder or file, and what its lower-level
 * scan lists, against real trees of empty files. Each test builds its own FolderTree, passes a
 * path inside it to the detector and compares the outcome, so only names, extensions and places in
 * the tree can decide it. Most tests share one constant detector; those about the entry limit
 * build their own when they need a smaller one. The folders vanish with the FolderTree, which
 * therefore has to stay in scope while a scan runs.
 */
#include "discovery/SongSourceDetector.h"

#include "discovery/DiscoveryTestSupport.h"

#include "common/TestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::SongSourceDetector;
using cvl::SongSourceScan;
using cvl::test::FolderTree;
using Candidate = DetectedSongSourceCandidate;
using Status = SetBuilderReadinessStatus;
using Type = SetBuilderSongSourceType;

namespace {

// These texts are compared word for word, mostly as whole lists in order, so a changed wording or
// sequence in the detector has to be followed here.
const QString foundStems = u"Corvalune found stems inside this folder."_s;
const QString filesCanStay = u"Files can stay in their original folders."_s;
const QString useAsDownloaded = u"Use the folder exactly as downloaded."_s;
const QString looksLikeProject = u"This looks like an Ableton project. You can use it as a Song Session."_s;
const QString verifyMedia = u"Song Session media references must be verified before export."_s;
const QString multipleSessions
    = u"Multiple Ableton song sessions found in this project folder. Choose the specific .als file to analyze."_s;
const QString mediaMissing
    = u"Media is missing from this Ableton project. Open it in Ableton to confirm the files are available."_s;
const QString chooseSpecific = u"Choose a more specific song folder for better matching."_s;
const QString unclearNames = u"If a name is unclear, Corvalune will ask you to review it."_s;
const QString noStemsReason = u"No stems found for Generate using stems."_s;
const QString noSessionReason = u"No Ableton song session found for Use song session."_s;

// A role found in exactly one file whose name is clear: a count of 1, the file name, the unclear
// flag off and no texts. The fields are filled by position, so reordering the struct's members
// would break this.
DetectedSongSourceRoleSummary plainRole(const QString& file)
{
    return { 1, { file }, false, {} };
}

// The first number is the depth limit and the second the entry limit. The expected results for the
// deep tree and for the 6000-file folder below depend on exactly 4 and 5000.
const SongSourceDetector detector { 4, 5000 };

TEST(SongSourceDetector, JudgesASongProjectWithStemsAndABackup)
{
    FolderTree tree;
    // Song.als and its copy under Backup give two live sets with only one real candidate for the
    // main one. The text file must not show up in the audio count, which stays at 3.
    tree.add({ u"Song/Song.als"_s, u"Song/Backup/Song [2024-01-01 101010].als"_s, u"Song/Stems/Click.wav"_s,
        u"Song/Stems/Guide.wav"_s, u"Song/Stems/Drums.wav"_s, u"Song/notes.txt"_s });
    const QString song = tree.path(u"Song"_s);

    DetectedSongSource expected;
    expected.selectedPath = song;
    expected.sourceCandidates = { Candidate::stemFolder, Candidate::abletonProjectFolder };
    expected.recommendedSourceType = Type::songSession;
    expected.audioFilesFoundCount = 3;
    expected.likelyStemFolderPath = song + u"/Stems"_s;
    // The backup copy is still reported, and sorts first because "B" comes before "S". Simply
    // taking the first entry as the main set would therefore fail the next check.
    expected.alsFilesFound = { song + u"/Backup/Song [2024-01-01 101010].als"_s, song + u"/Song.als"_s };
    expected.likelyMainALS = song + u"/Song.als"_s;
    expected.mediaFolderCandidates = { song + u"/Stems"_s };
    expected.roleSummary = { { u"Click"_s, plainRole(u"Click.wav"_s) }, { u"Guide/Cues"_s, plainRole(u"Guide.wav"_s) },
        { u"Drums"_s, plainRole(u"Drums.wav"_s) } };
    expected.optionReadiness = { Status::safeCandidate, Status::needsReview, Status::needsReview, Status::needsReview };
    expected.readiness = Status::needsReview;
    expected.warnings = { foundStems, filesCanStay, useAsDownloaded, looksLikeProject, verifyMedia };
    expected.unsupportedReasons = {};
    EXPECT_EQ(detector.detect(song), expected);
    // The same folder written with a "." segment and a trailing slash.
    EXPECT_EQ(detector.detect(song + u"/./"_s).selectedPath, song);
}

TEST(SongSourceDetector, JudgesAStemsFolderByItsRoles)
{
    FolderTree tree;
    // Mix is a sibling of Stems, so its file cannot affect the results for Stems; it serves the
    // one-role check at the end.
    tree.add({ u"Stems/Click.wav"_s, u"Stems/Guide.wav"_s, u"Stems/Drums.wav"_s, u"Mix/Full Mix.wav"_s });
    const QString stems = tree.path(u"Stems"_s);

    auto result = detector.detect(stems);
    EXPECT_EQ(result.sourceCandidates, std::vector { Candidate::stemFolder });
    EXPECT_EQ(result.recommendedSourceType, Type::stems);
    EXPECT_EQ(result.likelyStemFolderPath, stems);
    EXPECT_EQ(result.optionReadiness,
        (DetectedSongSourceOptionReadiness { Status::ready, Status::blocked, Status::blocked, Status::needsReview }));
    EXPECT_EQ(result.readiness, Status::ready);
    EXPECT_EQ(result.warnings, (QStringList { foundStems, filesCanStay }));
    EXPECT_EQ(result.unsupportedReasons, QStringList { noSessionReason });
    // The chosen folder holds the stems itself, so there is no media folder to name below it. In
    // the test above, Song/Stems is listed because it lies inside the chosen folder.
    EXPECT_EQ(result.mediaFolderCandidates, QStringList());

    // An unclear name sends the stems to review.
    tree.add({ u"Stems/Kick.wav"_s });
    // The same path is judged again after a file was added, so the detector must read the disk
    // anew and not reuse its earlier answer.
    result = detector.detect(stems);
    EXPECT_EQ(result.optionReadiness.generateUsingStems, Status::needsReview);
    EXPECT_EQ(result.readiness, Status::needsReview);
    EXPECT_EQ(result.warnings, (QStringList { foundStems, filesCanStay, u"Unclear stem role: Kick"_s, unclearNames }));

    // One role is not enough.
    EXPECT_EQ(detector.detect(tree.path(u"Mix"_s)).optionReadiness.generateUsingStems, Status::needsReview);
}

TEST(SongSourceDetector, JudgesSessionsWithoutMediaAndEmptyFolders)
{
    FolderTree tree;
    // Three shapes in one tree: Session has a live set but no audio, Two has two live sets side by
    // side next to a stem, and Empty has nothing.
    tree.add({ u"Session/Song.als"_s, u"Two/A.als"_s, u"Two/B.als"_s, u"Two/Stems/Click.wav"_s, u"Empty/"_s });

    const auto session = detector.detect(tree.path(u"Session"_s));
    EXPECT_EQ(session.sourceCandidates, (std::vector { Candidate::abletonSongSession, Candidate::incompleteAbletonProject }));
    EXPECT_EQ(session.recommendedSourceType, Type::songSession);
    EXPECT_EQ(session.optionReadiness,
        (DetectedSongSourceOptionReadiness { Status::blocked, Status::blocked, Status::blocked, Status::needsReview }));
    // The overall verdict is blocked although the fourth option says needsReview. That option has
    // the same value even for a path that does not exist, so it must not lift the verdict.
    EXPECT_EQ(session.readiness, Status::blocked);
    EXPECT_EQ(session.warnings, (QStringList { looksLikeProject, verifyMedia, mediaMissing }));
    EXPECT_EQ(session.unsupportedReasons,
        (QStringList { noStemsReason, u"Ableton project media could not be discovered from this folder."_s }));
    EXPECT_EQ(session.likelyMainALS, tree.path(u"Session/Song.als"_s));

    const auto two = detector.detect(tree.path(u"Two"_s));
    // Neither set lies in a backup folder, so nothing favours one of them: the detector has to
    // leave the main set open and ask, not pick the first.
    EXPECT_EQ(two.likelyMainALS, std::nullopt);
    EXPECT_TRUE(two.warnings.contains(multipleSessions));

    const auto empty = detector.detect(tree.path(u"Empty"_s));
    EXPECT_EQ(empty.sourceCandidates, std::vector { Candidate::unknownSource });
    EXPECT_EQ(empty.recommendedSourceType, Type::structureOnly);
    EXPECT_EQ(empty.readiness, Status::blocked);
    // An empty folder explains itself through the reasons alone, while a missing path or an
    // unsupported file also carries the unclear-name text, as the chosen-file test expects.
    EXPECT_EQ(empty.warnings, QStringList());
    EXPECT_EQ(empty.unsupportedReasons,
        (QStringList { u"No supported audio files or Ableton song session found."_s, noStemsReason, noSessionReason }));
}

TEST(SongSourceDetector, WarnsOnceWhenAFolderIsTooBroad)
{
    FolderTree tree;
    tree.add({ u"Downloads/Click.wav"_s, u"Downloads/Guide.wav"_s });
    // Two files under an entry limit of 1 go past it.
    const auto result = SongSourceDetector { 4, 1 }.detect(tree.path(u"Downloads"_s));
    EXPECT_EQ(result.optionReadiness.generateUsingStems, Status::needsReview);
    // Comparing the whole list is what proves that the advice appears once; contains() would let a
    // repeat through.
    EXPECT_EQ(result.warnings, (QStringList { chooseSpecific, foundStems, filesCanStay }));
}

TEST(SongSourceDetector, JudgesAChosenFileByItsExtension)
{
    FolderTree tree;
    // The upper-case extension checks that a live set is recognised whatever the case of its
    // suffix.
    tree.add({ u"Song/Lead.wav"_s, u"Song/Song.ALS"_s, u"Song/notes.txt"_s });
    const QString missing = tree.path(u"gone"_s);

    const auto gone = detector.detect(missing);
    EXPECT_EQ(gone.selectedPath, missing);
    EXPECT_EQ(gone.sourceCandidates, std::vector { Candidate::unknownSource });
    EXPECT_EQ(gone.optionReadiness,
        (DetectedSongSourceOptionReadiness { Status::blocked, Status::blocked, Status::blocked, Status::needsReview }));
    EXPECT_EQ(gone.readiness, Status::blocked);
    EXPECT_EQ(gone.warnings, QStringList { unclearNames });
    EXPECT_EQ(gone.unsupportedReasons, QStringList { u"Selected path does not exist."_s });

    const QString liveSet = tree.path(u"Song/Song.ALS"_s);
    const auto session = detector.detect(liveSet);
    // Lead.wav lies beside the set, yet the result does not mention it: a chosen live set is
    // judged on its own. Unlike the Session folder above, it is not called incomplete and brings
    // no missing-media text.
    EXPECT_EQ(session.sourceCandidates, std::vector { Candidate::abletonSongSession });
    EXPECT_EQ(session.recommendedSourceType, Type::songSession);
    EXPECT_EQ(session.alsFilesFound, QStringList { liveSet });
    EXPECT_EQ(session.likelyMainALS, liveSet);
    EXPECT_EQ(session.optionReadiness,
        (DetectedSongSourceOptionReadiness { Status::blocked, Status::needsReview, Status::blocked, Status::needsReview }));
    EXPECT_EQ(session.readiness, Status::needsReview);
    EXPECT_EQ(session.warnings, (QStringList { looksLikeProject, verifyMedia }));
    EXPECT_EQ(session.unsupportedReasons, QStringList { u"No stem folder selected for Generate using stems."_s });

    const auto audio = detector.detect(tree.path(u"Song/Lead.wav"_s));
    EXPECT_EQ(audio.sourceCandidates, std::vector { Candidate::stemFolder });
    EXPECT_EQ(audio.recommendedSourceType, Type::stems);
    EXPECT_EQ(audio.audioFilesFoundCount, 1);
    // For a single audio file, the stem folder is the folder that contains it.
    EXPECT_EQ(audio.likelyStemFolderPath, tree.path(u"Song"_s));
    EXPECT_EQ(audio.roleSummary,
        (SongSourceDetector::RoleSummaryMap {
            { u"Other"_s, { 1, { u"Lead.wav"_s }, true, { u"Unclear stem role: Lead"_s } } } }));
    EXPECT_EQ(audio.optionReadiness,
        (DetectedSongSourceOptionReadiness { Status::needsReview, Status::blocked, Status::blocked, Status::needsReview }));
    EXPECT_EQ(audio.readiness, Status::needsReview);
    // The unclear name is recorded only in the role summary here. A chosen folder with an unclear
    // stem, such as Kick above, repeats it among the warnings.
    EXPECT_EQ(audio.warnings, (QStringList { foundStems, filesCanStay }));
    EXPECT_EQ(audio.unsupportedReasons,
        QStringList { u"Choose a song folder instead of a single audio file for better matching."_s });

    // A file that exists but has an unsupported extension ends like a missing path; only the
    // reason differs.
    const auto other = detector.detect(tree.path(u"Song/notes.txt"_s));
    EXPECT_EQ(other.sourceCandidates, std::vector { Candidate::unknownSource });
    EXPECT_EQ(other.readiness, Status::blocked);
    EXPECT_EQ(other.warnings, QStringList { unclearNames });
    EXPECT_EQ(other.unsupportedReasons,
        QStringList { u"Selected file is not a supported audio file or Ableton song session."_s });
}

TEST(SongSourceScan, ListsToTheDepthLimitAndSearchesBackupsForLiveSetsOnly)
{
    FolderTree tree;
    // Files directly in D are at depth 4 and must be found, those in E are at depth 5 and must
    // not. Backup and BACKUP are meant as two folders, so the test needs a file system that tells
    // case apart.
    tree.add({
        u"Song/A/B/C/D/x.wav"_s,
        u"Song/A/B/C/D/E/y.wav"_s,
        u"Song/Backup/old.als"_s,
        u"Song/Backup/Stems/kick.wav"_s,
        u"Song/Ableton Project Info/x.als"_s,
        u"Song/BACKUP/z.als"_s,
        u"Song/Back-Up/Song.ALS"_s,
        u"Song/Back-Up/Kick.WAV"_s,
        u"Song/_/under.als"_s,
        u"Song/_/under.wav"_s,
        u"Song/.hidden/h.als"_s,
        u"Song/.h.wav"_s,
        u"Song/notes.txt"_s,
    });
    const QString song = tree.path(u"Song"_s);
    // The byte 0xFE never occurs in valid UTF-8, so this name cannot be passed through FolderTree,
    // which takes QStrings. It is built from raw bytes and created with open() instead.
    const QByteArray undecodable = song.toUtf8() + "/\xfe.wav";
    const int fd = ::open(undecodable.constData(), O_CREAT | O_WRONLY, 0644);
    // Some file systems refuse such a name; stopping here shows that cause directly, not as a
    // wrong count at the end.
    ASSERT_GE(fd, 0);
    ::close(fd);

    cvl::discovery::SkippedEntryCounts skipped;
    const SongSourceScan scan = detector.scan(song, {}, &skipped);
    // The lists are sorted before they are compared, so the test does not depend on the order in
    // which the scan meets the entries.
    QStringList folders = scan.folders;
    folders.sort();
    // E is listed as an entry of D although its own content lies past the depth limit.
    // Backup/Stems and .hidden are absent. Upper case sorts before lower case and "-" before
    // letters, hence BACKUP, Back-Up, Backup.
    EXPECT_EQ(folders,
        (QStringList { song + u"/A"_s, song + u"/A/B"_s, song + u"/A/B/C"_s, song + u"/A/B/C/D"_s,
            song + u"/A/B/C/D/E"_s, song + u"/Ableton Project Info"_s, song + u"/BACKUP"_s, song + u"/Back-Up"_s,
            song + u"/Backup"_s, song + u"/_"_s }));
    std::vector<std::pair<QString, qint64>> audio;
    for (const auto& file : scan.scannedAudioFiles) {
        audio.emplace_back(file.url, file.depth);
        // section() from 0 to -2 drops the last path segment, so a file at Song/Back-Up/Kick.WAV
        // must report Song/Back-Up as its parent.
        EXPECT_EQ(file.parentPath, file.url.section(u'/', 0, -2));
    }
    std::sort(audio.begin(), audio.end());
    // Depth counts the folders between the chosen folder and the file. Audio under Backup and "_"
    // is left out, as are the hidden file and the too-deep one, while Back-Up is treated as an
    // ordinary folder.
    EXPECT_EQ(audio,
        (std::vector<std::pair<QString, qint64>> { { song + u"/A/B/C/D/x.wav"_s, 4 }, { song + u"/Back-Up/Kick.WAV"_s, 1 } }));
    QStringList liveSets = scan.liveSets;
    liveSets.sort();
    // Backup, BACKUP and "_" still give up their live sets, though their audio was ignored above;
    // the hidden folder gives nothing.
    EXPECT_EQ(liveSets,
        (QStringList { song + u"/Ableton Project Info/x.als"_s, song + u"/BACKUP/z.als"_s,
            song + u"/Back-Up/Song.ALS"_s, song + u"/Backup/old.als"_s, song + u"/_/under.als"_s }));
    EXPECT_FALSE(scan.hitEntryLimit);
    EXPECT_EQ(skipped.undecodableNames, 1);
}

TEST(SongSourceScan, StopsAListingPastTheEntryLimit)
{
    FolderTree tree;
    QStringList files;
    for (int i = 0; i < 6000; ++i) {
        // The number is padded to four digits, so 7 becomes 0007.wav.
        files.append(u"Big/%1.wav"_s.arg(i, 4, 10, QLatin1Char('0')));
    }
    tree.add(files);
    const auto result = detector.detect(tree.path(u"Big"_s));
    // Going past the limit is no failure: the count stops at exactly 5000 of the 6000 files, and
    // the user is told to choose a narrower folder.
    EXPECT_EQ(result.audioFilesFoundCount, 5000);
    EXPECT_TRUE(result.warnings.contains(chooseSpecific));
}

TEST(SongSourceScan, EachSubFolderCountsOnFromItsParentsCount)
{
    // Ten sub-folders of forty files under a limit of fifty: no walk passes the limit, because each
    // sub-folder starts from its parent's count (at most ten), not from its siblings'.
    FolderTree tree;
    QStringList files;
    for (int folder = 0; folder < 10; ++folder) {
        for (int i = 0; i < 40; ++i) {
            files.append(u"Song/part%1/%2.wav"_s.arg(folder).arg(i));
        }
    }
    tree.add(files);
    const SongSourceDetector limited { 4, 50 };
    const SongSourceScan all = limited.scan(tree.path(u"Song"_s));
    EXPECT_FALSE(all.hitEntryLimit);
    // Ten folders of forty files: all 400 are found, eight times the limit of 50, because the
    // limit applies along a walk and not to the total.
    EXPECT_EQ(all.scannedAudioFiles.size(), 400u);

    // Fifty entries in one sub-folder pass it from any start; the listings under way finish within
    // their own counts, so every sub-folder is still listed as a folder.
    QStringList extra;
    for (int i = 0; i < 10; ++i) {
        // Text files are not audio but still count as entries, which takes part0 from 40 to 50.
        extra.append(u"Song/part0/extra%1.txt"_s.arg(i));
    }
    tree.add(extra);
    const SongSourceScan over = limited.scan(tree.path(u"Song"_s));
    EXPECT_TRUE(over.hitEntryLimit);
    EXPECT_EQ(over.folders.size(), 10);
}

TEST(SongSourceDetector, RunsInTheBackgroundAndStopsWhenCancelled)
{
    FolderTree tree;
    tree.add({ u"Song/Stems/Click.wav"_s });
    // runTask spins the event loop until the task ends and throws after its default 10 seconds, so
    // a task that hangs fails the test and does not block the run.
    const auto result = cvl::test::runTask(detector.detectInBackground(tree.path(u"Song"_s)));
    EXPECT_EQ(result.audioFilesFoundCount, 1);

    cvl::CancellationSource source;
    // Cancelling before the call leaves no race with the scan: detect() has to notice the token
    // even on a tree this small.
    source.cancel();
    EXPECT_THROW(static_cast<void>(detector.detect(tree.path(u"Song"_s), source.token())), cvl::CancellationError);
}

} // namespace
