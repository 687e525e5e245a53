/*
 * Checks which folders may be used for output or stems, and what the folder picker does with each
 * verdict. The first tests call the decision and path functions directly. The picker tests script
 * the answers of panels and alerts in m_dialogs, run pickFolder to its end, and then look at the
 * dialogs shown, the registry in memory and on disk, the manager's revision and the log. Every
 * script must be filled after start(), which replaces the dialogs, and before the pick that uses
 * it up.
 */
#include "FolderTestSupport.h"

#include "services/FolderSafetyDecision.h"
#include "services/L10n.h"
#include "services/OutputPathManager.h"
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using cvl::PlatformPaths;

namespace folders_test {
namespace {

// Needs no state beyond the fixture; the picker tests further down build a registry and manager on
// top of the same base.
class FolderSafety : public FolderFixture { };

TEST_F(FolderSafety, DecisionsForTheListedFoldersTheirLinuxCounterpartsAndVolumeRoots)
{
    // The rules name the current user's own folders, so the expected paths are built from the
    // login name. An empty name would turn "/Users/" plus login into the parent folder and make
    // rows pass for the wrong reason.
    const QString login = cvl::FolderSafetyRules::loginName();
    ASSERT_FALSE(login.isEmpty());
    const QString home = PlatformPaths::homeDirectory();
    const QString macHome = u"/Users/"_s + login;
    // Creates Music along with Stems, so the links to Music in the table have an existing target
    // to be followed to.
    QDir().mkpath(PlatformPaths::musicDirectory() + u"/Stems"_s);

    struct Case {
        QString path;
        FolderSafetyDecision expected;
    };
    // Verdicts apply to the exact folder and do not pass down to its children. With a volume,
    // /Volumes is blocked, /Volumes/Gig Drive warns, and /Volumes/Gig Drive/Stems is allowed. Home
    // folders match for the current login only, which is why someone-else is allowed under both
    // /Users and /home.
    const Case cases[] = {
        // The macOS lists, word for word.
        { u"/"_s, FolderSafetyDecision::block },
        { u"/Applications"_s, FolderSafetyDecision::block },
        { u"/Library"_s, FolderSafetyDecision::block },
        { u"/System"_s, FolderSafetyDecision::block },
        { u"/Users"_s, FolderSafetyDecision::block },
        { u"/Volumes"_s, FolderSafetyDecision::block },
        { u"/private"_s, FolderSafetyDecision::block },
        { u"/tmp"_s, FolderSafetyDecision::block },
        { u"/private/tmp"_s, FolderSafetyDecision::block },
        { macHome, FolderSafetyDecision::block },
        { macHome + u"/Music"_s, FolderSafetyDecision::warn },
        { macHome + u"/Desktop"_s, FolderSafetyDecision::warn },
        { macHome + u"/Movies"_s, FolderSafetyDecision::warn },
        { macHome + u"/Music/Stems"_s, FolderSafetyDecision::allowed },
        { u"/Users/someone-else"_s, FolderSafetyDecision::allowed },
        { u"/Volumes/Gig Drive"_s, FolderSafetyDecision::warn },
        { u"/Volumes/Gig Drive/Stems"_s, FolderSafetyDecision::allowed },
        // The Linux additions.
        { u"/home"_s, FolderSafetyDecision::block },
        { u"/root"_s, FolderSafetyDecision::block },
        { home, FolderSafetyDecision::block },
        { u" "_s + home + u"/ \n"_s, FolderSafetyDecision::block },
        { u"/usr"_s, FolderSafetyDecision::block },
        { u"/etc"_s, FolderSafetyDecision::block },
        { u"/var"_s, FolderSafetyDecision::block },
        { u"/media"_s, FolderSafetyDecision::block },
        { u"/mnt"_s, FolderSafetyDecision::block },
        { u"/run/media"_s, FolderSafetyDecision::block },
        { u"/run/media/"_s + login, FolderSafetyDecision::block },
        { u"/usr/local"_s, FolderSafetyDecision::allowed },
        { u"/home/someone-else"_s, FolderSafetyDecision::allowed },
        { PlatformPaths::desktopDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::documentsDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::downloadsDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::musicDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::picturesDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::videosDirectory(), FolderSafetyDecision::warn },
        { PlatformPaths::musicDirectory() + u"/Stems"_s, FolderSafetyDecision::allowed },
        { u"/mnt/usb"_s, FolderSafetyDecision::warn },
        { u"/mnt/usb/Stems"_s, FolderSafetyDecision::allowed },
        { u"/media/"_s + login + u"/USB"_s, FolderSafetyDecision::warn },
        { u"/media/"_s + login + u"/USB/Stems"_s, FolderSafetyDecision::allowed },
        { u"/run/media/"_s + login + u"/USB"_s, FolderSafetyDecision::warn },
        { u"/run/media/"_s + login + u"/USB/Stems"_s, FolderSafetyDecision::allowed },
        { u"/run/media/someone-else/USB"_s, FolderSafetyDecision::allowed },
        // Links are judged by their target; blanks are no folder at all.
        { link(u"ToHome"_s, home), FolderSafetyDecision::block },
        { link(u"ToMusic"_s, PlatformPaths::musicDirectory()), FolderSafetyDecision::warn },
        // ".." after a link climbs from its target, as the system opens it: here into the home folder.
        { link(u"ToMusicAgain"_s, PlatformPaths::musicDirectory()) + u"/.."_s, FolderSafetyDecision::block },
        { u"  \t"_s, FolderSafetyDecision::allowed },
        { folder(u"Projects"_s), FolderSafetyDecision::allowed },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutputPathManager::folderSafetyDecision(c.path), c.expected) << c.path.toStdString();
    }
    // No path at all is treated like a blank one. An allowed verdict therefore does not prove that
    // there is a folder, and callers have to check that separately.
    EXPECT_EQ(OutputPathManager::folderSafetyDecision(std::nullopt), FolderSafetyDecision::allowed);
}

TEST_F(FolderSafety, PathsAreResolvedAsTheSystemOpensThem)
{
    const QString target = folder(u"Target/Inner"_s);
    // The link sits in its own directory, apart from its target, so that climbing from the link
    // and climbing from the target end in different places.
    folder(u"Links"_s);
    const QString viaLink = link(u"Links/ToInner"_s, target);
    const QString relativeBase = QDir::currentPath();
    struct Case {
        QString text;
        std::optional<QString> expected;
    };
    // In the first row ToInner leads to Target/Inner, so ".." gives Target; cleaning the text
    // first would give Links. In the fourth, "missing/.." cancels out, the next ".." climbs from
    // Inner to Target, and Inner is entered again. In the fifth, the link is still followed
    // although a missing name came before it.
    const Case cases[] = {
        { viaLink + u"/.."_s, m_root + u"/Target"_s },
        { viaLink + u"/../Inner/./"_s, target },
        // The part that does not exist is kept as written, cleaned, after the link is followed.
        { viaLink + u"/../New Folder//Sub"_s, m_root + u"/Target/New Folder/Sub"_s },
        { viaLink + u"/missing/../../Inner"_s, target },
        { m_root + u"/Links/missing/../ToInner"_s, target },
        { u" \n"_s, std::nullopt },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cvl::FolderPaths::normalized(c.text), c.expected) << c.text.toStdString();
    }
    // A relative path is taken from the current directory. Neither no-such-folder nor x exists, so
    // the ".." is worked out on the text and removes just x.
    EXPECT_EQ(cvl::FolderPaths::normalized(u"./no-such-folder/x/.."_s), relativeBase + u"/no-such-folder"_s);
}

// ---- the picker ----------------------------------------------------------------------------

class FolderPicker : public FolderFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, because start() already uses its folders, bookmarks and
        // registry file.
        FolderFixture::SetUp();
        start();
    }

    // A stored previous folder, a fresh registry and manager on it, and an empty script.
    void start()
    {
        m_dialogs = ScriptedDialogService();
        // The old manager was built on the old registry, so it is dropped before that registry is
        // replaced.
        m_manager.reset();
        m_previous = folder(u"Previous"_s);
        m_registry = loadRegistry();
        // Gives each script an earlier choice with a working bookmark, so a cancelled pick has
        // something to preserve.
        m_registry->setFolder(QUrl::fromLocalFile(m_previous), std::nullopt, FolderKey::outputFolder);
        m_manager
            = std::make_unique<OutputPathManager>(FolderKey::outputFolder, u"Music/Corvalune"_s, *m_registry, m_dialogs);
        settleFolderWork(m_registry.get());
        // A failed assertion here leaves start() only, and the calling test carries on. The state
        // is read after settleFolderWork, so it reflects finished work.
        ASSERT_EQ(m_manager->displayState(), (OutputPathManager::DisplayState { m_previous, m_previous, false }));
        // Pickers must survive the wait for a real window.
        m_dialogs.setAnswersLater(true);
    }

    // Runs the task to completion. None means that nothing was picked, whether through a cancel, a
    // refusal or a failed bookmark.
    std::optional<QString> pick() { return cvl::test::runTask(m_manager->pickFolder()); }

    QString m_previous;
    // Declared before the manager, which is built on it, so the manager is destroyed first.
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<OutputPathManager> m_manager;
};

TEST_F(FolderPicker, EveryScriptedPathThroughThePanelsAndAlerts)
{
    const QString home = PlatformPaths::homeDirectory();
    const QString music = PlatformPaths::musicDirectory();
    QDir().mkpath(music);
    const QString chosen = folder(u"Chosen"_s);
    const QString viaLink = link(u"ChosenLink"_s, chosen);

    // The panel flag tells which of the two optionals counts. None is an answer as well: a
    // cancelled panel or an alert closed without a button.
    struct Step {
        bool panel;
        std::optional<QString> path; // the panel's answer
        std::optional<int> button; // the alert's answer
    };
    auto panel = [](std::optional<QString> path) { return Step { true, std::move(path), std::nullopt }; };
    auto alert = [](std::optional<int> button) { return Step { false, std::nullopt, button }; };
    struct Case {
        const char* name;
        std::vector<Step> script;
        std::optional<QString> result;
        QString stored;
    };
    // Button numbers mean opposite things in the two alerts. On a blocked folder 0 returns to the
    // panel and 1 gives up; on a warned folder 0 returns to the panel and 1 accepts. Declining a
    // warning therefore needs one more panel step in the script, while cancelling a block ends it.
    const Case cases[] = {
        { "cancel", { panel(std::nullopt) }, std::nullopt, m_previous },
        { "allowed folder", { panel(chosen) }, chosen, chosen },
        { "allowed folder through a link", { panel(viaLink + u"/"_s) }, chosen, chosen },
        { "blocked, choose another, allowed", { panel(home), alert(0), panel(chosen) }, chosen, chosen },
        { "blocked, cancel the alert", { panel(home), alert(1) }, std::nullopt, m_previous },
        { "blocked, alert closed", { panel(u"/"_s), alert(std::nullopt) }, std::nullopt, m_previous },
        { "blocked, retry, cancel the panel", { panel(u"/usr"_s), alert(0), panel(std::nullopt) }, std::nullopt,
            m_previous },
        { "blocked twice, then allowed", { panel(home), alert(0), panel(u"/"_s), alert(0), panel(chosen) }, chosen,
            chosen },
        { "warned, confirmed", { panel(music), alert(1) }, music, music },
        { "warned, declined, cancel the panel", { panel(music), alert(0), panel(std::nullopt) }, std::nullopt,
            m_previous },
        { "warned, declined, allowed", { panel(music), alert(0), panel(chosen) }, chosen, chosen },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted row leaves its folder stored, so every row goes back to Previous and a new,
        // empty script.
        start();
        QStringList expectedShown;
        for (const auto& step : c.script) {
            if (step.panel) {
                m_dialogs.choose(step.path);
            } else {
                m_dialogs.press(step.button);
            }
            // Builds the expected order from the script itself. "Blocked, choose another, allowed"
            // gives panel, alert, panel; a skipped or repeated dialog shows up as a different
            // list.
            expectedShown.append(step.panel ? u"panel"_s : u"alert"_s);
        }
        // Both are read after start() and before the pick, so the checks below measure this pick
        // alone.
        const qint64 revision = m_manager->revision();
        const auto bookmarkBefore = m_registry->snapshot().outputFolderBookmark;

        EXPECT_EQ(pick(), c.result);
        EXPECT_EQ(m_dialogs.shown(), expectedShown);
        // Guards against a picker that stops early, while the next check catches one that asks for
        // more than was scripted.
        EXPECT_TRUE(m_dialogs.scriptFinished());
        EXPECT_EQ(m_dialogs.unexpectedRequests(), 0);
        EXPECT_EQ(m_registry->snapshot().outputFolder, c.stored);
        // A fresh load reads the file, which shows that the choice was saved and not just kept in
        // memory.
        EXPECT_EQ(Registry::load(m_bookmarks, registryURL())->snapshot().outputFolder, c.stored);
        if (c.result) {
            EXPECT_NE(m_registry->snapshot().outputFolderBookmark, bookmarkBefore);
            EXPECT_EQ(m_manager->displayState(), (OutputPathManager::DisplayState { c.result, c.result, false }));
            // One step only, because no access is held here. A pick that also ends held access
            // counts two.
            EXPECT_EQ(m_manager->revision(), revision + 1);
        } else {
            EXPECT_EQ(m_registry->snapshot().outputFolderBookmark, bookmarkBefore) << "the earlier grant is kept";
            EXPECT_EQ(m_manager->displayState(), (OutputPathManager::DisplayState { m_previous, m_previous, false }));
            EXPECT_EQ(m_manager->revision(), revision);
        }
    }
}

// A folder no build can write into is refused as it is picked, saying why, and the panel comes
// back: a folder gone by the time it is taken, and one whose permissions keep this user out.
TEST_F(FolderPicker, AFolderTheAppCannotWriteIsRefusedWithItsReason)
{
    const QString chosen = folder(u"Chosen"_s);
    const QString gone = folder(u"Gone Soon"_s);
    // Removed before the pick, so the scripted panel answers with a path that no longer exists.
    ASSERT_TRUE(QDir(gone).removeRecursively());
    // Button 0 brings the panel back, and the second choice is then accepted as in any other pick.
    m_dialogs.choose(gone).press(0).choose(chosen);
    EXPECT_EQ(pick(), chosen);
    EXPECT_EQ(m_dialogs.shown(), (QStringList { u"panel"_s, u"alert"_s, u"panel"_s }));
    ASSERT_EQ(m_dialogs.alerts().size(), 1);
    EXPECT_EQ(m_dialogs.alerts().first().messageText, u"Your output folder “Gone Soon” is gone"_s);
    EXPECT_EQ(m_registry->snapshot().outputFolder, chosen);

    // The alert's Cancel keeps the folder chosen before.
    start();
    // The same refusal with the other button: the pick ends and the stored folder stays as it was.
    m_dialogs.choose(gone).press(1);
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_EQ(m_registry->snapshot().outputFolder, m_previous);

    // The skip returns from the test here, after the missing-folder checks have run. Only the
    // permission check is left out.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not keep the superuser out";
    }
    start();
    const QString locked = folder(u"Locked"_s);
    // The folder can still be listed and entered, so existing is not enough: the picker has to
    // notice that writing is denied.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    m_dialogs.choose(locked).press(1);
    EXPECT_EQ(pick(), std::nullopt);
    // start() replaced the dialogs, so the alerts from the earlier picks are not in this count.
    ASSERT_EQ(m_dialogs.alerts().size(), 1);
    EXPECT_EQ(m_dialogs.alerts().first().messageText, u"You can’t save in “Locked”"_s);
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The stems picker names its own folder and, with none chosen yet, opens at home rather than
// wherever the output picker was last.
TEST_F(FolderPicker, EachPickerHasItsTitleAndOpensAtItsOwnFolder)
{
    // Shares registry and dialogs with m_manager. The registry holds Previous as the output folder
    // and no stems folder, so a mix-up of the two keys would open the panel at Previous.
    OutputPathManager stems(FolderKey::stemsFolder, std::nullopt, *m_registry, m_dialogs);
    settleFolderWork(m_registry.get());
    m_dialogs.cancelPanel();
    EXPECT_EQ(cvl::test::runTask(stems.pickFolder()), std::nullopt);
    ASSERT_EQ(m_dialogs.panels().size(), 1);
    EXPECT_EQ(m_dialogs.panels().first().message, u"Choose Your Stems Library"_s);
    EXPECT_EQ(m_dialogs.panels().first().directory, PlatformPaths::homeDirectory());
}

TEST_F(FolderPicker, PanelAndAlertsCarryTheirTextsAndButtons)
{
    const QString home = PlatformPaths::homeDirectory();
    const QString music = PlatformPaths::musicDirectory();
    QDir().mkpath(music);
    // One script reaches both alerts: home is blocked and sends the user back, then Music warns
    // and is confirmed.
    m_dialogs.choose(home).press(0).choose(music).press(1);
    ASSERT_EQ(pick(), music);

    ASSERT_EQ(m_dialogs.panels().size(), 2);
    const OpenPanelRequest& request = m_dialogs.panels().first();
    EXPECT_TRUE(request.canChooseDirectories);
    EXPECT_FALSE(request.canChooseFiles);
    EXPECT_FALSE(request.allowsMultipleSelection);
    EXPECT_TRUE(request.canCreateDirectories);
    EXPECT_EQ(request.prompt, u"Choose"_s);
    EXPECT_EQ(request.message, u"Choose the Output Folder"_s);
    EXPECT_EQ(request.directory, m_previous);
    // Equal in every field, the starting directory included: the refused home folder was not
    // stored, so the panel opens at Previous again.
    EXPECT_EQ(m_dialogs.panels().at(1), request) << "the same panel comes again";

    ASSERT_EQ(m_dialogs.alerts().size(), 2);
    const AlertRequest& tooBroad = m_dialogs.alerts().at(0);
    EXPECT_EQ(tooBroad.style, AlertStyle::warning);
    EXPECT_EQ(tooBroad.messageText, u"This folder is too broad"_s);
    // Only the last part of the path goes into the text, not the whole path.
    EXPECT_EQ(tooBroad.informativeText,
        L10n::format(u"folder_alert.too_broad.output_message"_s, cvl::FolderPaths::lastPathComponent(home)));
    EXPECT_EQ(tooBroad.buttons, (QStringList { u"Choose a Specific Folder"_s, u"Cancel"_s }));
    // No button answers to Return, so the user has to choose one deliberately.
    EXPECT_FALSE(tooBroad.returnKeyButton);

    const AlertRequest& confirm = m_dialogs.alerts().at(1);
    EXPECT_EQ(confirm.messageText, u"Use this folder?"_s);
    EXPECT_TRUE(confirm.informativeText.contains(u"Music"_s));
    // The folder is empty: the alert says what kind of folder it is, not that it is full of files.
    EXPECT_FALSE(confirm.informativeText.contains(u"many"_s)) << confirm.informativeText.toStdString();
    EXPECT_EQ(confirm.buttons, (QStringList { u"Cancel"_s, u"Continue Anyway"_s }));
    // Return is tied to Cancel at index 0, so pressing it by habit does not accept a warned
    // folder.
    EXPECT_EQ(confirm.returnKeyButton, 0);

    const QStringList probes = m_log.messages(u"OutputPathManager"_s).filter(u"[folder-pick-probe]"_s);
    ASSERT_EQ(probes.size(), 2);
    // Counts come from the lists themselves, so adding a folder to one does not break this test.
    const QString counts = u"blockedCount=%1 warnCount=%2"_s.arg(OutputPathManager::blockedFolderPaths().size())
                               .arg(OutputPathManager::warnFolderPaths().size());
    // Each answer from the panel that gets a verdict leaves one line, in order. It carries the
    // folder's last name and not its full path.
    EXPECT_EQ(probes.at(0),
        u"[folder-pick-probe] picked_label=%1 %2 decision=block"_s.arg(
            cvl::FolderPaths::lastPathComponent(home), counts));
    EXPECT_EQ(probes.at(1), u"[folder-pick-probe] picked_label=Music %1 decision=warn"_s.arg(counts));
}

TEST_F(FolderPicker, AcceptingEndsTheHeldAccessAndAFailedBookmarkStoresNothing)
{
    ASSERT_EQ(m_manager->beginAccess(), m_previous);
    // Read after beginAccess, so the step that starting access may cause is not counted.
    const qint64 revision = m_manager->revision();
    const QString chosen = folder(u"Chosen"_s);
    // The error text contains a path on purpose; the last check of this part makes sure that it
    // does not reach the log.
    m_bookmarks.failCreation(chosen, u"/secret/path failed"_s);
    m_dialogs.choose(chosen);

    EXPECT_EQ(pick(), std::nullopt);
    // The held access ends even though the pick then fails. The stored folder and its bookmark
    // stay, which is why beginAccess works again below.
    EXPECT_FALSE(m_manager->accessedURL());
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.unbalancedStops(), 0);
    EXPECT_EQ(m_registry->snapshot().outputFolder, m_previous);
    EXPECT_EQ(m_manager->revision(), revision + 1) << "only the ended access counts";
    const QStringList errors = m_log.messages(u"OutputPathManager"_s).filter(u"[folder-pick] bookmark save failed"_s);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(u"[folder-pick] bookmark save failed path_label=Chosen error="_s));
    EXPECT_FALSE(errors.first().contains(u"/secret/path"_s));

    // With access held, a successful pick ends it too (revision +2 in all) and starts nothing.
    ASSERT_TRUE(m_manager->beginAccess());
    const qint64 before = m_manager->revision();
    const QString other = folder(u"Other"_s);
    m_dialogs.choose(other);
    EXPECT_EQ(pick(), other);
    // One step for the access that ended and one for the stored folder.
    EXPECT_EQ(m_manager->revision(), before + 2);
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
}

TEST_F(FolderPicker, AManagerGoneWhileThePanelIsOpenGetsNothing)
{
    m_dialogs.choose(folder(u"Chosen"_s));
    // The test owns the task, so it can finish after the manager is gone. Registry and dialogs
    // stay alive, and the chosen folder is an ordinary one, so the none comes from the missing
    // manager and not from a refusal.
    auto picking = m_manager->pickFolder();
    m_manager.reset();
    EXPECT_EQ(cvl::test::runTask(std::move(picking)), std::nullopt);
    EXPECT_EQ(m_registry->snapshot().outputFolder, m_previous);
}

} // namespace
} // namespace folders_test
