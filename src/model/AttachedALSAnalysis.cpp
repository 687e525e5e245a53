/*
 * Reads the engine's analysis record from JSON, writes it back, and turns its roles and routing
 * into text lines for display. Both line builders work only from the decoded fields and return a
 * fresh list on each call. The role lines follow the fixed order of roleOrder, while the output
 * lines follow the order of the stored routing summary. The nested records are converted by their
 * own types, so a failure in one of them ends the decoding here too.
 */
#include "model/AttachedALSAnalysis.h"

#include "support/json/RawValueTable.h"
#include "support/json/JsonEncoder.h"
#include "support/text/NumberFormat.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QStringList& AttachedALSAnalysis::roleOrder()
{
    static const QStringList order { u"Click"_s, u"Guide"_s, u"Drums"_s, u"Bass"_s, u"Keys"_s, u"Guitars"_s,
        u"Pads/Strings"_s, u"Vocals"_s, u"Loops/Misc"_s, u"Mix"_s, u"Other"_s };
    return order;
}

QStringList AttachedALSAnalysis::detectedRoleLines() const
{
    QStringList lines;
    // Walks the fixed order rather than the map, which sorts by key and would put "Bass" before
    // "Click". A role name outside the order is never looked up.
    for (const QString& role : roleOrder()) {
        const auto it = detectedRoles.find(role);
        if (it != detectedRoles.end() && it->second.count > 0) {
            lines.append(role + u' ' + cvl::text::formatInteger(it->second.count));
        }
    }
    return lines;
}

QStringList AttachedALSAnalysis::externalOutputLines() const
{
    QStringList lines;
    if (!routingSummary) {
        return lines;
    }
    for (const AttachedALSExternalOutput& output : routingSummary->externalOutputs) {
        // Only a missing or empty pair is skipped; one made of spaces passes, as the pair is not
        // trimmed.
        if (!output.outputPair || output.outputPair->isEmpty()) {
            continue;
        }
        // " Main " with the pair "3/4" gives "Main 3/4"; a name of spaces only gives "3/4".
        const QString name = cvl::text::trimmed(output.name);
        lines.append(name.isEmpty() ? *output.outputPair : name + u' ' + *output.outputPair);
    }
    return lines;
}

AttachedALSAnalysis AttachedALSAnalysis::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    AttachedALSAnalysis analysis;
    analysis.schemaVersion = object.getOptional<QString>(u"schema_version"_s);
    analysis.ok = object.getOptional<bool>(u"ok"_s);
    analysis.sourcePath = object.get<QString>(u"source_path"_s);
    analysis.abletonVersion = object.getOptional<QString>(u"ableton_version"_s);
    analysis.trackCount = object.get<qint64>(u"track_count"_s);
    analysis.locatorCount = object.get<qint64>(u"locator_count"_s);
    analysis.audioClipCount = object.get<qint64>(u"audio_clip_count"_s);
    analysis.midiClipCount = object.get<qint64>(u"midi_clip_count"_s);
    analysis.detectedSections = object.get<std::vector<AttachedALSSection>>(u"detected_sections"_s);
    analysis.detectedSectionSource = object.getOptional<QString>(u"detected_section_source"_s);
    // Role names outside roleOrder are kept, so toJson writes them back.
    analysis.detectedRoles = object.get<std::map<QString, AttachedALSRoleSummary>>(u"detected_roles"_s);
    analysis.routingSummary = object.getOptional<AttachedALSRoutingSummary>(u"routing_summary"_s);
    analysis.mediaReferencesSummary
        = object.getOptional<AttachedALSMediaReferencesSummary>(u"media_references_summary"_s);
    // This list is required, unlike the warnings of the media summary, which read as empty when
    // missing.
    analysis.safetyWarnings = cvl::json::textList(object, u"safety_warnings"_s);
    analysis.safeToArrange = object.get<bool>(u"safe_to_arrange"_s);
    analysis.safeToRoute = object.get<bool>(u"safe_to_route"_s);
    analysis.unsupportedReasons = cvl::json::textList(object, u"unsupported_reasons"_s);
    return analysis;
}

// Uses the same keys as fromJson. A new field has to be added in both places, or it is lost when
// the analysis is stored and read again.
QJsonObject AttachedALSAnalysis::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"schema_version"_s, schemaVersion)
        .setOptional(u"ok"_s, ok)
        .set(u"source_path"_s, sourcePath)
        .setOptional(u"ableton_version"_s, abletonVersion)
        .set(u"track_count"_s, trackCount)
        .set(u"locator_count"_s, locatorCount)
        .set(u"audio_clip_count"_s, audioClipCount)
        .set(u"midi_clip_count"_s, midiClipCount)
        .set(u"detected_sections"_s, detectedSections)
        .setOptional(u"detected_section_source"_s, detectedSectionSource)
        .set(u"detected_roles"_s, detectedRoles)
        .setOptional(u"routing_summary"_s, routingSummary)
        .setOptional(u"media_references_summary"_s, mediaReferencesSummary)
        .set(u"safety_warnings"_s, safetyWarnings)
        .set(u"safe_to_arrange"_s, safeToArrange)
        .set(u"safe_to_route"_s, safeToRoute)
        .set(u"unsupported_reasons"_s, unsupportedReasons);
}
