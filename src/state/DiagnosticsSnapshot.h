#pragma once

// The facts the diagnostics panel shows: versions and processor architectures of the application
// and the helper, the last health line, the newest log lines and the latest failure.

#include "protocol/EngineLogEntry.h"
#include "protocol/EngineStatusResponse.h"
#include "protocol/EngineStructuredErrorPayload.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <map>
#include <optional>

struct DiagnosticsSnapshot {
    Q_GADGET
    Q_PROPERTY(QString appVersion MEMBER appVersion CONSTANT)
    Q_PROPERTY(QString hostArchitecture MEMBER hostArchitecture CONSTANT)
    Q_PROPERTY(QString appArchitecture MEMBER appArchitecture CONSTANT)
    Q_PROPERTY(bool isRunningTranslated MEMBER isRunningTranslated CONSTANT)
    // The optional texts read as "" when absent.
    Q_PROPERTY(QString engineVersion READ engineVersionText CONSTANT)
    Q_PROPERTY(QString helperBuildNumber READ helperBuildNumberText CONSTANT)
    Q_PROPERTY(QString helperArchitecture READ helperArchitectureText CONSTANT)
    Q_PROPERTY(QString helperPythonVersion READ helperPythonVersionText CONSTANT)
    Q_PROPERTY(QString helperLockID READ helperLockIDText CONSTANT)
    Q_PROPERTY(QString engineExecutablePath READ engineExecutablePathText CONSTANT)
    Q_PROPERTY(QString healthCheckResult MEMBER healthCheckResult CONSTANT)
    Q_PROPERTY(QString latestFailureReason READ latestFailureReasonText CONSTANT)
    Q_PROPERTY(QVariantMap latestFailureDetails READ latestFailureDetailsMap CONSTANT)

public:
    QString appVersion;
    QString hostArchitecture;
    QString appArchitecture;
    bool isRunningTranslated = false;
    std::optional<QString> engineVersion;
    std::optional<QString> helperBuildNumber;
    std::optional<QString> helperArchitecture;
    std::optional<QString> helperPythonVersion;
    std::optional<QString> helperLockID;
    std::optional<QString> engineExecutablePath;
    QString healthCheckResult;
    QList<EngineLogEntry> latestLogs;
    std::optional<QString> latestFailureReason;
    std::map<QString, QString> latestFailureDetails;

    bool operator==(const DiagnosticsSnapshot&) const = default;

    // Copies the helper's runtime facts; the version always, the others only when the status has
    // them. No status changes nothing.
    void applyStatus(const std::optional<EngineStatusResponse>& status);
    // Copies the well-known details of a failure (exact keys; empty values are skipped, except
    // for the translation flag, which any value sets).
    void applyFailureDetails(const EngineStructuredErrorPayload& error);

private:
    [[nodiscard]] QString engineVersionText() const { return engineVersion.value_or(QString()); }
    [[nodiscard]] QString helperBuildNumberText() const { return helperBuildNumber.value_or(QString()); }
    [[nodiscard]] QString helperArchitectureText() const { return helperArchitecture.value_or(QString()); }
    [[nodiscard]] QString helperPythonVersionText() const { return helperPythonVersion.value_or(QString()); }
    [[nodiscard]] QString helperLockIDText() const { return helperLockID.value_or(QString()); }
    [[nodiscard]] QString engineExecutablePathText() const { return engineExecutablePath.value_or(QString()); }
    [[nodiscard]] QString latestFailureReasonText() const { return latestFailureReason.value_or(QString()); }
    [[nodiscard]] QVariantMap latestFailureDetailsMap() const;
};

Q_DECLARE_METATYPE(DiagnosticsSnapshot)
