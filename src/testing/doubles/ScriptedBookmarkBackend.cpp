/*
 * Wraps the real Linux backend, applying the scripted failures before a call reaches it and
 * recording what came of it. One mutex guards the script, the counters and the event log, and it
 * is released before each call into the real backend. Open scopes are counted per path, and a path
 * is in the active table only while its count is above zero; the stop logic relies on this.
 */
#include "testing/doubles/ScriptedBookmarkBackend.h"

#include <QMutexLocker>

namespace cvl {

QByteArray ScriptedBookmarkBackend::createBookmark(const QString& path)
{
    {
        QMutexLocker lock(&m_mutex);
        // Counted before the failure checks, so refused creations show in `creationCount` too. The
        // blanket failure is tested first and hides a path's own description.
        ++m_creations;
        if (m_failAllCreations) {
            throw BookmarkError(QStringLiteral("bookmark creation refused"));
        }
        if (auto it = m_creationFailures.constFind(path); it != m_creationFailures.constEnd()) {
            throw BookmarkError(it.value());
        }
    }
    return m_real.createBookmark(path);
}

BookmarkResolution ScriptedBookmarkBackend::resolveBookmark(const QByteArray& data)
{
    bool forceStale = false;
    {
        QMutexLocker lock(&m_mutex);
        ++m_resolutions;
        forceStale = m_reportAllStale;
    }
    BookmarkResolution resolution = m_real.resolveBookmark(data);
    // The script can only add staleness: a bookmark the real backend finds stale stays stale when
    // the switch is off.
    resolution.isStale = resolution.isStale || forceStale;
    return resolution;
}

bool ScriptedBookmarkBackend::startAccessing(const QString& path)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_refused.contains(path)) {
            m_events.append(QStringLiteral("refused ") + path);
            return false;
        }
    }
    // A refusal by the real backend is logged just like a scripted one, and neither raises the
    // start or active counts.
    if (!m_real.startAccessing(path)) {
        QMutexLocker lock(&m_mutex);
        m_events.append(QStringLiteral("refused ") + path);
        return false;
    }
    QMutexLocker lock(&m_mutex);
    ++m_starts[path];
    ++m_active[path];
    m_events.append(QStringLiteral("start ") + path);
    return true;
}

void ScriptedBookmarkBackend::stopAccessing(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    ++m_stops[path];
    m_events.append(QStringLiteral("stop ") + path);
    // A stop with no open scope is still counted and logged, but not passed to the real backend.
    // After start, start, stop the path's count is 1, the next stop removes the entry, and a third
    // stop is unbalanced.
    auto it = m_active.find(path);
    if (it == m_active.end()) {
        ++m_unbalancedStops;
        return;
    }
    if (--it.value() == 0) {
        m_active.erase(it);
    }
    lock.unlock();
    m_real.stopAccessing(path);
}

void ScriptedBookmarkBackend::failCreation(const QString& path, const QString& description)
{
    QMutexLocker lock(&m_mutex);
    m_creationFailures.insert(path, description);
}

void ScriptedBookmarkBackend::failAllCreations(bool fail)
{
    QMutexLocker lock(&m_mutex);
    m_failAllCreations = fail;
}

void ScriptedBookmarkBackend::refuseAccess(const QString& path, bool refuse)
{
    // Only later starts are affected; a scope already open stays active and can still be stopped.
    QMutexLocker lock(&m_mutex);
    if (refuse) {
        m_refused.insert(path);
    } else {
        m_refused.remove(path);
    }
}

void ScriptedBookmarkBackend::reportAllStale(bool stale)
{
    QMutexLocker lock(&m_mutex);
    m_reportAllStale = stale;
}

int ScriptedBookmarkBackend::startCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_starts.value(path, 0);
}

int ScriptedBookmarkBackend::stopCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_stops.value(path, 0);
}

int ScriptedBookmarkBackend::totalStarts() const
{
    QMutexLocker lock(&m_mutex);
    int total = 0;
    for (const int count : m_starts) {
        total += count;
    }
    return total;
}

int ScriptedBookmarkBackend::totalStops() const
{
    // Includes unbalanced stops, so this can exceed `totalStarts` while nothing is open.
    QMutexLocker lock(&m_mutex);
    int total = 0;
    for (const int count : m_stops) {
        total += count;
    }
    return total;
}

int ScriptedBookmarkBackend::activeCount(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_active.value(path, 0);
}

int ScriptedBookmarkBackend::totalActive() const
{
    QMutexLocker lock(&m_mutex);
    int total = 0;
    for (const int count : m_active) {
        total += count;
    }
    return total;
}

int ScriptedBookmarkBackend::unbalancedStops() const
{
    QMutexLocker lock(&m_mutex);
    return m_unbalancedStops;
}

int ScriptedBookmarkBackend::creationCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_creations;
}

int ScriptedBookmarkBackend::resolutionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_resolutions;
}

QStringList ScriptedBookmarkBackend::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

} // namespace cvl
