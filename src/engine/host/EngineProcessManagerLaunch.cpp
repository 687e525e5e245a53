// Starting the helper as a child process: its command line, working directory, an environment
// built from scratch, the signature check just before the start, and the wiring of its pipes
// and its end to the manager.

#include "engine/host/EngineProcessManager.h"

#include "engine/host/EngineHelperSignatureCheck.h"
#include "engine/host/EngineLaunchTargetResolver.h"
#include "engine/host/EngineOutputPipes.h"

#include "platform/linux/PosixProcess.h"

#include "services/ConfigLookup.h"

#include "support/async/CancellationError.h"
#include "support/async/PostTask.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <array>
#include <cstring>
#include <system_error>

#include <unistd.h>

using namespace Qt::StringLiterals;
using cvl::PosixProcess;

namespace {

// Variables are passed on by name only: one that is neither here nor set further down in
// launchEnvironment() never reaches the helper. XDG_STATE_HOME, for example, is not forwarded;
// only the folder worked out from it is.
const std::array<QString, 11> kAllowedVariables { u"HOME"_s, u"PATH"_s, u"TMPDIR"_s, u"TEMP"_s, u"TMP"_s, u"USER"_s,
    u"LOGNAME"_s, u"SHELL"_s, u"LANG"_s, u"LC_ALL"_s, u"__CF_USER_TEXT_ENCODING"_s };

struct RuntimeKey {
    QString key;
    // A protected key is taken from the preferences only when the environment sets
    // CORVALUNE_ALLOW_RUNTIME_CONFIG_OVERRIDE to 1. The environment itself may set it either way.
    bool isProtected;
};

// The Planning Center address is protected: the helper sends the user's Planning Center secret
// there, so a value left in the preferences must not redirect it.
const std::array<RuntimeKey, 8> kRuntimeKeys { { { u"CORVALUNE_API_BASE"_s, true }, { u"CORVALUNE_ENV"_s, false },
    { u"CORVALUNE_RELEASE"_s, false }, { u"CORVALUNE_ANALYTICS_API_KEY"_s, false },
    { u"CORVALUNE_ANALYTICS_HOST"_s, false }, { u"CORVALUNE_SUPABASE_URL"_s, true },
    { u"CORVALUNE_SUPABASE_ANON_KEY"_s, true }, { u"CORVALUNE_PLANNING_CENTER_API_BASE"_s, true } } };

// launch() and credentialFingerprint() spell out these same two names, so a key added here must be
// added there too, or its value is neither redacted nor part of the fingerprint.
const std::array<QString, 2> kCredentialKeys { u"PCO_APP_ID"_s, u"PCO_SECRET"_s };

// Tells a missing variable (nullopt) from one that is set but empty; callers that treat both alike
// test for emptiness themselves.
std::optional<QString> lookup(const std::map<QString, QString>& map, const QString& key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::nullopt : std::optional<QString>(it->second);
}

} // namespace

// The prefix comes first because a script path must precede the options meant for the script. With
// prefix { main.py }, listen port 5001 and application pid 4242 the result is: main.py --port 5001
// --parent-pid 4242. The port is the one the helper is started on, which can differ from m_port.
QStringList EngineProcessManager::launchArguments(const QStringList& prefix) const
{
    return prefix
        + QStringList { u"--port"_s, QString::number(m_listenPort), u"--parent-pid"_s, QString::number(::getpid()) };
}

std::map<QString, QString> EngineProcessManager::launchEnvironment(const std::map<QString, QString>& environment,
    cvl::UserDefaults& defaults, std::optional<QMap<QString, QString>> userConfiguration,
    const std::function<QMap<QString, QString>()>& loadUserConfiguration)
{
    std::map<QString, QString> result;
    for (const QString& key : kAllowedVariables) {
        if (auto value = lookup(environment, key); value && !value->isEmpty()) {
            result.emplace(key, *value);
        }
    }
    // Must run before the next loop, which reads the preferences for protected keys as well. A
    // missing variable compares unequal to 1, so by default the protected entries are removed, and
    // removed from the stored preferences, not just skipped for this launch.
    if (lookup(environment, u"CORVALUNE_ALLOW_RUNTIME_CONFIG_OVERRIDE"_s) != u"1"_s) {
        for (const RuntimeKey& runtime : kRuntimeKeys) {
            if (runtime.isProtected && defaults.contains(runtime.key)) {
                defaults.remove(runtime.key);
            }
        }
    }
    // The first non-empty source wins: environment, then preferences, then release configuration.
    // Environment values are passed on unchanged, the other two trimmed, and a key with no value
    // anywhere is left out rather than passed empty.
    for (const RuntimeKey& runtime : kRuntimeKeys) {
        if (auto value = lookup(environment, runtime.key); value && !value->isEmpty()) {
            result.insert_or_assign(runtime.key, *value);
            continue;
        }
        if (!runtime.isProtected) {
            if (auto stored = defaults.stringValue(runtime.key); stored && !stored->trimmed().isEmpty()) {
                result.insert_or_assign(runtime.key, stored->trimmed());
                continue;
            }
        }
        // The configuration lookup (environment, preferences, release configuration) over the
        // given environment, which was consulted above already.
        QString value = defaults.stringValue(runtime.key).value_or(QString()).trimmed();
        if (value.isEmpty()) {
            value = releaseConfigValue(runtime.key).value_or(QString()).trimmed();
        }
        if (!value.isEmpty()) {
            result.insert_or_assign(runtime.key, value);
        }
    }
    // Only nullopt triggers the loader; a map handed in, even an empty one, is used as it is.
    // Without a loader the user configuration counts as empty.
    if (!userConfiguration) {
        userConfiguration = loadUserConfiguration ? loadUserConfiguration() : QMap<QString, QString> {};
    }
    // A blank value counts as missing, so PCO_APP_ID set to spaces in the environment and to " abc
    // " in the user configuration yields "abc".
    for (const QString& key : kCredentialKeys) {
        if (auto value = lookup(environment, key); value && !value->trimmed().isEmpty()) {
            result.insert_or_assign(key, value->trimmed());
        } else if (const QString stored = userConfiguration->value(key).trimmed(); !stored.isEmpty()) {
            result.insert_or_assign(key, stored);
        } else {
            result.erase(key);
        }
    }
    if (const auto folder = helperStateDirectory(environment)) {
        result.insert_or_assign(u"CORVALUNE_ENGINE_STATE_DIR"_s, *folder);
    }
    // Python buffers its output in blocks when it writes to a pipe; unbuffered, log lines arrive
    // as they are printed.
    result.insert_or_assign(u"PYTHONUNBUFFERED"_s, u"1"_s);
    return result;
}

std::optional<QString> EngineProcessManager::helperStateDirectory(const std::map<QString, QString>& environment)
{
    // As the XDG rules read the variables: a relative value counts as not set.
    auto absolute = [&](const QString& key) -> std::optional<QString> {
        const auto value = lookup(environment, key);
        return value && QDir::isAbsolutePath(*value) ? std::optional(QDir::cleanPath(*value)) : std::nullopt;
    };
    // HOME=/home/ann gives /home/ann/.local/state, then the application folder name, then /engine.
    // A relative XDG_STATE_HOME falls through to HOME, and with neither usable the helper gets no
    // state folder variable.
    const QString below = u"/"_s + cvl::PlatformPaths::appFolderName() + u"/engine"_s;
    if (const auto state = absolute(u"XDG_STATE_HOME"_s)) {
        return *state + below;
    }
    if (const auto home = absolute(u"HOME"_s)) {
        return *home + u"/.local/state"_s + below;
    }
    return std::nullopt;
}

QString EngineProcessManager::credentialFingerprint(const std::map<QString, QString>& environment)
{
    // The names and the line break keep the two values apart: "ab" with "c" hashes differently
    // from "a" with "bc". A missing value hashes like an empty one.
    const QString text = u"PCO_APP_ID="_s + lookup(environment, u"PCO_APP_ID"_s).value_or(QString())
        + u"\nPCO_SECRET="_s + lookup(environment, u"PCO_SECRET"_s).value_or(QString());
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<> EngineProcessManager::launch(EngineLaunchTarget target, qint64 epoch)
{
    // The manager can be destroyed while this coroutine is suspended, so each co_await is followed
    // by a check of this pointer before any member is touched.
    QPointer<EngineProcessManager> self(this);
    if (m_process) {
        co_await stopManagedProcess();
        if (!self) {
            throw cvl::CancellationError();
        }
    }
    m_lastTerminationSummary = std::nullopt;

    const bool isScript = target.kind == EngineLaunchTarget::Kind::pythonScript;
    const QString program = target.programPath();
    const QStringList arguments = launchArguments(isScript ? QStringList { target.entryPoint } : QStringList {});
    const QString workingDirectory = QFileInfo(isScript ? target.entryPoint : target.url).path();
    // Passing nullopt makes each launch load the user configuration afresh, so changed credentials
    // take effect with the next helper.
    const std::map<QString, QString> environment
        = launchEnvironment(m_targets->processEnvironment(), m_userDefaults, std::nullopt, m_userConfigLoader);

    // Collected before the process exists, so that redaction already knows these values when the
    // first output line arrives.
    m_launchSecrets.clear();
    for (const auto& [key, value] : environment) {
        if (key == u"PCO_APP_ID"_s || key == u"PCO_SECRET"_s) {
            m_launchSecrets.push_back(value);
        }
    }
    updateKnownSecrets();

    co_await m_signatureCheck->validateIfNeeded(target);
    if (!self) {
        throw cvl::CancellationError();
    }

    std::shared_ptr<PosixProcess> process;
    // Nothing of the new process is stored in the manager yet, so a failed spawn leaves no
    // half-registered helper behind. The system error's text becomes the launch failure's message.
    try {
        process = PosixProcess::spawn({ program, arguments, environment, workingDirectory });
    } catch (const std::system_error& error) {
        throw EngineProcessError::launchFailed(QString::fromLocal8Bit(std::strerror(error.code().value())));
    }

    // Readers and the end are wired before the event loop runs again, so nothing is missed.
    m_pipes->watch(process, epoch);
    // The serial and epoch are captured by value, so the termination handler can tell which
    // process ended even if a newer one is in m_process by then.
    const quint64 serial = process->serial();
    connect(process.get(), &PosixProcess::finished, this, [this, serial, epoch] {
        cvl::postTask(
            this, [this, serial, epoch]() -> QCoro::Task<> { co_await handleProcessTermination(serial, epoch); });
    });

    // Written only after a successful spawn, so a failed launch keeps the previous fingerprint.
    // The preferences get the hash, not the credentials.
    m_userDefaults.setString(u"engineHelperCredentialFingerprint"_s, credentialFingerprint(environment));
    // There is no suspension between the spawn and these assignments, so other main-thread work
    // never sees the new process paired with an older pid or epoch.
    m_process = process;
    m_lastKnownPID = process->pid();
    m_processEngineEpoch = epoch;
    m_isStoppingProcess = false;
}

void EngineProcessManager::updateKnownSecrets()
{
    // Works on a copy, so m_launchSecrets keeps only the launch credentials and values from the
    // source do not pile up over repeated calls.
    std::vector<QString> secrets = m_launchSecrets;
    if (m_knownSecretsSource) {
        for (QString& secret : m_knownSecretsSource()) {
            secrets.push_back(std::move(secret));
        }
    }
    if (const auto& processor = m_pipes->processor()) {
        processor->setKnownSecrets(std::move(secrets));
    }
}
