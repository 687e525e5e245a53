#pragma once

// The stand-in engine's fault script: read from the scenario file in the data folder (re-read
// when the file changes) unless a test replaced it over HTTP.

#include <QJsonObject>

#include <filesystem>
#include <mutex>
#include <optional>

namespace cvl::standin {

class StandinScenario {
public:
    explicit StandinScenario(std::filesystem::path file);

    [[nodiscard]] QJsonObject current();
    void replace(QJsonObject scenario);

    // The refusal configured for a route, if any.
    [[nodiscard]] std::optional<QJsonObject> refusal(const QString& route);
    [[nodiscard]] bool flag(const QString& key);
    [[nodiscard]] int number(const QString& key, int fallback);
    // True once per scenario for "auth_fail_once".
    [[nodiscard]] bool takeAuthFailure();

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
    QJsonObject m_scenario;
    std::optional<QJsonObject> m_override;
    std::filesystem::file_time_type m_loadedTime {};
    bool m_authFailureTaken = false;
};

} // namespace cvl::standin
