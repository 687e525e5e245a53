#include "support/log/LogLevel.h"

#include <array>
#include <utility>

namespace cvl {

namespace {

using namespace Qt::StringLiterals;

const std::array<std::pair<LogLevel, QStringView>, 5> kLevelNames{{
    {LogLevel::debug, u"debug"},
    {LogLevel::info, u"info"},
    {LogLevel::notice, u"notice"},
    {LogLevel::error, u"error"},
    {LogLevel::fault, u"fault"},
}};

} // namespace

QString rawValue(LogLevel level)
{
    for (const auto& [candidate, name] : kLevelNames) {
        if (candidate == level) {
            return name.toString();
        }
    }
    return u"unknown"_s;
}

std::optional<LogLevel> logLevelFromRawValue(const QString& raw)
{
    for (const auto& [level, name] : kLevelNames) {
        if (name == raw) {
            return level;
        }
    }
    return std::nullopt;
}

} // namespace cvl
