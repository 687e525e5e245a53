#pragma once

// How the message card looks for one message: its icon and accent colour. Messages are made in
// the state layer (FriendlyMessage) and drawn by the card in the interface layer, so the style
// lives here, below both.

#include <QString>
#include <QStringView>

#include <optional>

enum class CVLMessageCardStyle { hold, question, confirmation, error, info, success };

// The case name: "hold", "question", "confirmation", "error", "info", "success".
[[nodiscard]] QString rawValue(CVLMessageCardStyle style);
[[nodiscard]] std::optional<CVLMessageCardStyle> cvlMessageCardStyleFromRawValue(QStringView text);
