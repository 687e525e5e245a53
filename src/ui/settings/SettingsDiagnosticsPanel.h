#pragma once

// The engine card's diagnostics panel and its activity log: what the app knows about the engine
// (versions, port, the helper's path, the latest failure, the newest log lines, the health line),
// whether the panel and the log are open, and the copy confirmation of the helper's path.

#include "ui/settings/SettingsRowsModel.h"

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <chrono>

class SettingsView;

class SettingsDiagnosticsPanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings screen owns its cards")

    Q_PROPERTY(bool isShowingDiagnostics READ isShowingDiagnostics NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(bool isShowingLogs READ isShowingLogs NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(bool executablePathCopied READ executablePathCopied NOTIFY diagnosticsStateChanged)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    // The engine's version, "—" when unknown.
    Q_PROPERTY(QString engineVersionText READ engineVersionText NOTIFY diagnosticsChanged)
    Q_PROPERTY(int enginePort READ enginePort NOTIFY appStateChanged)
    Q_PROPERTY(QString executablePath READ executablePath NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool hasExecutablePath READ hasExecutablePath NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString latestFailureReason READ latestFailureReason NOTIFY diagnosticsChanged)
    Q_PROPERTY(bool hasLatestFailure READ hasLatestFailure NOTIFY diagnosticsChanged)
    // The latest failure's technical text when the reason above is worded for the user, else "".
    Q_PROPERTY(QString latestFailureDetail READ latestFailureDetail NOTIFY diagnosticsChanged)
    Q_PROPERTY(int logCount READ logCount NOTIFY diagnosticsChanged)
    // Rows { key, sourceLabel, message }: the newest 12 log lines, newest last.
    Q_PROPERTY(SettingsRowsModel* activityLog READ activityLog CONSTANT)
    // The health line, worded from the same lifecycle and health state as the engine card's
    // `healthText`.
    Q_PROPERTY(QString healthSummary READ healthSummary NOTIFY diagnosticsChanged)

public:
    // The activity log shows this many of the newest lines.
    static constexpr int kActivityLogRows = 12;
    // The copy confirmation shows this long.
    static constexpr std::chrono::milliseconds kCopyConfirmation { 1500 };

    // Reads `screen`'s app state and copies and waits through `screen`'s environment; `screen`
    // owns the panel.
    explicit SettingsDiagnosticsPanel(SettingsView& screen);

    [[nodiscard]] bool isShowingDiagnostics() const { return m_isShowingDiagnostics; }
    [[nodiscard]] bool isShowingLogs() const { return m_isShowingLogs; }
    [[nodiscard]] bool executablePathCopied() const { return m_executablePathCopied; }
    [[nodiscard]] static QString appVersion();
    [[nodiscard]] static QString buildNumber();
    [[nodiscard]] QString engineVersionText() const;
    [[nodiscard]] int enginePort() const;
    [[nodiscard]] QString executablePath() const;
    [[nodiscard]] bool hasExecutablePath() const { return !executablePath().isEmpty(); }
    [[nodiscard]] QString latestFailureReason() const;
    [[nodiscard]] bool hasLatestFailure() const;
    [[nodiscard]] int logCount() const;
    [[nodiscard]] SettingsRowsModel* activityLog() const { return m_activityLog; }
    [[nodiscard]] QString healthSummary() const;
    [[nodiscard]] QString latestFailureDetail() const;
    Q_INVOKABLE void toggleDiagnostics();
    Q_INVOKABLE void toggleLogs();
    Q_INVOKABLE void copyExecutablePath(const QString& path);

    // What the activity log shows for a log source: its raw value in upper case.
    [[nodiscard]] static QString sourceLabel(const QString& rawSource);

    // The app state's diagnostics changed, or the screen was handed another app state.
    void onDiagnosticsChanged();
    void refreshActivityLog();

Q_SIGNALS:
    // The screen was handed another app state.
    void appStateChanged();
    void diagnosticsStateChanged();
    void diagnosticsChanged();

private:
    void setCopied(bool copied);

    SettingsView& m_screen;
    SettingsRowsModel* m_activityLog;
    bool m_isShowingDiagnostics = false;
    bool m_isShowingLogs = false;
    bool m_executablePathCopied = false;
};
