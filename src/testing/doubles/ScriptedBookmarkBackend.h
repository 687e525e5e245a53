#pragma once

#include "platform/linux/LinuxBookmarkBackend.h"

#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringList>

namespace cvl {

// A bookmark backend for tests: real Linux bookmarks (so deleting or replacing a folder behaves as
// it does in the app), plus the failures a test cannot produce on the file system — a bookmark
// that cannot be made, a scope the platform refuses (the tests run as root, who may read
// everything) — and a record of every scope started and stopped, to check that they balance.
class ScriptedBookmarkBackend final : public BookmarkBackend {
public:
    ScriptedBookmarkBackend() = default;

    QByteArray createBookmark(const QString& path) override;
    BookmarkResolution resolveBookmark(const QByteArray& data) override;
    bool startAccessing(const QString& path) override;
    void stopAccessing(const QString& path) override;

    // Making a bookmark of `path` (as passed in) throws BookmarkError with `description`.
    void failCreation(const QString& path, const QString& description = QStringLiteral("bookmark creation refused"));
    // Every creation fails.
    void failAllCreations(bool fail = true);
    // Starting the scope of `path` answers false.
    void refuseAccess(const QString& path, bool refuse = true);
    // Every resolution reports stale (what it resolves to is unchanged).
    void reportAllStale(bool stale = true);

    [[nodiscard]] int startCount(const QString& path) const;
    [[nodiscard]] int stopCount(const QString& path) const;
    [[nodiscard]] int totalStarts() const;
    [[nodiscard]] int totalStops() const;
    [[nodiscard]] int activeCount(const QString& path) const;
    // Scopes started and not yet stopped, over all paths.
    [[nodiscard]] int totalActive() const;
    // Stops of a path that had no open scope.
    [[nodiscard]] int unbalancedStops() const;
    [[nodiscard]] int creationCount() const;
    [[nodiscard]] int resolutionCount() const;
    // "start <path>" / "stop <path>" in the order they happened.
    [[nodiscard]] QStringList events() const;

private:
    LinuxBookmarkBackend m_real;
    mutable QMutex m_mutex;
    QHash<QString, QString> m_creationFailures;
    bool m_failAllCreations = false;
    bool m_reportAllStale = false;
    QSet<QString> m_refused;
    QHash<QString, int> m_starts;
    QHash<QString, int> m_stops;
    QHash<QString, int> m_active;
    int m_unbalancedStops = 0;
    int m_creations = 0;
    int m_resolutions = 0;
    QStringList m_events;
};

} // namespace cvl
