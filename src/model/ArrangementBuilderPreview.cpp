/*
 * Turns the analysis of an attached Live set into rows ready for display: headline metrics,
 * sections, track groups and output routings. Each row function reads the analysis held by the
 * preview and builds its list afresh, so none depends on another having run. Sections take the
 * most work, since their names, lengths and edit statuses are derived, while the other rows are
 * mostly copied. The JSON functions write and read the same keys, so a key changed on one side
 * must be changed on the other.
 */
#include "model/ArrangementBuilderPreview.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberFormat.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

// A locator or ambiguous section needs review even when the set is safe to arrange. For the other
// types the flag decides: without it they are not editable yet, and with it marker and MIDI
// sections become safe candidates.
ArrangementSectionEditStatus editStatusFor(ArrangementSectionSourceType type, bool safeToArrange)
{
    switch (type) {
    case ArrangementSectionSourceType::locator:
    case ArrangementSectionSourceType::ambiguous:
        return ArrangementSectionEditStatus::needsReview;
    case ArrangementSectionSourceType::marker:
    case ArrangementSectionSourceType::midi:
        return safeToArrange ? ArrangementSectionEditStatus::safeCandidate
                             : ArrangementSectionEditStatus::notEditableYet;
    // Leaves the switch for the return below, where an unknown source gets a preview at most and
    // never becomes a candidate.
    case ArrangementSectionSourceType::unknown:
        break;
    }
    return safeToArrange ? ArrangementSectionEditStatus::previewOnly : ArrangementSectionEditStatus::notEditableYet;
}

// The start beat wins whenever it is present, even at 0, because the test is for presence and not
// for value. The time is a fallback, and a section with neither has no position.
std::optional<double> positionOf(const AttachedALSSection& section)
{
    return section.startBeat ? section.startBeat : section.time;
}

// Counts four beats to the bar for every section, so 32 beats make 8 bars.
constexpr double barsPerBeat = 0.25;
constexpr qsizetype maxListedTrackNames = 4;

} // namespace

// ---- rows -----------------------------------------------------------------------------------

ArrangementBuilderMetric ArrangementBuilderMetric::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return ArrangementBuilderMetric { object.get<QString>(u"label"_s), object.get<QString>(u"value"_s) };
}

QJsonObject ArrangementBuilderMetric::toJson() const
{
    return cvl::json::ObjectWriter().set(u"label"_s, label).set(u"value"_s, value);
}

QString ArrangementBuilderTrackGroupPreview::trackNamesText() const
{
    QStringList names;
    for (const AttachedALSTrackReference& track : tracks) {
        // Unnamed tracks are passed over before the limit is checked, so they don't use up one of
        // the four places.
        if (track.name.isEmpty()) {
            continue;
        }
        names.append(track.name);
        if (names.size() == maxListedTrackNames) {
            break;
        }
    }
    return names.isEmpty() ? u"No tracks detected"_s : names.join(u", "_s);
}

ArrangementBuilderTrackGroupPreview ArrangementBuilderTrackGroupPreview::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return ArrangementBuilderTrackGroupPreview { object.get<QString>(u"role"_s), object.get<qint64>(u"count"_s),
        object.get<std::vector<AttachedALSTrackReference>>(u"tracks"_s) };
}

QJsonObject ArrangementBuilderTrackGroupPreview::toJson() const
{
    return cvl::json::ObjectWriter().set(u"role"_s, role).set(u"count"_s, count).set(u"tracks"_s, tracks);
}

QString ArrangementBuilderRoutingPreview::id() const
{
    // A missing label adds nothing after the second dash, so it gives the same id as an empty
    // label: name "Main" with pair "1/2" becomes "Main-1/2-". Rows that agree in all three fields
    // share an id.
    return name + u'-' + outputPair + u'-' + outputLabel.value_or(QString());
}

ArrangementBuilderRoutingPreview ArrangementBuilderRoutingPreview::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    return ArrangementBuilderRoutingPreview { object.get<QString>(u"name"_s), object.get<QString>(u"outputPair"_s),
        object.getOptional<QString>(u"outputLabel"_s) };
}

QJsonObject ArrangementBuilderRoutingPreview::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"name"_s, name)
        .set(u"outputPair"_s, outputPair)
        .setOptional(u"outputLabel"_s, outputLabel);
}

// ---- preview --------------------------------------------------------------------------------

std::vector<ArrangementBuilderMetric> ArrangementBuilderPreview::metrics() const
{
    using cvl::text::formatInteger;
    // Rows appear in the order written here. The section count is taken from the list itself, so
    // it agrees with the number of rows sectionPreviews returns, whereas the other counts are
    // stored figures of the analysis.
    return {
        { u"Live"_s, analysis.abletonVersion.value_or(u"Unknown"_s) },
        { u"Tracks"_s, formatInteger(analysis.trackCount) },
        { u"Locators"_s, formatInteger(analysis.locatorCount) },
        { u"Audio"_s, formatInteger(analysis.audioClipCount) },
        { u"MIDI"_s, formatInteger(analysis.midiClipCount) },
        { u"Sections"_s, formatInteger(static_cast<qint64>(analysis.detectedSections.size())) },
        { u"Source"_s, sectionSourceLabel(analysis.detectedSectionSource) },
    };
}

std::vector<ArrangementBuilderSectionPreview> ArrangementBuilderPreview::sectionPreviews() const
{
    const std::vector<AttachedALSSection>& sections = analysis.detectedSections;
    std::vector<ArrangementBuilderSectionPreview> rows;
    rows.reserve(sections.size());
    for (size_t i = 0; i < sections.size(); ++i) {
        const AttachedALSSection& section = sections[i];
        ArrangementBuilderSectionPreview row;
        // The id is the index in the list, so it identifies a section only as long as the analysis
        // keeps its sections in the same order.
        row.id = static_cast<qint64>(i);

        const QString name = section.name ? cvl::text::trimmed(*section.name) : QString();
        // A name that is missing or only white space falls back to the place in the whole list,
        // counted from 1: an unnamed third section is "Marker 3" even if the first two have names.
        row.name = name.isEmpty() ? u"Marker "_s + cvl::text::formatInteger(static_cast<qint64>(i) + 1) : name;

        // Must be set before the edit status below, which is chosen from it.
        row.sourceType = deriveArrangementSectionSourceType(section, analysis.detectedSectionSource);
        row.position = positionOf(section);
        // Measured to the next section in list order, not the next by position: sections the
        // engine lists out of order get no length rather than a wrong one.
        if (row.position && i + 1 < sections.size()) {
            // Sections at beats 16 and 48 give (48 - 16) * 0.25 = 8 bars for the first. The length
            // stays unset for the last section, when the next one has no position, and when both
            // start at the same place.
            const std::optional<double> next = positionOf(sections[i + 1]);
            if (next && *next > *row.position) {
                row.barLength = (*next - *row.position) * barsPerBeat;
            }
        }
        row.editStatus = editStatusFor(row.sourceType, analysis.safeToArrange);
        row.confidence = section.confidence;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ArrangementBuilderTrackGroupPreview> ArrangementBuilderPreview::trackGroupPreviews() const
{
    std::vector<ArrangementBuilderTrackGroupPreview> rows;
    rows.reserve(static_cast<size_t>(AttachedALSAnalysis::roleOrder().size()));
    // Walking the fixed role order rather than the detected roles keeps the rows in the same
    // places for every set. A role that wasn't detected still gets a row with a count of 0, and a
    // detected role outside that order gets none.
    for (const QString& role : AttachedALSAnalysis::roleOrder()) {
        const auto it = analysis.detectedRoles.find(role);
        if (it == analysis.detectedRoles.end()) {
            rows.push_back({ role, 0, {} });
        } else {
            // The count comes from the analysis and is not recomputed from the tracks, so the two
            // are carried over as they stand.
            rows.push_back({ role, it->second.count, it->second.tracks });
        }
    }
    return rows;
}

std::vector<ArrangementBuilderRoutingPreview> ArrangementBuilderPreview::routingPreviews() const
{
    std::vector<ArrangementBuilderRoutingPreview> rows;
    if (!analysis.routingSummary) {
        return rows;
    }
    for (const AttachedALSExternalOutput& output : analysis.routingSummary->externalOutputs) {
        // An output without a pair, or with an empty one, gets no row. The check also guards the
        // dereference in the next statement; the label may be absent and is passed on as an
        // optional.
        if (output.outputPair && !output.outputPair->isEmpty()) {
            rows.push_back({ output.name, *output.outputPair, output.outputLabel });
        }
    }
    return rows;
}

QString ArrangementBuilderPreview::sectionSourceLabel(const std::optional<QString>& source)
{
    // An absent source compares unequal to each of these strings and so ends as "Unknown", as does
    // any other spelling: the comparison is exact and case-sensitive.
    if (source == u"marker_track"_s) {
        return u"Marker"_s;
    }
    if (source == u"locator"_s) {
        return u"Locator"_s;
    }
    if (source == u"midi_clip"_s) {
        return u"MIDI"_s;
    }
    return u"Unknown"_s;
}

ArrangementBuilderPreview ArrangementBuilderPreview::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    // The values fill the struct by position, so their order here must follow the order in which
    // its fields are declared. Swapping the two ids would still compile.
    return ArrangementBuilderPreview { object.get<QUuid>(u"id"_s), object.get<QUuid>(u"songID"_s),
        object.get<QString>(u"songTitle"_s), object.get<AttachedALSAnalysis>(u"analysis"_s) };
}

QJsonObject ArrangementBuilderPreview::toJson() const
{
    return cvl::json::ObjectWriter()
        .set(u"id"_s, id)
        .set(u"songID"_s, songID)
        .set(u"songTitle"_s, songTitle)
        .set(u"analysis"_s, analysis);
}

bool shouldShowAnalysis(bool isExpanded, const std::optional<AttachedALSAnalysis>& analysis)
{
    // An expanded row with no analysis shows nothing, so a caller that gets true can read the
    // optional's value.
    return isExpanded && analysis.has_value();
}
