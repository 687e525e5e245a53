#pragma once

#include "model/AttachedALSSection.h"
#include "support/json/JsonDecoder.h"
#include "support/json/JsonEncoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringView>

#include <optional>

// Where a section of an attached set was found; written as the case name, no fallback.
enum class ArrangementSectionSourceType { marker, locator, ambiguous, midi, unknown };

// What the arrangement builder may do with a section; written as the case name, no fallback.
enum class ArrangementSectionEditStatus { previewOnly, safeCandidate, needsReview, notEditableYet };

[[nodiscard]] QString rawValue(ArrangementSectionSourceType type);
[[nodiscard]] std::optional<ArrangementSectionSourceType> arrangementSectionSourceTypeFromRawValue(QStringView raw);
[[nodiscard]] QString rawValue(ArrangementSectionEditStatus status);
[[nodiscard]] std::optional<ArrangementSectionEditStatus> arrangementSectionEditStatusFromRawValue(QStringView raw);

// The section's own source, else the set's detected one. An ambiguous section is `ambiguous`; an
// inferred one is `unknown` without a source and `ambiguous` when it came from a locator; then
// "marker_track", "locator" and "midi_clip" (exactly, case-sensitive) give `marker`, `locator`
// and `midi`, and anything else or nothing gives `unknown`.
[[nodiscard]] ArrangementSectionSourceType deriveArrangementSectionSourceType(
    const AttachedALSSection& section, const std::optional<QString>& detectedSectionSource);

// One section or marker as the arrangement preview lists it. JSON keys are the field names.
struct ArrangementBuilderSectionPreview {
    qint64 id = 0; // the section's 0-based place in the analysis
    QString name;
    ArrangementSectionSourceType sourceType = ArrangementSectionSourceType::unknown;
    std::optional<double> position; // in beats
    std::optional<double> barLength;
    ArrangementSectionEditStatus editStatus = ArrangementSectionEditStatus::previewOnly;
    std::optional<double> confidence; // a fraction

    bool operator==(const ArrangementBuilderSectionPreview&) const = default;

    // "8 bars" for a whole length (also "1 bars"), "7.5 bars" otherwise (one digit after the
    // point), "Unknown" without a length. A length that is not finite or too large for a 64-bit
    // integer (no real arrangement comes near) also reads "Unknown", which keeps the label short.
    [[nodiscard]] QString barLengthLabel() const;

    // "87%": the hundredfold confidence rounded half away from zero; none without a confidence.
    // A confidence whose percentage is not finite or does not fit a 64-bit integer reads "Unknown".
    [[nodiscard]] std::optional<QString> confidenceLabel() const;

    static ArrangementBuilderSectionPreview fromJson(const cvl::json::Value& value);
    // A non-finite position, length or confidence fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};

template <> struct cvl::json::Decode<ArrangementSectionSourceType> {
    static ArrangementSectionSourceType decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<ArrangementSectionSourceType> {
    static QJsonValue encode(ArrangementSectionSourceType v) { return rawValue(v); }
};

template <> struct cvl::json::Decode<ArrangementSectionEditStatus> {
    static ArrangementSectionEditStatus decode(const cvl::json::Value& v);
};

template <> struct cvl::json::Encode<ArrangementSectionEditStatus> {
    static QJsonValue encode(ArrangementSectionEditStatus v) { return rawValue(v); }
};
