#include "analytics/OutputLocationType.h"

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<OutputLocationType, QStringView>, 4> kTable { {
    { OutputLocationType::desktop, u"desktop" },
    { OutputLocationType::documents, u"documents" },
    { OutputLocationType::externalVolume, u"external_volume" },
    { OutputLocationType::unknown, u"unknown" },
} };

} // namespace

QString rawValue(OutputLocationType type)
{
    for (const auto& [entry, text] : kTable) {
        if (entry == type) {
            return text.toString();
        }
    }
    return {};
}

std::optional<OutputLocationType> outputLocationTypeFromRawValue(QStringView text)
{
    for (const auto& [entry, raw] : kTable) {
        if (raw == text) {
            return entry;
        }
    }
    return std::nullopt;
}
