/*
 * Checks how engine errors about Planning Center turn into a PlanningCenterFailure with a kind, a
 * way on for the user, and a title and body in the chosen language. A table pairs each code and
 * status with the expected result, and engineError builds the payload for it. The wording comes
 * through the shared LocalizationManager, so each test calls useLanguage before it asks for a
 * failure. The last test follows a refusal that is kept in the user defaults.
 */
#include "state/PlanningCenterFailure.h"

#include "engine/client/TypedEngineClientError.h"
#include "services/LocalizationManager.h"
#include "state/CorvaluneAppState.h"
#include "state/FriendlyMessage.h"
#include "support/settings/UserDefaults.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

using Kind = PlanningCenterFailure::Kind;
using WayOn = PlanningCenterFailure::WayOn;

// The status travels as text among the details, 429 as "429". Zero stands for no status, and the
// detail is then left out altogether.
EngineStructuredErrorPayload engineError(const QString& code, int planningCenterStatus = 0)
{
    std::map<QString, QString> details;
    if (planningCenterStatus != 0) {
        details.emplace(u"pco_status"_s, QString::number(planningCenterStatus));
    }
    // The engine's own English message, which must not be what the user reads.
    return EngineStructuredErrorPayload::make(code, u"Planning Center said no."_s, std::nullopt, std::move(details));
}

// Code and status together lead to the kind, the way on and the title; the status matters where
// one code covers several kinds.
struct Case {
    const char* name;
    QString code;
    int status;
    Kind kind;
    WayOn wayOn;
    QString english;
    QString spanish;
};

// pco_request_failed is the code that needs its status: 429 gives rateLimited, 404 gives notFound,
// and 500 or no status gives requestFailed. The last two rows therefore share one kind and one
// wording.
const QList<Case> cases = {
    { "401", u"pco_credentials_rejected"_s, 401, Kind::credentialsRejected, WayOn::reconnect,
        u"Planning Center didn’t accept this key"_s, u"Planning Center no aceptó esta clave"_s },
    { "403", u"pco_access_denied"_s, 403, Kind::accessDenied, WayOn::reconnect,
        u"This Planning Center account can’t use Services"_s,
        u"Esta cuenta de Planning Center no puede usar Services"_s },
    { "unreachable", u"pco_connection_failed"_s, 0, Kind::connectionFailed, WayOn::tryAgain,
        u"Couldn’t reach Planning Center"_s, u"No se pudo conectar con Planning Center"_s },
    { "stall", u"pco_request_timeout"_s, 0, Kind::timedOut, WayOn::tryAgain,
        u"Planning Center didn’t answer in time"_s, u"Planning Center no respondió a tiempo"_s },
    { "429", u"pco_request_failed"_s, 429, Kind::rateLimited, WayOn::tryAgain,
        u"Planning Center is limiting requests"_s, u"Planning Center está limitando las solicitudes"_s },
    { "404", u"pco_request_failed"_s, 404, Kind::notFound, WayOn::none, u"Planning Center can’t find this plan"_s,
        u"Planning Center no encuentra este plan"_s },
    { "500", u"pco_request_failed"_s, 500, Kind::requestFailed, WayOn::tryAgain,
        u"Planning Center couldn’t answer"_s, u"Planning Center no pudo responder"_s },
    { "unreadable answer", u"pco_request_failed"_s, 0, Kind::requestFailed, WayOn::tryAgain,
        u"Planning Center couldn’t answer"_s, u"Planning Center no pudo responder"_s },
};

class PlanningCenterFailureTest : public ::testing::Test {
protected:
    // The shared pointer refers to a manager this fixture owns, so it is cleared before the
    // members are destroyed and cannot dangle into the next test.
    void TearDown() override { LocalizationManager::setShared(nullptr); }

    void useLanguage(const QString& language)
    {
        // The language is stored before the manager is built from the same defaults.
        defaults.setString(LocalizationManager::languageDefaultsKey(), language);
        // On a second call this assignment destroys the earlier manager while the shared pointer
        // still refers to it, so setShared has to follow before any text is looked up.
        localization = std::make_unique<LocalizationManager>(
            defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(localization.get());
    }

    // Declared ahead of the manager built on it, so it is destroyed after the manager.
    cvl::UserDefaults defaults { QString() };
    std::unique_ptr<LocalizationManager> localization;
};

// Each code of the engine is named by its own words in both languages, the same in the plans
// screen, the setup sheet and a build's result, and never as the user's own sign-in.
TEST_F(PlanningCenterFailureTest, EachCodeHasItsOwnWordsInBothLanguages)
{
    for (const QString& language : { u"en"_s, u"es"_s }) {
        useLanguage(language);
        QStringList bodies;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + language.toStdString());
            const auto failure = PlanningCenterFailure::from(engineError(c.code, c.status));
            // ASSERT, because the lines below read through the optional.
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind, c.kind);
            EXPECT_EQ(failure->wayOn, c.wayOn);
            EXPECT_EQ(failure->title, language == u"en"_s ? c.english : c.spanish);
            EXPECT_FALSE(failure->body.isEmpty());
            EXPECT_FALSE(failure->body.contains(u"sign-in"_s) || failure->body.contains(u"sesión"_s));
            // Each body is counted once: the eight rows hold two of kind requestFailed, which
            // leaves seven different bodies per language.
            if (!bodies.contains(failure->body)) {
                bodies.append(failure->body);
            }
            // A build's result card reads the same words.
            const FriendlyMessage message = FriendlyMessage::fromEngineError(engineError(c.code, c.status));
            EXPECT_EQ(message.title, failure->title);
            EXPECT_EQ(message.body, failure->body);
        }
        // Seven kinds, seven bodies.
        EXPECT_EQ(bodies.size(), 7);
    }
}

TEST_F(PlanningCenterFailureTest, OnlyPlanningCenterCodesAndStructuredRequestFailuresAreNamed)
{
    useLanguage(u"en"_s);
    // An engine code that is not about Planning Center gives no failure, and neither does a null
    // exception pointer.
    EXPECT_FALSE(PlanningCenterFailure::from(engineError(u"plan_has_no_songs"_s)).has_value());
    EXPECT_FALSE(PlanningCenterFailure::from(std::exception_ptr()).has_value());
    // A bare 401 carries no engine payload, so nothing ties it to Planning Center and it must not
    // be read as rejected credentials.
    EXPECT_FALSE(PlanningCenterFailure::from(
        std::make_exception_ptr(TypedEngineClientError::unexpectedStatus(401, u"Unauthorized"_s)))
            .has_value());
    // The code is matched in capitals too. The 503 is the status of the engine's own answer; the
    // 429 inside the payload is what makes this rateLimited.
    const auto thrown = PlanningCenterFailure::from(std::make_exception_ptr(
        TypedEngineClientError::structuredFailure(503, engineError(u"PCO_REQUEST_FAILED"_s, 429))));
    ASSERT_TRUE(thrown.has_value());
    EXPECT_EQ(thrown->kind, Kind::rateLimited);
}

// The setup opened for new credentials, now or after a restart, names the refusal it was opened for.
TEST_F(PlanningCenterFailureTest, TheRefusalIsKeptWhileTheCredentialsStandRejected)
{
    useLanguage(u"en"_s);
    EXPECT_FALSE(PlanningCenterFailure::storedRefusal(defaults).has_value());
    // With the flag set and no refusal remembered yet, the stored refusal falls back to
    // credentialsRejected.
    defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, true);
    EXPECT_EQ(PlanningCenterFailure::storedRefusal(defaults)->kind, Kind::credentialsRejected);
    PlanningCenterFailure::rememberRefusal(defaults, *PlanningCenterFailure::from(engineError(u"pco_access_denied"_s)));
    EXPECT_EQ(PlanningCenterFailure::storedRefusal(defaults)->kind, Kind::accessDenied);
    // A failure that needs no new credentials is no refusal.
    PlanningCenterFailure::rememberRefusal(
        defaults, *PlanningCenterFailure::from(engineError(u"pco_request_failed"_s, 429)));
    // The rate limit did not overwrite the remembered refusal, which is still accessDenied.
    EXPECT_EQ(PlanningCenterFailure::storedRefusal(defaults)->kind, Kind::accessDenied);
    // The flag decides whether there is a refusal at all: once it is false nothing is reported,
    // although accessDenied was remembered earlier.
    defaults.setBool(SetupProgress::kPCOCredentialsRejectedKey, false);
    EXPECT_FALSE(PlanningCenterFailure::storedRefusal(defaults).has_value());
}

} // namespace
