/*
 * Exercises the stems folder picker that wraps an inner manager and adds analytics. A pick runs
 * through scripted dialogs into the registry, and only a stored folder leads to an event. Access
 * and sandbox tokens are handled by the inner manager, whose change signals the wrapper passes on.
 * Folder work finishes later than the call that starts it, so tests settle it before they rely on
 * its result.
 */
#include "FolderTestSupport.h"

#include "services/StemsPathManager.h"
#include "analytics/AnalyticsClient.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"

#include <QSignalSpy>

using namespace Qt::Literals::StringLiterals;

namespace folders_test {
namespace {

// Keeps captured events in call order and ignores the other calls, so a test can check both that
// an event was sent and that none was.
class RecordingAnalyticsClient final : public AnalyticsClient {
public:
    void setup(const Configuration&) override {}
    void capture(const QString& event, const QVariantMap& properties) override { events.append({ event, properties }); }
    void identify(const QString&, const QVariantMap&) override {}
    void reset() override {}

    QList<QPair<QString, QVariantMap>> events;
};

class StemsPathManagerTest : public FolderFixture {
protected:
    void SetUp() override
    {
        FolderFixture::SetUp();
        m_registry = loadRegistry();
        // The registry has to be loaded first, since the manager is constructed with a reference
        // to it. Settling afterwards finishes outstanding folder work before the test body begins.
        m_stems = std::make_unique<StemsPathManager>(
            *m_registry, AnalyticsRecorder(m_analytics, m_analyticsDefaults), m_dialogs);
        settleFolderWork();
    }

    void TearDown() override
    {
        // The manager goes before the base fixture tears down, the reverse of the order in SetUp.
        m_stems.reset();
        FolderFixture::TearDown();
    }

    // pickFolder returns a task, and runTask drives it to its end so the tests can stay
    // synchronous. An empty result means that no folder was stored.
    std::optional<QString> pick() { return cvl::test::runTask(m_stems->pickFolder()); }

    RecordingAnalyticsClient m_analytics;
    // The analytics switch: missing, so on.
    cvl::UserDefaults m_analyticsDefaults { QString() };
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<StemsPathManager> m_stems;
};

TEST_F(StemsPathManagerTest, APickedRootIsStoredAndReportedWithItsLocationClass)
{
    const QString home = cvl::PlatformPaths::homeDirectory();
    QDir().mkpath(home + u"/Desktop/Set Stems"_s);
    QDir().mkpath(home + u"/Documents/Stems"_s);
    struct Case {
        QString path;
        QString locationType;
    };
    // The location class follows from where the path lies under the home directory, and a fixture
    // folder outside Desktop and Documents becomes "unknown". The property map is compared whole,
    // so the event may carry the class but not the path itself.
    const Case cases[] = {
        { home + u"/Desktop/Set Stems"_s, u"desktop"_s },
        { home + u"/Documents/Stems"_s, u"documents"_s },
        { folder(u"Stems"_s), u"unknown"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        m_analytics.events.clear();
        m_dialogs.choose(c.path);
        EXPECT_EQ(pick(), c.path);
        EXPECT_EQ(m_registry->snapshot().stemsFolder, c.path);
        // Fatal, because first() on an empty list is not allowed.
        ASSERT_EQ(m_analytics.events.size(), 1);
        EXPECT_EQ(m_analytics.events.first().first, u"stems_root_selected"_s);
        EXPECT_EQ(m_analytics.events.first().second,
                  (QVariantMap { { u"output_location_type"_s, c.locationType } }));
    }
}

TEST_F(StemsPathManagerTest, NothingIsReportedWhenNothingWasStored)
{
    m_dialogs.cancelPanel();
    EXPECT_EQ(pick(), std::nullopt);
    // Choosing a folder is not yet enough: here the pick of "/" is followed by a scripted button
    // press and ends with nothing stored, so it gives the same empty result as a cancelled panel.
    m_dialogs.choose(u"/"_s).press(1);
    EXPECT_EQ(pick(), std::nullopt);
    EXPECT_TRUE(m_analytics.events.isEmpty());
    EXPECT_FALSE(m_registry->snapshot().stemsFolder);

    // The inner picker itself reports nothing either.
    m_dialogs.choose(folder(u"Stems"_s));
    // This pick succeeds and returns a folder, yet sends no event. Reporting therefore belongs to
    // the wrapper's pickFolder, and code that calls the inner one goes unreported.
    EXPECT_TRUE(cvl::test::runTask(m_stems->inner()->pickFolder()));
    EXPECT_TRUE(m_analytics.events.isEmpty());
}

TEST_F(StemsPathManagerTest, AccessAndTokensLiveInTheInnerManagerAndChangesAreForwarded)
{
    const QString stems = folder(u"Stems"_s);
    // Set directly in the registry, so no dialog has to be scripted.
    m_registry->setFolder(QUrl::fromLocalFile(stems), std::nullopt, FolderKey::stemsFolder);
    QSignalSpy changes(m_stems.get(), &StemsPathManager::changed);
    FolderAccessTokens folderTokens;
    // Calls go through the interface, while inner() is used beside it to show that both see the
    // same access.
    OutputPathAccessing& accessing = *m_stems;

    // A token can be read only while access is open; before that the call yields nothing and
    // leaves folderTokens empty.
    EXPECT_EQ(accessing.readSandboxToken(folderTokens), std::nullopt);
    EXPECT_TRUE(folderTokens.issuedTokens().isEmpty());

    EXPECT_EQ(accessing.beginAccess(), stems);
    EXPECT_EQ(m_stems->inner()->accessedURL(), QUrl::fromLocalFile(stems));
    EXPECT_GE(changes.size(), 1);
    EXPECT_TRUE(accessing.readSandboxToken(folderTokens));
    EXPECT_EQ(folderTokens.issuedTokens().keys(), QStringList { stems });

    changes.clear();
    // Ended on the inner manager, so the signals counted on the wrapper can only have been
    // forwarded.
    m_stems->inner()->endAccess(true);
    EXPECT_FALSE(m_stems->inner()->accessedURL());
    // The refresh lands only once the pending work has run, and without this the second signal
    // would not be counted. The path is still the chosen folder afterwards, as ending access does
    // not clear the choice.
    settleFolderWork();
    EXPECT_EQ(accessing.effectivePath(), stems);
    EXPECT_GE(changes.size(), 2) << "the end and the landed refresh";
    EXPECT_EQ(m_bookmarks.totalActive(), 0);
    EXPECT_EQ(m_bookmarks.totalStops(), m_bookmarks.totalStarts());
}

} // namespace
} // namespace folders_test
