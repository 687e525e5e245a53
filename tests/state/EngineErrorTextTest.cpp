/*
 * Checks that engine failures, the health line and the app menu come out in the interface
 * language. The fixture installs a Spanish LocalizationManager as the shared one, and isSpanish
 * then tests whether a text could have been made from an entry of the Spanish table. Typed errors
 * are passed as exception pointers, the way engineErrorUserText takes them, while structured
 * payloads also go straight to engineFailureUserText.
 */
#include "state/EngineErrorText.h"

#include "engine/client/EngineTransportError.h"
#include "engine/client/EngineTransportFailure.h"
#include "engine/host/EngineProcessError.h"
#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "support/settings/UserDefaults.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

using Lifecycle = EngineStatus::EngineLifecycleState;
using Health = EngineHealthCheckResult::State;

// The app switched to Spanish, as the settings screen does it.
class SpanishInterface : public ::testing::Test {
protected:
    // The language is stored before the manager is built from the same defaults, and the manager
    // becomes the shared one last, so L10n lookups in the test body already find Spanish. The
    // callback returns an empty list, so it brings in nothing from the test machine.
    void SetUp() override
    {
        defaults.setString(LocalizationManager::languageDefaultsKey(), u"es"_s);
        spanish = std::make_unique<LocalizationManager>(
            defaults, [] { return QStringList(); }, LocalizationManager::bundledTables());
        LocalizationManager::setShared(spanish.get());
    }
    // The shared pointer is cleared while the manager still exists; the fixture destroys it right
    // after this and would leave the pointer dangling.
    void TearDown() override { LocalizationManager::setShared(nullptr); }

    // Whether `text` is a text of the Spanish table (its placeholders filled with anything) that
    // the English table does not also have: a text from an English-only source fails.
    static ::testing::AssertionResult isSpanish(const QString& text)
    {
        const auto& tables = LocalizationManager::bundledTables();
        // Matches forms such as %@, %d, %lld, %.1f and %1$@. A double percent sign is not matched
        // and stays literal text.
        static const QRegularExpression placeholder(uR"(%(?:\d+\$)?(?:\.\d+)?l{0,2}[@diuf])"_s);
        // Turns a table entry into a pattern for the finished text. An entry "Port %d busy"
        // becomes the literal "Port ", then .* for the number, then the literal " busy".
        const auto matches = [&text](const QString& entry) {
            // An entry that is little more than placeholders ("%@", "%1$@ · %2$@") says nothing.
            if (QString(entry).remove(placeholder).count(QRegularExpression(u"\\p{L}"_s)) < 3) {
                // Without this, "%@" would become .* and match any text. As the English table is
                // tried first, each check would then fail.
                return false;
            }
            QString pattern;
            qsizetype from = 0;
            for (auto it = placeholder.globalMatch(entry); it.hasNext();) {
                const auto match = it.next();
                // The literal parts are escaped because dots, brackets and question marks in a
                // sentence would otherwise act as pattern syntax.
                pattern += QRegularExpression::escape(entry.mid(from, match.capturedStart() - from)) + u".*"_s;
                from = match.capturedEnd();
            }
            // Adds what follows the last placeholder, or the whole entry when it has none.
            pattern += QRegularExpression::escape(entry.mid(from));
            // Anchored at both ends, so a Spanish phrase inside a longer foreign text does not
            // count.
            return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
        };
        const auto english = tables.value(u"en"_s);
        for (auto it = english.begin(); it != english.end(); ++it) {
            if (matches(it.value())) {
                return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" is the English text of "
                                                     << it.key().toStdString();
            }
        }
        // Any entry will do, so this proves the language and not that the right message was
        // chosen. Where the exact wording matters, a test compares it directly.
        const auto table = tables.value(u"es"_s);
        for (auto it = table.begin(); it != table.end(); ++it) {
            if (matches(it.value())) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" is no text of es.json";
    }

    cvl::UserDefaults defaults { QString() };
    // Built from the defaults and declared after them, so it is destroyed before they are.
    std::unique_ptr<LocalizationManager> spanish;
};

TEST_F(SpanishInterface, NetworkAndProcessFailuresAreWordedInSpanish)
{
    const QNetworkReply::NetworkError networkErrors[] = { QNetworkReply::ConnectionRefusedError,
        QNetworkReply::RemoteHostClosedError, QNetworkReply::HostNotFoundError, QNetworkReply::TimeoutError,
        QNetworkReply::OperationCanceledError, QNetworkReply::TemporaryNetworkFailureError,
        QNetworkReply::SslHandshakeFailedError, QNetworkReply::ProtocolFailure };
    for (const auto networkError : networkErrors) {
        // The English detail plays the part of the network layer's own message; passing it through
        // unchanged would not count as Spanish.
        const auto error = EngineTransportError::fromNetworkError(networkError, u"Connection refused"_s, false);
        EXPECT_TRUE(isSpanish(engineErrorUserText(std::make_exception_ptr(error)))) << int(networkError);
    }
    // The loop above covers a cancelled operation with false as the last argument; this is the
    // same error with true.
    EXPECT_TRUE(isSpanish(engineErrorUserText(std::make_exception_ptr(
        EngineTransportError::fromNetworkError(QNetworkReply::OperationCanceledError, QString(), true)))));
    // Here the transport error is the cause inside another failure, so the text has to be found
    // for a nested error too.
    EXPECT_TRUE(isSpanish(engineErrorUserText(std::make_exception_ptr(
        EngineTransportFailure::localHelperConnectionLost(std::make_exception_ptr(EngineTransportError::fromNetworkError(
            QNetworkReply::RemoteHostClosedError, QString(), false)))))));

    // Several of these carry English details. They may appear where the Spanish sentence has a
    // placeholder, since isSpanish accepts anything there.
    const EngineProcessError processErrors[] = { EngineProcessError::launchFailed(u"No such file"_s),
        EngineProcessError::startupTimedOut(45.9), EngineProcessError::exitedDuringStartup(3),
        EngineProcessError::launchOverrideNotAllowed(u"Python interpreter"_s),
        EngineProcessError::helperSignatureInvalid(u"digest mismatch"_s), EngineProcessError::missingEntryPoint() };
    for (const auto& error : processErrors) {
        EXPECT_TRUE(isSpanish(engineErrorUserText(std::make_exception_ptr(error)))) << error.what();
    }

    // The messages are English on purpose: a Spanish result shows that the text was chosen by the
    // error code and not copied from the payload.
    const EngineStructuredErrorPayload hostFailures[] = {
        EngineStructuredErrorPayload::make(u"engine_terminated"_s, u"Engine terminated unexpectedly."_s),
        EngineStructuredErrorPayload::make(u"engine_port_in_use"_s, u"Another program is using port 8765."_s,
            std::nullopt, { { u"port"_s, u"8765"_s } }),
        EngineStructuredErrorPayload::make(u"engine_startup_port_in_use"_s, u"Port busy."_s),
        EngineStructuredErrorPayload::make(u"engine_startup_failed"_s, u"Engine launch failed: nope"_s),
        EngineStructuredErrorPayload::make(u"engine_restart_failed"_s, u"Engine startup timed out after 45 seconds."_s),
        EngineStructuredErrorPayload::make(u"engine_helper_missing"_s, u"No bundled engine."_s),
        EngineStructuredErrorPayload::make(u"engine_helper_signature_invalid"_s, u"Bad seal."_s),
    };
    for (const auto& failure : hostFailures) {
        EXPECT_TRUE(isSpanish(engineFailureUserText(failure))) << failure.code.toStdString();
        // The same payload thrown as an exception must be worded in Spanish as well, so both entry
        // points are tried.
        EXPECT_TRUE(isSpanish(engineErrorUserText(std::make_exception_ptr(failure)))) << failure.code.toStdString();
    }
    // Index 1 is the port-in-use payload, so keep the array order. The port is given as the string
    // "8765" in the details and must end up as the number in the sentence.
    EXPECT_EQ(engineFailureUserText(hostFailures[1]), L10n::format(u"engine.error.port_in_use"_s, 8765));

    // A failure the engine described itself keeps the engine's words.
    EXPECT_EQ(engineFailureUserText(EngineStructuredErrorPayload::make(u"pco_unavailable"_s, u"PCO is down."_s)),
        u"PCO is down."_s);
}

TEST_F(SpanishInterface, TheHealthLineIsWordedInSpanishInEveryState)
{
    const Lifecycle lifecycles[]
        = { Lifecycle::idle, Lifecycle::starting, Lifecycle::ready, Lifecycle::running, Lifecycle::completed,
              Lifecycle::failed };
    const Health states[] = { Health::unknown, Health::checking, Health::healthy, Health::unhealthy };
    for (const Lifecycle lifecycle : lifecycles) {
        for (const Health status : states) {
            // Together the loops give 6 lifecycles, 4 health states and 2 timings, so 48 lines,
            // including pairs that seem unlikely, such as a failed engine with a healthy check.
            for (const std::optional<double> elapsed : { std::optional<double>(), std::optional<double>(20.4) }) {
                // The message is an English sentence, so a health line that merely repeated it
                // would be caught.
                const EngineHealthState health { status, u"Healthy on 127.0.0.1:8765 in 20 ms."_s, std::nullopt,
                    elapsed };
                const QString line = engineHealthLine(lifecycle, health, 8765);
                EXPECT_TRUE(isSpanish(line)) << int(lifecycle) << " " << int(status);
                // Either sign of trouble is enough: a healthy check must not cover up a failed
                // lifecycle, nor a running lifecycle an unhealthy check.
                if (lifecycle == Lifecycle::failed || status == Health::unhealthy) {
                    EXPECT_FALSE(line.startsWith(u"Funciona bien"_s))
                        << "a failed engine never reads as healthy: " << line.toStdString();
                }
            }
        }
    }
}

TEST_F(SpanishInterface, TheAppMenuIsWordedInSpanish)
{
    // The keys are listed by hand, so a new menu command is not covered until its key is added
    // here.
    for (const char* key : { "app.command.check_updates", "app.command.playback_readiness",
             "app.command.set_builder", "app.command.quit" }) {
        EXPECT_TRUE(isSpanish(L10n::string(QString::fromLatin1(key)))) << key;
    }
}

} // namespace
