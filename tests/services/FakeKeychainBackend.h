#pragma once

#include "platform/linux/KeychainBackend.h"

#include <QHash>
#include <QPair>

#include <functional>
#include <optional>

namespace cvl::test {

// An in-memory keychain with scripted failures and a hook that runs in the middle of a read,
// while the store is not holding its lock (to play a concurrent save or delete).
class FakeKeychainBackend final : public KeychainBackend {
public:
    using Item = QPair<QString, QString>; // service, account

    QHash<Item, QByteArray> items;
    int reads = 0;
    int writes = 0;
    int removals = 0;
    // When set, the next operation of that kind fails with this result (and every later one when
    // `failForever` is set).
    std::optional<KeychainResult> readFailure;
    std::optional<KeychainResult> writeFailure;
    std::optional<KeychainResult> removeFailure;
    bool failForever = false;
    std::function<void(const QString& service, const QString& account)> duringRead;
    // Run when a write or removal arrives, before it changes anything.
    std::function<void()> beforeWrite;
    std::function<void()> beforeRemove;

    KeychainResult read(const QString& service, const QString& account) override
    {
        ++reads;
        if (auto failure = take(readFailure)) {
            return *failure;
        }
        const auto it = items.constFind({ service, account });
        const KeychainResult result
            = it == items.constEnd() ? KeychainResult::notFound() : KeychainResult::success(*it);
        if (duringRead) {
            duringRead(service, account);
        }
        return result;
    }

    KeychainResult write(const QString& service, const QString& account, const QByteArray& data) override
    {
        ++writes;
        if (beforeWrite) {
            beforeWrite();
        }
        if (auto failure = take(writeFailure)) {
            return *failure;
        }
        items.insert({ service, account }, data);
        return KeychainResult::success();
    }

    KeychainResult remove(const QString& service, const QString& account) override
    {
        ++removals;
        if (beforeRemove) {
            beforeRemove();
        }
        if (auto failure = take(removeFailure)) {
            return *failure;
        }
        return items.remove({ service, account }) ? KeychainResult::success() : KeychainResult::notFound();
    }

    [[nodiscard]] int calls() const { return reads + writes + removals; }

private:
    std::optional<KeychainResult> take(std::optional<KeychainResult>& slot) const
    {
        auto value = slot;
        if (!failForever) {
            slot.reset();
        }
        return value;
    }
};

} // namespace cvl::test
