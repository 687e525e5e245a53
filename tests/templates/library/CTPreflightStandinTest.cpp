// The template preflight against the stand-in engine's POST /ct/preflight, served in-process, with
// the production seam over the typed engine client and a template chosen through the manager.

#include "TemplateTestSupport.h"

#include "services/DialogService.h"
#include "templates/CTPreflightCache.h"
#include "templates/TemplateBookmarkManager.h"

#include "common/TestSupport.h"
#include "engine-standin/api/EngineStandinApi.h"
#include "engine/client/EngineTestServer.h"
#include "engine/client/FakeEngineAccess.h"
#include "engine/client/TypedEngineClient.h"
#include "platform/linux/LinuxBookmarkBackend.h"
#include "support/settings/UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::test::spinUntil;

// Follows one template from the folder choice to the HTTP body and back: the manager's selection
// makes the attached cache prewarm the Live set, the client posts it, and the parsed answer ends
// up in the cache's entry. The second half repeats the request without credentials.
TEST(CTPreflightStandin, ChosenTemplateIsWarmedThroughTheEngineClient)
{
    QTemporaryDir dataDir;
    QTemporaryDir templates;
    ASSERT_TRUE(dataDir.isValid() && templates.isValid());
    const QString project = templates.filePath(u"Sunday"_s);
    cvl::test::writeFile(project + u"/Sunday Template.als"_s);

    cvl::test::EngineTestServer server;
    auto context = std::make_shared<cvl::standin::EngineStandinContext>();
    context->executableDir = dataDir.path().toStdString();
    // Routes are registered before the server starts, and the client is built after that, when the
    // port can be read.
    cvl::standin::registerEngineApi(server.server(), context);
    server.start();
    auto access = std::make_shared<cvl::test::FakeEngineAccess>();
    access->stored = cvl::test::FakeEngineAccess::session(u"user-token"_s);
    auto client = std::make_shared<TypedEngineClient>(server.port(), access, server.peers());

    cvl::UserDefaults defaults { QString() };
    cvl::LinuxBookmarkBackend bookmarks;
    CancellingDialogService dialogs;
    TemplateBookmarkManager manager(defaults, bookmarks, dialogs);
    std::optional<QString> accessToken = u"user-token"_s;
    // No engine-ready step is passed, since the server is already running. The token provider
    // comes from the manager, which therefore has to exist before the cache.
    CTPreflightCache cache(
        CTPreflightRequesting::forEngineClient(client), [&] { return accessToken; }, nullptr,
        manager.sandboxTokenProvider());
    // Attached before the folder is chosen, so that the choice itself starts the prewarm.
    manager.attachPreflightCache(&cache);

    (void)cvl::test::runTask(manager.selectTemplateFolder(QUrl::fromLocalFile(project)));
    const QString als = *manager.selection().templateALSPath;
    // A path without an entry counts as unsettled too, so this can be used again after the entry
    // has been removed.
    const auto settled = [&] {
        const auto found = cache.entries().constFind(als);
        return found != cache.entries().constEnd() && !found->isWarming();
    };
    ASSERT_TRUE(spinUntil(settled));
    // Copied out of the cache, so the response pointer below does not depend on the cache's own
    // entry.
    const auto warm = cache.entries().value(als, CTPreflightCache::CacheState::warming());
    const CTPreflightResponse* response = warm.response();
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->templateID, u"Sunday Template"_s);
    EXPECT_EQ(response->alsPath, als);
    ASSERT_EQ(response->questions.size(), 1u);
    EXPECT_TRUE(response->questions.front().allowsRole(u"stem_lane"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().path, "/ct/preflight");
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(requests.front().body)).object();
    EXPECT_EQ(body.value(u"token"_s).toString(), u"user-token"_s);
    EXPECT_EQ(body.value(u"template_id"_s).toString(), u"Sunday Template"_s);
    EXPECT_EQ(body.value(u"als_path"_s).toString(), als);
    EXPECT_FALSE(body.value(u"selected_als_sandbox_token"_s).toString().isEmpty());
    EXPECT_FALSE(manager.accessedALSURL().has_value()) << "the token's scopes are closed again";

    // Signed out: the engine refuses without a bearer, and the failure keeps the sign-in code.
    cache.invalidate(als);
    // Both have to go: one token travels in the body, the other belongs to the session the client
    // uses. The invalidation above is needed as well, because a warm, unchanged file would not be
    // asked about again.
    accessToken.reset();
    access->stored.reset();
    cache.prewarm(u"Sunday Template"_s, als);
    ASSERT_TRUE(spinUntil(settled));
    const auto failed = cache.entries().value(als, CTPreflightCache::CacheState::warming());
    const auto* failure = failed.failure();
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->code, u"ct_preflight_auth_required"_s);
}
