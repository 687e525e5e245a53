/*
 * Answers questions about the fault script from one JSON object, which current() picks anew on
 * each call. A replacement set by replace() wins over the file from then on. The lookups go
 * through current(), which takes the mutex itself.
 */
#include "engine-standin/api/StandinScenario.h"

#include <QFile>
#include <QJsonDocument>

namespace cvl::standin {

StandinScenario::StandinScenario(std::filesystem::path file)
    : m_file(std::move(file))
{
}

QJsonObject StandinScenario::current()
{
    std::lock_guard lock(m_mutex);
    if (m_override) {
        return *m_override;
    }
    std::error_code error;
    const auto time = std::filesystem::last_write_time(m_file, error);
    // Forgetting the time as well makes a file that comes back load again, even with its old
    // timestamp.
    if (error) {
        m_scenario = {};
        m_loadedTime = {};
        return m_scenario;
    }
    if (time != m_loadedTime) {
        QFile file(QString::fromStdString(m_file.string()));
        m_scenario = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
        m_loadedTime = time;
        m_authFailureTaken = false;
    }
    return m_scenario;
}

void StandinScenario::replace(QJsonObject scenario)
{
    std::lock_guard lock(m_mutex);
    m_override = std::move(scenario);
    m_authFailureTaken = false;
}

std::optional<QJsonObject> StandinScenario::refusal(const QString& route)
{
    const QJsonValue value = current().value(QStringLiteral("refuse")).toObject().value(route);
    if (!value.isObject()) {
        return std::nullopt;
    }
    return value.toObject();
}

bool StandinScenario::flag(const QString& key)
{
    return current().value(key).toBool(false);
}

// A missing value, or one that is not a whole number, gives the fallback.
int StandinScenario::number(const QString& key, int fallback)
{
    return current().value(key).toInt(fallback);
}

bool StandinScenario::takeAuthFailure()
{
    // Asked before locking, because flag() locks the same non-recursive mutex.
    if (!flag(QStringLiteral("auth_fail_once"))) {
        return false;
    }
    std::lock_guard lock(m_mutex);
    return !std::exchange(m_authFailureTaken, true);
}

} // namespace cvl::standin
