/*
 * Exercises the folder and file pickers, which ask a scripted dialog service for a path, start the
 * security scope of the chosen path and, given a key, store its bookmark in the defaults. The
 * tests queue the dialog's answers first, then pick, and afterwards look at the returned path, the
 * defaults, the scope counts and the panel requests the service recorded. The record of started
 * scopes is reached through a free function and not through the stores, and it decides whether a
 * later pick starts a scope again.
 */
#include "FolderTestSupport.h"
#include "services/LocalizationManager.h"

#include "services/L10n.h"
#include "services/SecurityScopedPickers.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

class SecurityScopedPickersTest : public FolderFixture {
protected:
    void SetUp() override
    {
        FolderFixture::SetUp();
        // The process-wide language manager keeps the store it was made with: made under this
        // override, it would keep this test's store after the test has ended.
        (void)LocalizationManager::shared();
    }

    std::optional<QString> pickFolder(std::optional<QString> start, std::optional<QString> key)
    {
        return cvl::test::runTask(pickSecurityScopedFolder(stores(), m_dialogs, std::move(start), std::move(key)));
    }

    std::optional<QString> pickFile(QStringList extensions, std::optional<QString> start, std::optional<QString> key)
    {
        return cvl::test::runTask(
            pickSecurityScopedFile(stores(), m_dialogs, std::move(extensions), std::move(start), std::move(key)));
    }

    // The test's own defaults and scripted backend: a picker that went back to the process's
    // stores would leave both untouched.
    SecurityScopedPickerStores stores() { return { m_defaults, m_bookmarks }; }

    cvl::UserDefaults m_defaults { QString() };
    const QString m_key = u"corvalune.playback.stems.bookmark"_s;
};

TEST_F(SecurityScopedPickersTest, PickingTheSameFolderTwiceStartsItsScopeOnce)
{
    const QString stems = folder(u"Stems"_s);
    m_dialogs.choose(stems).choose(stems);
    EXPECT_EQ(pickFolder(std::nullopt, m_key), stems);
    const QByteArray first = *m_defaults.bytesValue(m_key);
    // Removed so that the second pick has to write the bookmark anew; otherwise the value left by
    // the first pick would pass the check.
    m_defaults.remove(m_key);
    EXPECT_EQ(pickFolder(std::nullopt, m_key), stems);
    EXPECT_EQ(m_defaults.bytesValue(m_key), first) << "the second pick writes the bookmark again";
    // The path was already recorded as started, so the second pick writes the bookmark but starts
    // no second scope.
    EXPECT_EQ(m_bookmarks.startCount(stems), 1);
    EXPECT_TRUE(startedSecurityScopedPaths().contains(stems));

    const OpenPanelRequest& panel = m_dialogs.panels().first();
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_FALSE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canCreateDirectories);
    EXPECT_EQ(panel.prompt, u"Choose"_s);
    EXPECT_TRUE(panel.message.isEmpty());
    EXPECT_FALSE(panel.directory);
}

TEST_F(SecurityScopedPickersTest, WithoutAKeyNothingIsStoredAndARefusedScopeIsTriedAgain)
{
    const QString stems = folder(u"Refused"_s);
    m_bookmarks.refuseAccess(stems);
    // The answers are used up in order, one per pick: two choices, then a cancelled panel for the
    // pick that has a key.
    m_dialogs.choose(stems).choose(stems).cancelPanel();
    // A refused scope does not fail the pick: the path is still returned. It is left out of the
    // started paths, which is what lets the next pick try again.
    EXPECT_EQ(pickFolder(u""_s, std::nullopt), stems);
    EXPECT_TRUE(m_defaults.keys().isEmpty());
    EXPECT_FALSE(startedSecurityScopedPaths().contains(stems));

    m_bookmarks.refuseAccess(stems, false);
    EXPECT_EQ(pickFolder(u""_s, std::nullopt), stems);
    EXPECT_TRUE(startedSecurityScopedPaths().contains(stems));
    // Cancelling gives no path, and the key stays unwritten although one was passed.
    EXPECT_EQ(pickFolder(u""_s, m_key), std::nullopt);
    EXPECT_FALSE(m_defaults.contains(m_key));

    m_bookmarks.failAllCreations();
    const QString other = folder(u"Other"_s);
    m_dialogs.choose(other);
    EXPECT_EQ(pickFolder(std::nullopt, m_key), other) << "a bookmark that cannot be made is silent";
    EXPECT_FALSE(m_defaults.contains(m_key));
}

TEST_F(SecurityScopedPickersTest, StartingFoldersAndFileTypes)
{
    const QString home = cvl::PlatformPaths::homeDirectory();
    const QString manifest = folder(u"Set"_s) + u"/manifest.json"_s;
    const QString pick = folder(u"Pick"_s);
    // One answer for each of the four picks below; what matters here is the request each panel
    // receives, not the path returned.
    m_dialogs.choose(pick).choose(pick).choose(pick).choose(pick);

    pickFolder(u"~/Music"_s, std::nullopt);
    // The folder Set exists but manifest.json was never created, so the panel's directory comes
    // from the path text and does not need the file.
    pickFile({ u"json"_s }, manifest, std::nullopt);
    pickFile({}, m_root + u"/Set/"_s, std::nullopt);
    pickFile({ u"json"_s, u""_s }, u"~"_s, std::nullopt);

    // Asserted, since the indexed reads below need all four requests.
    ASSERT_EQ(m_dialogs.panels().size(), 4);
    // A folder pick opens in the starting folder itself, with the tilde expanded to the home
    // directory. A file pick opens in the parent of its starting path.
    EXPECT_EQ(m_dialogs.panels().at(0).directory, home + u"/Music"_s);
    const OpenPanelRequest& file = m_dialogs.panels().at(1);
    EXPECT_EQ(file.directory, m_root + u"/Set"_s);
    EXPECT_EQ(file.allowedFileExtensions, QStringList { u"json"_s });
    EXPECT_TRUE(file.canChooseFiles);
    EXPECT_FALSE(file.canChooseDirectories);
    EXPECT_FALSE(file.canCreateDirectories);
    EXPECT_EQ(m_dialogs.panels().at(2).directory, m_root) << "a folder path opens in its parent";
    EXPECT_TRUE(m_dialogs.panels().at(2).allowedFileExtensions.isEmpty());
    // The same parent rule after the tilde is expanded: with a home of /home/user the panel would
    // open in /home.
    EXPECT_EQ(m_dialogs.panels().at(3).directory, QFileInfo(home).path());
    EXPECT_EQ(m_dialogs.panels().at(3).allowedFileExtensions, QStringList { u"json"_s });
}

} // namespace
} // namespace folders_test
