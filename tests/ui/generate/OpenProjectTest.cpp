/*
 * Checks how the output path of a finished build leads to an Ableton Live set, and how that set or
 * its folder is then opened or an error shown. The first group of tests calls the resolver
 * directly on files made in a temporary folder, and gets failures either as a thrown reason or as
 * a result value. The second group sends the same resolution through the view's opener to a
 * scripted desktop, which records its calls as text. A launch is reported in two stages there: the
 * flow ends first, and the launch's own outcome arrives when the test runs the completion held in
 * desktop.pending.
 */
#include "ProgressTestSupport.h"

#include "ui/generate/OpenProjectResolution.h"

#include "platform/linux/BookmarkBackend.h"
#include "testing/doubles/ScriptedBookmarkBackend.h"
#include "services/L10n.h"
#include "support/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::app;
using Kind = ProgressOpenResolveFailureReason::Kind;

namespace {

// Makes an empty file and the folders above it. Empty is enough, because the resolver is tested on
// names and places and not on content. A failed ASSERT leaves this function alone, and the calling
// test goes on.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Turns the thrown reason into its kind, for tests that don't care about the path inside it. An
// empty result means a set was found; an exception of another type passes through and fails the
// test.
std::optional<Kind> failureOf(const QString& outputPath, const std::optional<QString>& expected = std::nullopt)
{
    try {
        (void)ProgressViewOpenHelper::resolveProjectALS(outputPath, expected);
    } catch (const ProgressOpenResolveFailureReason& reason) {
        return reason.kind();
    }
    return std::nullopt;
}

// GoogleTest builds a new fixture for each test, so each gets its own empty folder, which is
// removed together with the fixture.
class ResolutionTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir.filePath(relative); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ResolutionTest, FindsTheLiveSetAtTheOutputPath)
{
    // The capital extension is deliberate: ".ALS" has to count as a Live set just as ".als" does.
    touch(path(u"Service.ALS"_s));
    EXPECT_EQ(ProgressViewOpenHelper::resolveProjectALS(path(u"Service.ALS"_s), std::nullopt),
        QUrl::fromLocalFile(path(u"Service.ALS"_s)));

    touch(path(u"notes.txt"_s));
    try {
        (void)ProgressViewOpenHelper::resolveProjectALS(path(u"notes.txt"_s), std::nullopt);
        // Reached when nothing was thrown. FAIL records the failure and returns from the test, so
        // the catch below doesn't swallow it.
        FAIL() << "a text file is no Live set";
    } catch (const ProgressOpenResolveFailureReason& reason) {
        // This reason carries the bare file name, while projectNotFound below carries the full
        // path. The comparison covers that detail as well as the kind.
        EXPECT_EQ(reason, ProgressOpenResolveFailureReason::notALS(u"notes.txt"_s));
    }
    try {
        (void)ProgressViewOpenHelper::resolveProjectALS(path(u"gone"_s), std::nullopt);
        FAIL() << "nothing is there";
    } catch (const ProgressOpenResolveFailureReason& reason) {
        EXPECT_EQ(reason, ProgressOpenResolveFailureReason::projectNotFound(path(u"gone"_s)));
    }
}

TEST_F(ResolutionTest, TopLevelSetsWinWhateverTheirName)
{
    // The set in the subfolder fits the expected name exactly, yet a set directly in the output
    // folder comes first. Which of a and b is returned is left open, so either is accepted.
    touch(path(u"out/a.als"_s));
    touch(path(u"out/b.als"_s));
    touch(path(u"out/Sunday/Sunday.als"_s));
    const QString found = ProgressViewOpenHelper::resolveProjectALS(path(u"out"_s), u"Sunday"_s).toLocalFile();
    EXPECT_TRUE(found == path(u"out/a.als"_s) || found == path(u"out/b.als"_s)) << found.toStdString();
}

TEST_F(ResolutionTest, SubfolderSetsPreferTheExpectedName)
{
    // The expected name is compared without regard to case and with the file's name, not its
    // folder's: "sunday service" finds "Sunday Service.als" inside "Sunday". The text file at the
    // top must not count as a set and end the search there.
    touch(path(u"out/Older/Older.als"_s));
    touch(path(u"out/Sunday/Sunday Service.als"_s));
    touch(path(u"out/readme.txt"_s));
    EXPECT_EQ(ProgressViewOpenHelper::resolveProjectALS(path(u"out"_s), u"sunday service"_s),
        QUrl::fromLocalFile(path(u"out/Sunday/Sunday Service.als"_s)));
    // Without a name any one of them is taken.
    const QString any = ProgressViewOpenHelper::resolveProjectALS(path(u"out"_s), std::nullopt).toLocalFile();
    EXPECT_TRUE(any.endsWith(u".als"_s));
}

TEST_F(ResolutionTest, DeepHiddenAndDotSetsAreNotFound)
{
    // The search goes one folder down, so "out/Sunday/Sunday.als" is found but "deep/a/b/Deep.als"
    // is not. Folders and files whose names start with a dot are passed over, at the top and one
    // level down.
    touch(path(u"deep/a/b/Deep.als"_s));
    touch(path(u"hidden/.cache/Hidden.als"_s));
    touch(path(u"dot/.Secret.als"_s));
    touch(path(u"dot/sub/.Other.als"_s));
    for (const QString& folder : { u"deep"_s, u"hidden"_s, u"dot"_s }) {
        // The folders do exist, so the reason is that they hold no set, not that the project is
        // missing.
        EXPECT_EQ(failureOf(path(folder)), Kind::noALSInProject) << folder.toStdString();
    }
}

TEST_F(ResolutionTest, InsideTheOutputFolder)
{
    const auto inside = [](const QString& candidate, const QString& root) {
        return ProgressViewOpenHelper::isInsideOutputFolder(QUrl::fromLocalFile(candidate), QUrl::fromLocalFile(root));
    };
    // "/Volumes/Work/Output" begins with the text "/Volumes/Work/Out" but is another folder, so a
    // plain prefix test would wrongly accept it. The match has to end at a folder boundary.
    EXPECT_FALSE(inside(u"/Volumes/Work/Output/x.als"_s, u"/Volumes/Work/Out"_s));
    EXPECT_TRUE(inside(u"/Volumes/Work/Out/x.als"_s, u"/Volumes/Work/Out"_s));
    EXPECT_TRUE(inside(u"/Volumes/Work/Out"_s, u"/Volumes/Work/Out"_s));
    // The root "/" already ends in a separator. Adding another before comparing would give "//",
    // which no path starts with.
    EXPECT_TRUE(inside(u"/anything/x.als"_s, u"/"_s));

    // Symbolic links are followed on both sides, so a file reached by its real path is inside the
    // linked root and the other way round. These paths have to exist, unlike the ones above.
    touch(path(u"real/x.als"_s));
    ASSERT_TRUE(QFile::link(path(u"real"_s), path(u"link"_s)));
    EXPECT_TRUE(inside(path(u"real/x.als"_s), path(u"link"_s)));
    EXPECT_TRUE(inside(path(u"link/x.als"_s), path(u"real"_s)));
}

TEST_F(ResolutionTest, ResolutionOutcomes)
{
    touch(path(u"out/Sunday.als"_s));
    touch(path(u"elsewhere/Other.als"_s));
    const QString root = path(u"out"_s);
    struct Case {
        const char* name;
        ProjectOpenResolutionSnapshot snapshot;
        std::optional<ProgressOpenResolveFailureReason> reason;
        bool hasFallback;
    };
    // The rows also fix the order of the checks: a missing project with no usable root reports the
    // lost access, so the root is tested before the project. A root of blanks counts as none.
    const std::vector<Case> cases {
        { "no path", { std::nullopt, std::nullopt, {}, root }, ProgressOpenResolveFailureReason::noPath(), false },
        { "no root, even for a missing project", { path(u"gone"_s), std::nullopt, {}, std::nullopt },
            ProgressOpenResolveFailureReason::lostOutputAccess(), false },
        { "no root, blank displayed path", { root, std::nullopt, {}, u"  "_s },
            ProgressOpenResolveFailureReason::lostOutputAccess(), true },
        { "missing", { path(u"out/gone"_s), std::nullopt, {}, root },
            ProgressOpenResolveFailureReason::projectNotFound(path(u"out/gone"_s)), false },
        { "outside", { path(u"elsewhere"_s), std::nullopt, {}, root },
            ProgressOpenResolveFailureReason::outsideOutput(), true },
        { "inside", { root, u"Sunday"_s, {}, root }, std::nullopt, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectOpenResolutionResult result = ProgressViewOpenHelper::resolveProjectOpenTarget(c.snapshot);
        if (c.reason) {
            // The result holds either a failure or a target. The pointer is null for the wrong
            // one, so the ASSERT has to come before it is used.
            const auto* failure = std::get_if<ProjectOpenFailure>(&result);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->reason, *c.reason);
            EXPECT_EQ(failure->fallbackURL.has_value(), c.hasFallback);
        } else {
            const auto* target = std::get_if<ProjectOpenTarget>(&result);
            ASSERT_NE(target, nullptr);
            EXPECT_EQ(target->projectURL, QUrl::fromLocalFile(path(u"out/Sunday.als"_s)));
            // The root came from a plain path and not from a bookmark, so no access was started
            // and the caller has none to end.
            EXPECT_FALSE(target->outputFolderAccess.didStartAccess);
        }
    }
}

TEST_F(ResolutionTest, ABookmarkedFolderHoldsItsScopeOnlyWhileNeeded)
{
    cvl::ScriptedBookmarkBackend bookmarks;
    touch(path(u"out/Sunday.als"_s));
    // The snapshot's displayed path is left empty in the first two calls, so the folder root can
    // come from this bookmark alone.
    CorvaluneFolderRegistry::Snapshot registry;
    registry.outputFolder = path(u"out"_s);
    registry.outputFolderBookmark = bookmarks.createBookmark(path(u"out"_s));

    const auto success = ProgressViewOpenHelper::resolveProjectOpenTarget(
        { path(u"out"_s), std::nullopt, registry, std::nullopt, &bookmarks });
    const auto* target = std::get_if<ProjectOpenTarget>(&success);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->outputFolderAccess.didStartAccess);
    // On success the access is still running and belongs to the caller, who needs it while the set
    // is opened and must stop it afterwards.
    target->outputFolderAccess.stop();

    // A failure after the scope was started stops it itself.
    const auto failure = ProgressViewOpenHelper::resolveProjectOpenTarget(
        { path(u"out/gone"_s), std::nullopt, registry, std::nullopt, &bookmarks });
    EXPECT_TRUE(std::holds_alternative<ProjectOpenFailure>(failure));

    // This time the displayed path is given too. A bookmark whose access is refused must still end
    // in lostOutputAccess, not be bypassed by using the plain path.
    bookmarks.refuseAccess(path(u"out"_s));
    const auto refused = ProgressViewOpenHelper::resolveProjectOpenTarget(
        { path(u"out"_s), std::nullopt, registry, path(u"out"_s), &bookmarks });
    ASSERT_TRUE(std::holds_alternative<ProjectOpenFailure>(refused));
    EXPECT_EQ(std::get<ProjectOpenFailure>(refused).reason, ProgressOpenResolveFailureReason::lostOutputAccess());
}

// ---- The two flows through the desktop ---------------------------------------------------------

namespace {

// Starts each test with one set in a subfolder of the output folder, so the flows have to search
// for it when they are given the folder and not the file.
class OpenFlowTest : public cvl::test::ProgressFixture {
protected:
    void SetUp() override
    {
        ProgressFixture::SetUp();
        touch(out.filePath(u"Sunday/Sunday.als"_s));
        project = out.filePath(u"Sunday/Sunday.als"_s);
    }

    // Gives the output folder as a plain path with an empty registry, so no bookmark takes part.
    // An empty outputPath stands for a build that never said where it saved.
    ProjectOpenResolutionSnapshot snapshot(std::optional<QString> outputPath) const
    {
        return { std::move(outputPath), std::nullopt, {}, out.path() };
    }

    // Runs a job through to completion, because the opener takes the Live version to look for from
    // the job's request and not from the snapshot.
    void completeWith(const QString& target)
    {
        EngineGenerationRequest request;
        request.outputPath = out.path();
        request.targetAbletonVersion = target;
        begin(request);
        complete(std::nullopt, project);
    }

    // Runs a flow to its end while the event loop keeps turning, which coroutines need in order to
    // resume. After 5000 ms the wait fails; that ASSERT leaves this helper alone, so the test's
    // own checks still run.
    template <typename F> void await(F&& flow)
    {
        bool done = false;
        // Named, so the coroutine's captures outlive this statement.
        auto body = [&]() -> QCoro::Task<> {
            co_await flow();
            done = true;
        };
        // The task is kept in a variable so that it lives through the wait below instead of ending
        // with this statement.
        auto task = body();
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    }

    QTemporaryDir out;
    QString project;
};

} // namespace

TEST_F(OpenFlowTest, RevealSelectsTheProjectInItsFolder)
{
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot(out.path())); });
    // Given the output folder, the flow finds the set one level down and selects that file, with
    // the folder that holds it and not the output folder as the place shown.
    EXPECT_EQ(desktop.calls, (QStringList { u"select:"_s + project + u" in "_s + out.filePath(u"Sunday"_s) }));
    EXPECT_FALSE(view->opener()->openActionError());
}

TEST_F(OpenFlowTest, RevealFallsBackToTheFolderThenReports)
{
    // Reveal has two steps: select the file, and if that fails open its folder with the default
    // application. The first failure alone is not reported, because the folder still opens.
    desktop.selectSucceeds = false;
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot(project)); });
    EXPECT_EQ(desktop.calls.last(), u"default:"_s + out.filePath(u"Sunday"_s));
    EXPECT_FALSE(view->opener()->openActionError());

    desktop.calls.clear();
    desktop.defaultSucceeds = false;
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot(project)); });
    const QString folder = out.filePath(u"Sunday"_s);
    // With both steps failing, the message names the folder, and the same path is kept so that the
    // alert can offer it.
    EXPECT_EQ(view->opener()->openActionError(), L10n::format(u"progress.show_error.folder"_s, folder));
    EXPECT_EQ(view->opener()->carryFolderPath(), folder);
    // The alert is titled by the action that failed.
    EXPECT_EQ(view->opener()->property("openActionErrorTitleKey").toString(), u"progress.show_error.title"_s);
}

TEST_F(OpenFlowTest, RevealOfAFolderWithoutASetSelectsTheFolderQuietly)
{
    // Removes the set made in SetUp and puts the empty folder back, so the path exists but holds
    // nothing to open.
    QDir(out.path()).removeRecursively();
    QDir().mkpath(out.path());
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot(out.path())); });
    ASSERT_EQ(desktop.calls.size(), 1);
    EXPECT_TRUE(desktop.calls[0].startsWith(u"select:"_s + out.path()));
    EXPECT_FALSE(view->opener()->openActionError());

    // The Live action has no such fallback.
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(out.path())); });
    EXPECT_EQ(view->opener()->openActionError(), u"No Ableton Live set was found in the project folder."_s);
}

TEST_F(OpenFlowTest, WithoutAPathNothingTouchesTheDesktop)
{
    await([&] { return view->opener()->resolveAndRevealInFileManager(snapshot(std::nullopt)); });
    // The root is set in this snapshot, so the message is about the missing path and not about
    // lost access.
    EXPECT_EQ(view->opener()->openActionError(), u"This build did not report where the project was saved."_s);
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(std::nullopt)); });
    EXPECT_EQ(view->opener()->openActionError(), u"This build did not report where the project was saved."_s);
    EXPECT_TRUE(desktop.calls.isEmpty());
}

TEST_F(OpenFlowTest, LiveVersionChoice)
{
    struct Case {
        const char* name;
        QString target;
        // The registered list is consulted first. The installed list is asked for when no
        // registered application is a usable Live, and listsInstalled says whether that call is
        // expected.
        QList<OpenProjectApplication> registered;
        QList<OpenProjectApplication> installed;
        QString opened; // "" for the default application
        bool listsInstalled;
    };
    const auto live = [](const char* name) { return app(QString::fromLatin1(name)); };
    // A request for 11 or 12 accepts either and prefers 12, while 10 is matched with 10. So
    // "live_11" with 11 and 12 registered opens 12, and "12" with just 11 Lite registered opens
    // that without looking at the installed 12.
    const std::vector<Case> cases {
        { "11 prefers 12", u"live_11"_s, { live("Ableton Live 11 Suite"), live("Ableton Live 12 Suite") }, {},
            u"Ableton Live 12 Suite"_s, false },
        { "only 11 registered", u"live_11"_s, { live("Ableton Live 11 Suite") }, {}, u"Ableton Live 11 Suite"_s,
            false },
        { "10 stays on 10", u"10"_s, { live("Ableton Live 12 Suite"), live("Ableton Live 10 Standard") }, {},
            u"Ableton Live 10 Standard"_s, false },
        { "registered wins over installed", u"12"_s, { live("Ableton Live 11 Lite") },
            { live("Ableton Live 12 Suite") }, u"Ableton Live 11 Lite"_s, false },
        { "beta counts, odd names do not", u"12"_s, { live("ableton live 12"), live("Ableton Live 12Beta") },
            { live("Ableton Live 12 Beta") }, u"Ableton Live 12 Beta"_s, true },
        { "nothing anywhere", u"12"_s, { app(u"Text Editor"_s) }, { app(u"Files"_s) }, QString(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the job of the case before, so that this case's target version is the one in
        // force.
        state->clearCurrentJob();
        completeWith(c.target);
        // Cleared after the job is completed, so the list holds just what the open action does.
        desktop.calls.clear();
        desktop.registered = c.registered;
        desktop.installed = c.installed;
        await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
        EXPECT_EQ(desktop.calls.contains(u"installed"_s), c.listsInstalled);
        // The open is the last call in either case. When no Live is found the project goes to the
        // default application, without a name behind it.
        EXPECT_EQ(desktop.calls.last(),
            c.opened.isEmpty() ? u"default:"_s + project : u"open:"_s + project + u" with "_s + c.opened);
        // A launch can leave its completion waiting here. It is run so that a late error would
        // show in the check below, then cleared so that the next case can't run it a second time.
        if (desktop.pending) {
            desktop.pending();
            desktop.pending = nullptr;
        }
        EXPECT_FALSE(view->opener()->openActionError());
    }
}

TEST_F(OpenFlowTest, FailedOpensAreReportedWhenTheyAreKnown)
{
    completeWith(u"12"_s);
    desktop.registered = { app(u"Ableton Live 12 Suite"_s) };
    desktop.launchFailure = u"Live crashed"_s;
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    // The button is free again once the launch is handed over; it doesn't wait for the launch to
    // succeed.
    EXPECT_FALSE(view->opener()->isResolvingAbletonOpen());
    EXPECT_FALSE(view->opener()->openActionError()); // not before the completion arrives
    desktop.pending();
    EXPECT_EQ(view->opener()->openActionError(), L10n::format(u"progress.open_error.ableton_failed"_s, u"Live crashed"_s));

    // With no Live registered the project goes to the default application, whose failure is known
    // at once. So this error is there without running a completion.
    desktop.registered.clear();
    desktop.defaultSucceeds = false;
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    EXPECT_EQ(view->opener()->openActionError(),
        L10n::format(u"progress.open_error.no_live"_s, QFileInfo(project).absolutePath()));
    EXPECT_EQ(view->opener()->property("openActionErrorTitleKey").toString(), u"progress.open_error.title"_s);
}

// Without Live (every Linux computer) the alert gives what carries the project to the computer that
// runs Live: the folder's path to copy, and the folder opened in each file manager there is, by the
// desktop's registry with the path as its argument.
TEST_F(OpenFlowTest, WithoutLiveTheFolderIsOfferedToCopyOrOpen)
{
    completeWith(u"12"_s);
    // The default application has to fail here, since its success would end the action without an
    // alert.
    desktop.defaultSucceeds = false;
    // These stand in the list that was searched for Live. When the alert is built, its
    // applications are offered for the folder instead, in the same order.
    desktop.registered = { app(u"Files"_s), app(u"Thunar"_s) };
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    const QString folder = QFileInfo(project).absolutePath();
    ASSERT_EQ(view->opener()->carryFolderPath(), folder);
    QStringList ids;
    QStringList texts;
    for (const QVariant& button : view->opener()->openErrorButtons()) {
        ids.append(button.toMap().value(u"id"_s).toString());
        texts.append(button.toMap().value(u"text"_s).toString());
    }
    // The number in "openFolder:1" is the position in the list of file managers, counted from 0,
    // so it must lead to Thunar when the button is pressed.
    EXPECT_EQ(ids, (QStringList { u"copyPath"_s, u"openFolder:0"_s, u"openFolder:1"_s, u"ok"_s }));
    EXPECT_EQ(texts, (QStringList { u"Copy Folder Path"_s, u"Open Folder in Files"_s, u"Open Folder in Thunar"_s,
                         u"OK"_s }));

    // The alert closes (its flag written) before its button's action runs.
    view->opener()->setShowingOpenError(false);
    view->opener()->runOpenErrorAction(u"openFolder:1"_s);
    EXPECT_EQ(desktop.calls.last(), u"open:"_s + folder + u" with Thunar"_s);

    // Fails once more to bring the offer back, as the alert's other button is tried next.
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    view->opener()->setShowingOpenError(false);
    view->opener()->runOpenErrorAction(u"copyPath"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), folder);
    // The path is dropped once the action has used it, while the clipboard keeps its copy.
    EXPECT_EQ(view->opener()->carryFolderPath(), QString());

    // Another failure after one that offered the folder says only what it says.
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    ASSERT_EQ(view->opener()->carryFolderPath(), folder);
    // Live is now registered but its launch fails. The folder offered by the failure before must
    // be gone, leaving an alert with a single button.
    desktop.registered = { app(u"Ableton Live 12 Suite"_s) };
    desktop.launchFailure = u"Live crashed"_s;
    await([&] { return view->opener()->resolveAndOpenInAbleton(snapshot(project)); });
    desktop.pending();
    EXPECT_EQ(view->opener()->carryFolderPath(), QString());
    EXPECT_EQ(view->opener()->openErrorButtons().size(), 1);
}

TEST_F(OpenFlowTest, ASecondTapWhileResolvingIsIgnored)
{
    completeWith(u"12"_s);
    // Started without waiting for it. The resolving flag is up when the call returns, and that is
    // what turns the second tap away.
    view->opener()->openInAbleton();
    EXPECT_TRUE(view->opener()->isResolvingAbletonOpen());
    // The first card button is the one for Live: while resolving it is disabled and shows that it
    // is loading.
    EXPECT_FALSE(view->outcome()->cardButtons()[0].enabled);
    EXPECT_TRUE(view->outcome()->cardButtons()[0].loading);
    view->opener()->openInAbleton();
    // The other button is not blocked.
    view->opener()->openInFileManager();
    EXPECT_TRUE(view->opener()->isResolvingFileManagerOpen());
    // Each action has its own flag, so both have to go down before the error can be checked.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !view->opener()->isResolvingAbletonOpen() && !view->opener()->isResolvingFileManagerOpen(); }, 5000));
    // Without an output folder manager there is no folder root: one alert per action.
    EXPECT_EQ(view->opener()->openActionError(),
        u"Corvalune no longer has access to your output folder. Choose it again, then try once more."_s);
}
