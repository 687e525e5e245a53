/*
 * Converts Live versions to names and back, and meters to Live's single number and back, with
 * nullopt for whatever has no counterpart.
 */
#include "helper/liveset/LiveSetDocument.h"

#include "helper/liveset/LiveSetRelease.h"

namespace cvl::helper {

QString liveVersionName(LiveVersion version)
{
    return QStringLiteral("live_%1").arg(liveMajorNumber(version));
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
    // 4/4 gives 99 * 2 + 4 - 1 = 201, and 6/8 gives 99 * 3 + 6 - 1 = 302.
    return 99 * power + numerator - 1;
}

std::optional<LiveSetMeterChange> decodeLiveTimeSignature(int value)
{
    // The top value, 494, is 99/16: 494 % 99 + 1 = 99 and 1 << (494 / 99) = 16.
    if (value < 0 || value > 99 * 4 + 98) {
        return std::nullopt;
    }
    return LiveSetMeterChange { 0, value % 99 + 1, 1 << (value / 99) };
}

} // namespace cvl::helper
