#include "helper/liveset/LiveSetDocument.h"

namespace cvl::helper {

LiveVersionHeader liveVersionHeader(LiveVersion version)
{
    switch (version) {
    case LiveVersion::live11:
        return { QStringLiteral("Ableton Live 11.1.5"), QStringLiteral("11.0_436"), 8,
            QStringLiteral("89a839b2c081f06acd48a0dfd5f1007fa7709604"), 0x0B01 };
    case LiveVersion::live12:
        break;
    }
    return { QStringLiteral("Ableton Live 12.3.2"), QStringLiteral("12.0_12300"), 1,
        QStringLiteral("bba1e05a8769233839bfbad067d72440d966db31"), 0x0C03 };
}

QString liveVersionName(LiveVersion version)
{
    return version == LiveVersion::live11 ? QStringLiteral("live_11") : QStringLiteral("live_12");
}

std::optional<LiveVersion> liveVersionFromName(const QString& name)
{
    if (name == QLatin1String("live_11")) {
        return LiveVersion::live11;
    }
    if (name == QLatin1String("live_12")) {
        return LiveVersion::live12;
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
