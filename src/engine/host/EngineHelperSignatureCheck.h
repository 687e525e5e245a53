#pragma once

// The seal check of the bundled helper just before it is launched: the helper's files must be the
// ones sealed with this application. A helper that passed is not checked again until its
// executable changes (path, modification time or size). Developer entry points are not checked.
//
// Main thread only; the check itself reads the files off the main thread.

#include "engine/host/EngineLaunchTarget.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>
#include <set>

// One verified helper build: its paths, modification time and size.
struct HelperSignatureValidationCacheKey {
    QString bundlePath;
    QString executablePath;
    std::optional<QDateTime> executableModificationDate;
    std::optional<qint64> executableFileSize;

    bool operator==(const HelperSignatureValidationCacheKey&) const = default;
    bool operator<(const HelperSignatureValidationCacheKey& other) const;
};

class EngineHelperSignatureCheck final : public QObject {
public:
    // Throws EngineProcessError::helperSignatureInvalid when a bundled helper's seal does not hold.
    QCoro::Task<> validateIfNeeded(EngineLaunchTarget target);
    [[nodiscard]] std::size_t validatedCount() const { return m_validated.size(); }

    // The folder sealed with the helper: the app's own helper folder (<prefix>/libexec/corvalune,
    // which holds the helper as plain files) when `executable` lies directly in it; else none.
    [[nodiscard]] static std::optional<QString> enclosingAppBundle(const QString& executable);
    [[nodiscard]] static HelperSignatureValidationCacheKey cacheKey(const QString& bundle, const QString& executable);
    // Blocking; off the main thread.
    static void validate(const QString& bundle, const QString& executable);

private:
    std::set<HelperSignatureValidationCacheKey> m_validated;
};
