#pragma once

// How markers are made in a built project from the analysis of the guide. A generation request
// carries the locator mode derived from it.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class GenerationMarkerMode { regular, ableset, sections, off };

// regular, ableset, sections, off.
[[nodiscard]] const std::vector<GenerationMarkerMode>& allGenerationMarkerModes();
// The case name: "regular", "ableset", "sections", "off".
[[nodiscard]] QString rawValue(GenerationMarkerMode mode);
// Exact match of a raw value only: "Regular" or " off" give none.
[[nodiscard]] std::optional<GenerationMarkerMode> generationMarkerModeFromRawValue(QStringView text);
// Plain texts, the same in every interface language.
[[nodiscard]] QString label(GenerationMarkerMode mode);
[[nodiscard]] QString detail(GenerationMarkerMode mode);
// None for regular (the engine's default), otherwise the raw value.
[[nodiscard]] std::optional<QString> locatorMode(GenerationMarkerMode mode);
