#pragma once

// Which plans the plans request lists; the raw value is its "filter" query item.

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

enum class EnginePlanFilter { upcoming, past, all };

// upcoming, past, all.
[[nodiscard]] const std::vector<EnginePlanFilter>& allEnginePlanFilters();
// "future", "past", "all" (note: upcoming is "future").
[[nodiscard]] QString rawValue(EnginePlanFilter filter);
[[nodiscard]] std::optional<EnginePlanFilter> enginePlanFilterFromRawValue(QStringView text);
