#pragma once

// The coarse class of a folder the user picked, which is all analytics learns about its path.

#include <QString>
#include <QStringView>

#include <optional>

enum class OutputLocationType { desktop, documents, externalVolume, unknown };

// "desktop", "documents", "external_volume", "unknown".
[[nodiscard]] QString rawValue(OutputLocationType type);
[[nodiscard]] std::optional<OutputLocationType> outputLocationTypeFromRawValue(QStringView text);
