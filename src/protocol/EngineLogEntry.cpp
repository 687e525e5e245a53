/*
 * Converts log entries, their sources and their levels to and from JSON, and guesses a level for
 * raw lines. One table per enum serves the plain text conversions and the JSON decoding alike, so
 * a spelling is changed in one place.
 */
#include "protocol/EngineLogEntry.h"

#include "protocol/EngineJSONCoding.h"
#include "support/json/RawValueTable.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// These texts are the stored form and differ from some enumerator names; changing one makes
// entries already written with it unreadable.
constexpr cvl::json::RawValueTable<EngineLogSource, 5> sourceTexts { {
    { EngineLogSource::engineStdout, u"engine.stdout" },
    { EngineLogSource::engineStderr, u"engine.stderr" },
    { EngineLogSource::eventStream, u"event_stream" },
    { EngineLogSource::system, u"system" },
    { EngineLogSource::http, u"http" },
} };

constexpr cvl::json::RawValueTable<EngineLogLevel, 4> levelTexts { {
    { EngineLogLevel::debug, u"debug" },
    { EngineLogLevel::info, u"info" },
    { EngineLogLevel::warning, u"warning" },
    { EngineLogLevel::error, u"error" },
} };

} // namespace

QString rawValue(EngineLogSource source)
{
    return cvl::json::rawValueIn(sourceTexts, source);
}

std::optional<EngineLogSource> engineLogSourceFromRawValue(QStringView text)
{
    return cvl::json::caseIn(sourceTexts, text);
}

QString rawValue(EngineLogLevel level)
{
    return cvl::json::rawValueIn(levelTexts, level);
}

std::optional<EngineLogLevel> engineLogLevelFromRawValue(QStringView text)
{
    return cvl::json::caseIn(levelTexts, text);
}

EngineLogLevel inferEngineLogLevel(EngineLogSource source, QStringView text)
{
    // Comes first because the source alone decides: "ready" on standard error is still an error.
    if (source == EngineLogSource::engineStderr) {
        return EngineLogLevel::error;
    }
    const QString lowered = text.toString().toLower();
    // Tested before "warn", so "Warning: load failed" is an error. It is a plain substring search:
    // "0 errors" counts as an error too.
    if (lowered.contains(u"error"_s) || lowered.contains(u"failed"_s)) {
        return EngineLogLevel::error;
    }
    // Also matches "warning" and "warned".
    if (lowered.contains(u"warn"_s)) {
        return EngineLogLevel::warning;
    }
    return EngineLogLevel::info;
}

EngineLogSource cvl::json::Decode<EngineLogSource>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(sourceTexts, v, u"EngineLogSource");
}

EngineLogLevel cvl::json::Decode<EngineLogLevel>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(levelTexts, v, u"EngineLogLevel");
}

EngineLogEntry EngineLogEntry::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    EngineLogEntry entry;
    entry.id = object.get<QUuid>(u"id"_s);
    // Goes through the engine's date rule, so text without a time zone is rejected.
    entry.timestamp = decodeEngineTimestamp(object.at(u"timestamp"_s));
    entry.jobID = object.getOptional<QString>(u"jobID"_s);
    entry.source = object.get<EngineLogSource>(u"source"_s);
    entry.level = object.get<EngineLogLevel>(u"level"_s);
    entry.message = object.get<QString>(u"message"_s);
    return entry;
}

QJsonObject EngineLogEntry::toJson() const
{
    // Times are written in whole seconds, so an entry stamped 10:15:30.750 does not equal its
    // re-read copy.
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"timestamp"_s, timestamp)
        .setOptional(u"jobID"_s, jobID)
        .set(u"source"_s, source)
        .set(u"level"_s, level)
        .set(u"message"_s, message);
}
