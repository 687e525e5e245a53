/*
 * Turns the engine's diagnostics into display values for the settings panel and holds the panel's
 * own open, log and copied flags. The engine getters read the app state on each call and fall back
 * to an empty, zero or placeholder value when there is none, while the activity log is a row model
 * that changes only when refreshActivityLog runs. Two signals split the work: diagnosticsChanged
 * stands for engine data and its wording, diagnosticsStateChanged for the three flags.
 */
#include "ui/settings/SettingsDiagnosticsPanel.h"

#include "services/LocalizationManager.h"
#include "state/CorvaluneAppState.h"
#include "state/EngineErrorText.h"
#include "support/async/CancellationToken.h"
#include "support/async/Clock.h"
#include "support/settings/BundleInfo.h"
#include "ui/settings/SettingsView.h"

#include <QPointer>
#include <QUuid>

#include <algorithm>
#include <utility>

using namespace Qt::Literals::StringLiterals;

SettingsDiagnosticsPanel::SettingsDiagnosticsPanel(SettingsView& screen)
    : QObject(&screen)
    , m_screen(screen)
    , m_activityLog(new SettingsRowsModel({ u"key"_s, u"sourceLabel"_s, u"message"_s }, this))
{
    // The health line and the failure text are worded here, not in the look.
    connect(&LocalizationManager::shared(), &LocalizationManager::revisionChanged, this,
        &SettingsDiagnosticsPanel::diagnosticsChanged);
}

void SettingsDiagnosticsPanel::onDiagnosticsChanged()
{
    // The rows are rebuilt before the signal, so a handler that reads the log sees the same lines
    // that logCount counts.
    refreshActivityLog();
    Q_EMIT diagnosticsChanged();
}

QString SettingsDiagnosticsPanel::appVersion()
{
    const QString version = cvl::BundleInfo::shortVersion();
    return version.isEmpty() ? u"1.0.0"_s : version;
}

QString SettingsDiagnosticsPanel::buildNumber()
{
    const QString build = cvl::BundleInfo::buildNumber();
    return build.isEmpty() ? u"1"_s : build;
}

QString SettingsDiagnosticsPanel::engineVersionText() const
{
    if (m_screen.appState() == nullptr || !m_screen.appState()->engine().diagnostics().engineVersion) {
        return u"—"_s;
    }
    return *m_screen.appState()->engine().diagnostics().engineVersion;
}

int SettingsDiagnosticsPanel::enginePort() const
{
    return m_screen.appState() != nullptr ? m_screen.appState()->engine().enginePort() : 0;
}

QString SettingsDiagnosticsPanel::executablePath() const
{
    return m_screen.appState() != nullptr ? m_screen.appState()->engine().diagnostics().engineExecutablePath.value_or(QString()) : QString();
}

QString SettingsDiagnosticsPanel::latestFailureReason() const
{
    if (m_screen.appState() == nullptr || !m_screen.appState()->engine().diagnostics().latestFailureReason) {
        return {};
    }
    // The engine's failure in our words while it is the latest error; its technical text follows as
    // the detail.
    return latestFailureUserText(*m_screen.appState()->engine().diagnostics().latestFailureReason, m_screen.appState()->engine().latestError());
}

QString SettingsDiagnosticsPanel::latestFailureDetail() const
{
    if (m_screen.appState() == nullptr || !m_screen.appState()->engine().diagnostics().latestFailureReason) {
        return {};
    }
    const QString& technical = *m_screen.appState()->engine().diagnostics().latestFailureReason;
    // When the reason was not reworded both texts are equal, and an empty detail keeps the same
    // sentence from appearing twice.
    return technical == latestFailureReason() ? QString() : technical;
}

bool SettingsDiagnosticsPanel::hasLatestFailure() const
{
    // Tests that a reason is present, not that it has text, so an empty reason still counts as a
    // failure.
    return m_screen.appState() != nullptr && m_screen.appState()->engine().diagnostics().latestFailureReason.has_value();
}

int SettingsDiagnosticsPanel::logCount() const
{
    // Counts the whole stored list, which can exceed the 12 rows shown.
    return m_screen.appState() != nullptr ? int(m_screen.appState()->engine().diagnostics().latestLogs.size()) : 0;
}

QString SettingsDiagnosticsPanel::healthSummary() const
{
    if (m_screen.appState() == nullptr) {
        return {};
    }
    return engineHealthLine(m_screen.appState()->engine().engineLifecycle(), m_screen.appState()->engine().engineHealthState(), m_screen.appState()->engine().enginePort());
}

QString SettingsDiagnosticsPanel::sourceLabel(const QString& rawSource)
{
    return rawSource.toUpper();
}

void SettingsDiagnosticsPanel::refreshActivityLog()
{
    QList<QVariantMap> rows;
    if (m_screen.appState() != nullptr) {
        const QList<EngineLogEntry>& logs = m_screen.appState()->engine().diagnostics().latestLogs;
        // Starts at the twelfth line from the end: 30 lines give indexes 18 to 29, while 5 lines
        // give -7, which max raises to 0.
        for (qsizetype i = std::max<qsizetype>(0, logs.size() - kActivityLogRows); i < logs.size(); ++i) {
            const EngineLogEntry& entry = logs.at(i);
            rows.append({
                { u"key"_s, entry.id.toString(QUuid::WithoutBraces) },
                { u"sourceLabel"_s, sourceLabel(rawValue(entry.source)) },
                { u"message"_s, entry.message },
            });
        }
    }
    // Also reached without an app state, when the empty list clears rows left from an earlier one.
    m_activityLog->setRows(std::move(rows));
}

void SettingsDiagnosticsPanel::toggleDiagnostics()
{
    m_isShowingDiagnostics = !m_isShowingDiagnostics;
    if (!m_isShowingDiagnostics) {
        // Closing the panel closes the log too, so the panel reopens with the log shut.
        m_isShowingLogs = false;
    }
    Q_EMIT diagnosticsStateChanged();
}

void SettingsDiagnosticsPanel::toggleLogs()
{
    m_isShowingLogs = !m_isShowingLogs;
    Q_EMIT diagnosticsStateChanged();
}

void SettingsDiagnosticsPanel::setCopied(bool copied)
{
    // Without a change there is no signal, so the second reset after two quick copies passes
    // unnoticed.
    if (m_executablePathCopied == copied) {
        return;
    }
    m_executablePathCopied = copied;
    Q_EMIT diagnosticsStateChanged();
}

void SettingsDiagnosticsPanel::copyExecutablePath(const QString& path)
{
    m_screen.environment().copyToClipboard(path);
    setCopied(true);
    // Earlier resets are left running: two quick copies end the confirmation 1.5 seconds after
    // the first.
    [](QPointer<SettingsDiagnosticsPanel> self, cvl::Clock* clock) -> QCoro::Task<> {
        // The panel and the clock arrive as parameters because the coroutine keeps those in its
        // frame; captures would die with the temporary lambda once this call returns.
        try {
            co_await clock->sleepFor(kCopyConfirmation, cvl::CancellationToken());
        } catch (...) {
            // An interrupted wait still ends the confirmation.
        }
        // The panel may be destroyed during the wait; the QPointer is then null.
        if (self) {
            self->setCopied(false);
        }
    }(QPointer<SettingsDiagnosticsPanel>(this), m_screen.environment().clock);
}
