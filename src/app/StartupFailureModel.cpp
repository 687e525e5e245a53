#include "app/StartupFailureModel.h"

#include "ui/common/SourceBinding.h"

#include "services/L10n.h"
#include "state/CorvaluneAppState.h"
#include "state/EngineErrorText.h"

using namespace Qt::StringLiterals;

StartupFailureModel::StartupFailureModel(QObject* parent)
    : QObject(parent)
{
}

void StartupFailureModel::setAppState(CorvaluneAppState* appState)
{
    const QPointer<CorvaluneAppState> previous = m_appState;
    if (!cvl::ui::rebindSource(m_appState, appState, this)) {
        return;
    }
    if (previous) {
        QObject::disconnect(&previous->engine(), nullptr, this, nullptr);
    }
    if (m_appState) {
        for (auto signal : { &EngineStatus::engineLifecycleChanged, &EngineStatus::latestErrorChanged,
                 &EngineStatus::diagnosticsChanged, &EngineStatus::latestLogsChanged }) {
            connect(&m_appState->engine(), signal, this, &StartupFailureModel::changed);
        }
    }
    Q_EMIT appStateChanged();
    Q_EMIT changed();
}

bool StartupFailureModel::isStartupBlockingError(const std::optional<EngineStructuredErrorPayload>& error)
{
    if (!error) {
        return false;
    }
    const QString code = error->rawErrorCode().toLower();
    return code == u"engine_helper_missing"_s || code == u"engine_helper_signature_invalid"_s;
}

bool StartupFailureModel::shouldShowStartupFailure() const
{
    return m_appState && m_appState->engine().engineLifecycle() == EngineStatus::EngineLifecycleState::failed
        && !m_appState->engine().hasEverReachedReady() && isStartupBlockingError(m_appState->engine().latestError());
}

QString StartupFailureModel::message() const
{
    if (!m_appState || !m_appState->engine().latestError()) {
        return {};
    }
    return engineFailureUserText(*m_appState->engine().latestError());
}

QStringList StartupFailureModel::diagnosticRows() const
{
    if (!m_appState) {
        return {};
    }
    return diagnosticRows(m_appState->engine().diagnostics(),
        engineHealthLine(m_appState->engine().engineLifecycle(), m_appState->engine().engineHealthState(), m_appState->engine().enginePort()),
        m_appState->engine().latestError());
}

QStringList StartupFailureModel::logRows() const
{
    return m_appState ? logRows(m_appState->engine().diagnostics()) : QStringList();
}

QStringList StartupFailureModel::diagnosticRows(const DiagnosticsSnapshot& d, const QString& healthLine,
    const std::optional<EngineStructuredErrorPayload>& latestError)
{
    const auto orUnknown = [](const std::optional<QString>& value) {
        return value ? *value : L10n::string(u"app.diagnostics.unknown"_s);
    };
    QStringList rows {
        L10n::format(u"app.diagnostics.app_version"_s, d.appVersion),
        L10n::format(u"app.diagnostics.host_arch"_s, d.hostArchitecture),
        L10n::format(u"app.diagnostics.app_arch"_s, d.appArchitecture),
        L10n::format(u"app.diagnostics.rosetta"_s,
            d.isRunningTranslated ? L10n::string(u"app.yes"_s) : L10n::string(u"app.no"_s)),
        L10n::format(u"app.diagnostics.helper_version"_s, orUnknown(d.engineVersion)),
        L10n::format(u"app.diagnostics.helper_build"_s, orUnknown(d.helperBuildNumber)),
        L10n::format(u"app.diagnostics.helper_arch"_s, orUnknown(d.helperArchitecture)),
        L10n::format(u"app.diagnostics.helper_python"_s, orUnknown(d.helperPythonVersion)),
        L10n::format(u"app.diagnostics.helper_lock_id"_s, orUnknown(d.helperLockID)),
        L10n::format(u"app.diagnostics.helper_executable"_s,
            d.engineExecutablePath ? *d.engineExecutablePath : L10n::string(u"app.diagnostics.unresolved"_s)),
        L10n::format(u"app.diagnostics.health_check"_s, healthLine),
    };
    if (d.latestFailureReason) {
        rows.append(L10n::format(
            u"app.diagnostics.latest_failure"_s, latestFailureUserText(*d.latestFailureReason, latestError)));
    }
    return rows;
}

QStringList StartupFailureModel::logRows(const DiagnosticsSnapshot& d)
{
    QStringList rows;
    const qsizetype first = std::max<qsizetype>(0, d.latestLogs.size() - kShownLogLines);
    for (qsizetype i = first; i < d.latestLogs.size(); ++i) {
        const EngineLogEntry& entry = d.latestLogs.at(i);
        rows.append(u"["_s + rawValue(entry.source) + u"] "_s + entry.message);
    }
    return rows;
}
