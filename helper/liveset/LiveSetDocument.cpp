#include "helper/liveset/LiveSetDocument.h"

namespace cvl::helper {

LiveVersionHeader liveVersionHeader(LiveVersion version)
{
    switch (version) {
    case LiveVersion::live10:
        return { QStringLiteral("Ableton Live 10.1.7"), QStringLiteral("10.0_377"), 3,
            QStringLiteral("f7eb4c8e0a49802359f4e078b341fdfb9d547a77"), 0x0A01 };
    case LiveVersion::live11:
        return { QStringLiteral("Ableton Live 11.0"), QStringLiteral("11.0_433"), std::nullopt,
            QStringLiteral("9dc150af94686f816d2cf27815fcf2907d4b86f8"), 0x0B00 };
    case LiveVersion::live12:
        break;
    }
    return { QStringLiteral("Ableton Live 12.2.6"), QStringLiteral("12.0_12203"), 3,
        QStringLiteral("54fbddc6d0dc7047766a6a04b12063b5f6fe4b68"), 0x0C02 };
}

QString liveVersionName(LiveVersion version)
{
    switch (version) {
    case LiveVersion::live10:
        return QStringLiteral("live_10");
    case LiveVersion::live11:
        return QStringLiteral("live_11");
    case LiveVersion::live12:
        break;
    }
    return QStringLiteral("live_12");
}

std::optional<LiveVersion> liveVersionFromName(const QString& name)
{
    for (const LiveVersion version : { LiveVersion::live10, LiveVersion::live11, LiveVersion::live12 }) {
        if (name == liveVersionName(version)) {
            return version;
        }
    }
    return std::nullopt;
}

std::optional<int> encodeLiveTimeSignature(int numerator, int denominator)
{
    if (numerator < 1 || numerator > 99) {
        return std::nullopt;
    }
    int power = -1;
    for (int p = 0; p <= 4; ++p) {
        if (denominator == (1 << p)) {
            power = p;
        }
    }
    if (power < 0) {
        return std::nullopt;
    }
    return 99 * power + numerator - 1;
}

std::optional<LiveSetMeterChange> decodeLiveTimeSignature(int value)
{
    if (value < 0 || value > 99 * 4 + 98) {
        return std::nullopt;
    }
    return LiveSetMeterChange { 0, value % 99 + 1, 1 << (value / 99) };
}

} // namespace cvl::helper
