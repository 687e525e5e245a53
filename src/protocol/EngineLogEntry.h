#pragma once

// One line of the log the application keeps about the engine and its jobs: helper output, job
// events, the application's own notices and its HTTP exchanges with the engine.

#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>
#include <vector>

enum class EngineLogSource { engineStdout, engineStderr, eventStream, system, http };

enum class EngineLogLevel { debug, info, warning, error };

// "engine.stdout", "engine.stderr", "event_stream", "system", "http".
[[nodiscard]] QString rawValue(EngineLogSource source);
[[nodiscard]] std::optional<EngineLogSource> engineLogSourceFromRawValue(QStringView text);

// "debug", "info", "warning", "error".
[[nodiscard]] QString rawValue(EngineLogLevel level);
[[nodiscard]] std::optional<EngineLogLevel> engineLogLevelFromRawValue(QStringView text);

// The level of a line by its source and wording: everything on standard error is an error;
// otherwise "error" or "failed" anywhere makes an error and "warn" a warning. Never debug.
[[nodiscard]] EngineLogLevel inferEngineLogLevel(EngineLogSource source, QStringView text);

struct EngineLogEntry {
    QUuid id;
    QDateTime timestamp;
    std::optional<QString> jobID;
    EngineLogSource source = EngineLogSource::system;
    EngineLogLevel level = EngineLogLevel::info;
    QString message;

    bool operator==(const EngineLogEntry&) const = default;

    static EngineLogEntry fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<EngineLogSource> {
    static EngineLogSource decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<EngineLogSource> {
    static QJsonValue encode(EngineLogSource v) { return rawValue(v); }
};

template <> struct cvl::json::Decode<EngineLogLevel> {
    static EngineLogLevel decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<EngineLogLevel> {
    static QJsonValue encode(EngineLogLevel v) { return rawValue(v); }
};
