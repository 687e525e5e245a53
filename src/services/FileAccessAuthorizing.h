#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The broad search location as the generation uses it: whether one is stored, whether it has to
// be picked again, and opening it for a path it covers.
class FileAccessAuthorizing {
public:
    virtual ~FileAccessAuthorizing() = default;

    [[nodiscard]] virtual bool hasStoredAccess() const = 0;
    [[nodiscard]] virtual qint64 revision() const = 0;
    [[nodiscard]] virtual bool accessNeedsRestore() const = 0;

    virtual QCoro::Task<std::optional<QString>> chooseSearchLocation() = 0;
    virtual void clearSearchLocation() = 0;
    virtual bool storeSearchLocation(const QUrl& url) = 0;
    virtual std::optional<QString> startStoredAccess() = 0;
    virtual void stopAccess() = 0;
    virtual std::optional<QString> ensureAccess(const QString& path) = 0;
};
