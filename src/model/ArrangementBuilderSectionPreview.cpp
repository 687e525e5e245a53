/*
 * Derives where a section came from, words its bar length and confidence for display, and converts
 * the preview record to and from JSON. Two tables pair each enum case with its text and serve both
 * directions: rawValue looks up the text, the FromRawValue functions and the Decode
 * specializations look up the case. fromJson and toJson reach these tables through Decode and
 * Encode, so the JSON text is the same as the one rawValue gives.
 */
#include "model/ArrangementBuilderSectionPreview.h"

#include "support/json/RawValueTable.h"
#include "support/text/NumberConversion.h"
#include "support/text/NumberFormat.h"

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace {

// The size is part of the type, so a new case needs both a row here and a higher number. Changing
// a text makes JSON written with the old one undecodable, as there is no fallback case.
constexpr cvl::json::RawValueTable<ArrangementSectionSourceType, 5> sourceTypeTexts { {
    { ArrangementSectionSourceType::marker, u"marker" },
    { ArrangementSectionSourceType::locator, u"locator" },
    { ArrangementSectionSourceType::ambiguous, u"ambiguous" },
    { ArrangementSectionSourceType::midi, u"midi" },
    { ArrangementSectionSourceType::unknown, u"unknown" },
} };

constexpr cvl::json::RawValueTable<ArrangementSectionEditStatus, 4> editStatusTexts { {
    { ArrangementSectionEditStatus::previewOnly, u"previewOnly" },
    { ArrangementSectionEditStatus::safeCandidate, u"safeCandidate" },
    { ArrangementSectionEditStatus::needsReview, u"needsReview" },
    { ArrangementSectionEditStatus::notEditableYet, u"notEditableYet" },
} };

} // namespace

QString rawValue(ArrangementSectionSourceType type)
{
    return cvl::json::rawValueIn(sourceTypeTexts, type);
}

std::optional<ArrangementSectionSourceType> arrangementSectionSourceTypeFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(sourceTypeTexts, raw);
}

QString rawValue(ArrangementSectionEditStatus status)
{
    return cvl::json::rawValueIn(editStatusTexts, status);
}

std::optional<ArrangementSectionEditStatus> arrangementSectionEditStatusFromRawValue(QStringView raw)
{
    return cvl::json::caseIn(editStatusTexts, raw);
}

ArrangementSectionSourceType cvl::json::Decode<ArrangementSectionSourceType>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(sourceTypeTexts, v, u"ArrangementSectionSourceType");
}

ArrangementSectionEditStatus cvl::json::Decode<ArrangementSectionEditStatus>::decode(const cvl::json::Value& v)
{
    return cvl::json::decodeRawValue(editStatusTexts, v, u"ArrangementSectionEditStatus");
}

ArrangementSectionSourceType deriveArrangementSectionSourceType(
    const AttachedALSSection& section, const std::optional<QString>& detectedSectionSource)
{
    // Presence decides, not content: a section source that is present but empty still hides the
    // set's source and ends as `unknown`.
    const std::optional<QString>& source = section.source ? section.source : detectedSectionSource;
    // Tested before the source, so a flagged section is `ambiguous` even with no source or with
    // "marker_track".
    if (section.ambiguous.value_or(false)) {
        return ArrangementSectionSourceType::ambiguous;
    }
    // Must come before the comparisons below, which dereference the optional.
    if (!source) {
        return ArrangementSectionSourceType::unknown;
    }
    // A locator the engine only inferred is not trusted to be one.
    if (section.inferred.value_or(false) && *source == u"locator"_s) {
        return ArrangementSectionSourceType::ambiguous;
    }
    // The inferred flag no longer matters from here on: an inferred section from "marker_track" is
    // still `marker`.
    if (*source == u"marker_track"_s) {
        return ArrangementSectionSourceType::marker;
    }
    if (*source == u"locator"_s) {
        return ArrangementSectionSourceType::locator;
    }
    if (*source == u"midi_clip"_s) {
        return ArrangementSectionSourceType::midi;
    }
    return ArrangementSectionSourceType::unknown;
}

QString ArrangementBuilderSectionPreview::barLengthLabel() const
{
    // NaN has to be caught here, because it is unequal to itself and would pass the fraction test
    // below.
    if (!barLength || !std::isfinite(*barLength)) {
        return u"Unknown"_s;
    }
    const double length = *barLength;
    // 7.5 rounds to 8, which differs, so it is a fraction; 8.0 equals its rounded value and goes
    // on to the integer form.
    if (std::round(length) != length) {
        // Only values below 2^52 have a fraction, so this stays short.
        return cvl::text::formatFixed(length, 1) + u" bars"_s;
    }
    if (const auto bars = cvl::text::toInt64(length)) {
        return cvl::text::formatInteger(*bars) + u" bars"_s;
    }
    return u"Unknown"_s;
}

std::optional<QString> ArrangementBuilderSectionPreview::confidenceLabel() const
{
    if (!confidence) {
        return std::nullopt;
    }
    // There is no clamping: 0.875 gives 87.5 and reads "88%", while 1.2 reads "120%".
    if (const auto percent = cvl::text::roundToInt64(*confidence * 100)) {
        return cvl::text::formatInteger(*percent) + u'%';
    }
    return u"Unknown"_s;
}

ArrangementBuilderSectionPreview ArrangementBuilderSectionPreview::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ArrangementBuilderSectionPreview preview;
    // Keys read with get are required, so the defaults in the struct do not stand in for a missing
    // one; only the position, bar length and confidence may be absent.
    preview.id = object.get<qint64>(u"id"_s);
    preview.name = object.get<QString>(u"name"_s);
    preview.sourceType = object.get<ArrangementSectionSourceType>(u"sourceType"_s);
    preview.position = object.getOptional<double>(u"position"_s);
    preview.barLength = object.getOptional<double>(u"barLength"_s);
    preview.editStatus = object.get<ArrangementSectionEditStatus>(u"editStatus"_s);
    preview.confidence = object.getOptional<double>(u"confidence"_s);
    return preview;
}

QJsonObject ArrangementBuilderSectionPreview::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"name"_s, name)
        .set(u"sourceType"_s, sourceType)
        .setOptional(u"position"_s, position)
        .setOptional(u"barLength"_s, barLength)
        .set(u"editStatus"_s, editStatus)
        .setOptional(u"confidence"_s, confidence);
}
