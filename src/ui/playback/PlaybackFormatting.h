#pragma once

// The text and colour rules every panel of the playback readiness screen prints engine values
// with, so that a time, gain, flag or count reads the same wherever it appears. All pure.

#include "protocol/playback/PlaybackReadinessManifestSummary.h"

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace PlaybackFormatting {

// Named colours of the playback panels.
[[nodiscard]] QColor infoBlue();
[[nodiscard]] QColor passGreen();
[[nodiscard]] QColor warningAmber();
[[nodiscard]] QColor errorRed();
[[nodiscard]] QColor softRed();

// A play position: minutes (not capped at 59), ":" and two-digit seconds ("1:05", "60:00").
[[nodiscard]] QString clockText(qint64 milliseconds);
// A duration with unit letters ("3m 5s"); never in hours.
[[nodiscard]] QString minutesSecondsText(qint64 milliseconds);
// "Timing not reported", "Starts 0:05" or "0:00 - 1:12".
[[nodiscard]] QString sectionTimingText(const PlaybackReadinessSectionPreview& section);
// Where the sections came from, or none without a summary or source.
[[nodiscard]] std::optional<QString> sectionSourceNote(const std::optional<PlaybackReadinessManifestSummary>& summary);
// An engine fallback reason for display (trimmed; the dependency code becomes a sentence).
[[nodiscard]] std::optional<QString> fallbackReasonText(const std::optional<QString>& reason);
// "%.2f" and " dB".
[[nodiscard]] std::optional<QString> decibelText(std::optional<double> value);
[[nodiscard]] std::optional<QString> yesNoText(std::optional<bool> value);
[[nodiscard]] std::optional<QString> countText(std::optional<qint64> value);
// Blocking and error red, warning amber, anything else info blue (lower-cased, not trimmed).
[[nodiscard]] QColor severityColor(const QString& severity);

// printf's "%.2f" without the C locale: a negative value that shows as zero keeps its sign.
[[nodiscard]] QString twoDecimals(double value);
[[nodiscard]] std::optional<QString> twoDecimals(std::optional<double> value);

// A number typed by the user or sent as text by the engine, read the POSIX way (point as decimal
// separator, optional sign and exponent) from the trimmed text, which must be consumed whole.
// Values that are not finite are refused: no request can carry them.
[[nodiscard]] std::optional<double> parseNumber(const QString& text);

// The last path component of the trimmed path (a trailing slash does not count), or the
// placeholder when the path is blank.
[[nodiscard]] QString pathDisplayText(const QString& path, const QString& placeholder);
// The last path component of a path, as a file URL made from it names it.
[[nodiscard]] QString lastPathComponent(const QString& path);

// One name/value row as the panels draw it: the value trimmed, "Not reported" when it is absent or
// blank. Keys: "label", "text", "reported" (false for the placeholder).
[[nodiscard]] QVariantMap detailRow(const QString& label, const std::optional<QString>& value);

} // namespace PlaybackFormatting
