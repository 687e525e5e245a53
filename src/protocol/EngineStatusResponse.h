#pragma once

// The body of the engine's reply to "GET /status": its state, the running helper, the active job
// and every job it knows. A reply that decodes is what makes a health check healthy, so one
// malformed job summary makes the whole reply undecodable.

#include "protocol/EngineJobSummary.h"

#include "support/json/JsonDecoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

struct EngineStatusResponse {
    struct Runtime {
        QString name;
        QString version;
        std::optional<QString> buildNumber;
        std::optional<QString> architecture;
        std::optional<QString> pythonVersion;
        std::optional<QString> lockID;
        qint64 pid = 0;
        QString host;
        qint64 port = 0;

        bool operator==(const Runtime&) const = default;

        static Runtime fromJson(const cvl::json::Value& value);
        [[nodiscard]] QJsonObject toJson() const;
    };

    QString state;
    Runtime engine;
    std::optional<QString> activeJobID;
    std::vector<EngineJobSummary> jobs;
    std::optional<QDateTime> timestamp;
    // Why the engine cannot write down its jobs right now (its state folder full): a relaunch may
    // build a job again or miss one.
    std::optional<QString> journalProblem;

    bool operator==(const EngineStatusResponse&) const = default;

    static EngineStatusResponse fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
