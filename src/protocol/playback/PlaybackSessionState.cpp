/*
 * Reads and writes the session state with its nested section, safety block and diagnostics.
 * PlaybackSessionState::fromJson decodes the nested records through getOptional and then fills its
 * own gain-gate figures with readGainGate, the helper the safety block also uses; writeGainGate
 * mirrors it for output. Most fields are read strictly, but three diagnostics counters go through
 * counter, which accepts two keys and tolerates unreadable values. A new field needs its reader,
 * its writer and, for the records that have one, an entry in tied().
 */
#include "protocol/playback/PlaybackSessionState.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"
#include "support/text/NumberFormat.h"

using cvl::json::Object;
using cvl::json::ObjectWriter;
using namespace Qt::Literals::StringLiterals;

namespace {

// The gain-gate figures appear both at the top of a state and in its safety block, under the same
// keys; one reader and one writer serve both.
template <typename Record> void readGainGate(const Object& object, Record& record)
{
    // Works on any record that has members with these exact names, which is what lets the state
    // and the safety block share it. Renaming a member in one struct means renaming it in the
    // other and in writeGainGate, or the template no longer compiles for both.
    record.requestedRouteProbeGainDb = object.getOptional<double>(u"requested_route_probe_gain_db"_s);
    record.requestedGainDb = object.getOptional<double>(u"requested_gain_db"_s);
    record.suggestedMasterGainDbDisplay = object.getOptional<double>(u"suggested_master_gain_db_display"_s);
    record.suggestedMasterGainDbExact = object.getOptional<double>(u"suggested_master_gain_db_exact"_s);
    record.safePlayGainDb = object.getOptional<double>(u"safe_play_gain_db"_s);
    record.safePlayGainMarginDb = object.getOptional<double>(u"safe_play_gain_margin_db"_s);
    record.safePlayGainReason = object.getOptional<QString>(u"safe_play_gain_reason"_s);
    record.safePlayGainClearsClipping = object.getOptional<bool>(u"safe_play_gain_clears_clipping"_s);
    record.requestedGainClearsClipping = object.getOptional<bool>(u"requested_gain_clears_clipping"_s);
    record.transportGainGateMode = object.getOptional<QString>(u"transport_gain_gate_mode"_s);
    record.requiredSafePlayGainDb = object.getOptional<double>(u"required_safe_play_gain_db"_s);
    record.currentPlayGainDb = object.getOptional<double>(u"current_play_gain_db"_s);
    record.clippingBlocked = object.getOptional<bool>(u"clipping_blocked"_s);
    record.clippingBlockReason = object.getOptional<QString>(u"clipping_block_reason"_s);
}

template <typename Record> void writeGainGate(ObjectWriter& writer, const Record& record)
{
    // Adds to the caller's writer instead of making a new one, so the figures end up as siblings
    // of the keys already set and not in an object of their own. The keys must stay the same as in
    // readGainGate, or a state that is written and read again loses figures.
    writer.setOptional(u"requested_route_probe_gain_db"_s, record.requestedRouteProbeGainDb)
        .setOptional(u"requested_gain_db"_s, record.requestedGainDb)
        .setOptional(u"suggested_master_gain_db_display"_s, record.suggestedMasterGainDbDisplay)
        .setOptional(u"suggested_master_gain_db_exact"_s, record.suggestedMasterGainDbExact)
        .setOptional(u"safe_play_gain_db"_s, record.safePlayGainDb)
        .setOptional(u"safe_play_gain_margin_db"_s, record.safePlayGainMarginDb)
        .setOptional(u"safe_play_gain_reason"_s, record.safePlayGainReason)
        .setOptional(u"safe_play_gain_clears_clipping"_s, record.safePlayGainClearsClipping)
        .setOptional(u"requested_gain_clears_clipping"_s, record.requestedGainClearsClipping)
        .setOptional(u"transport_gain_gate_mode"_s, record.transportGainGateMode)
        .setOptional(u"required_safe_play_gain_db"_s, record.requiredSafePlayGainDb)
        .setOptional(u"current_play_gain_db"_s, record.currentPlayGainDb)
        .setOptional(u"clipping_blocked"_s, record.clippingBlocked)
        .setOptional(u"clipping_block_reason"_s, record.clippingBlockReason);
}

// The short name wins when both keys hold a readable count.
std::optional<qint64> counter(const Object& object, const QString& shortKey, const QString& countKey)
{
    // Tests whether a count was read, not whether it is nonzero: a short key holding 0 gives 0 and
    // the other key is not consulted. With 3 under the short key and 5 under the other, the result
    // is 3. The second key is tried when the first is missing or unreadable.
    if (auto value = cvl::playback::lenientInt64(object, shortKey)) {
        return value;
    }
    return cvl::playback::lenientInt64(object, countKey);
}

} // namespace

// ---- PlaybackSessionSection ----------------------------------------------------------------

QString PlaybackSessionSection::identityKey() const
{
    // Absent fields are skipped without a placeholder, so the position of a part does not tell
    // which field it came from. A section with id "s2" and end 30000 but no name or start gives
    // "s2|30000".
    QStringList parts;
    if (id) {
        parts.append(*id);
    }
    if (name) {
        parts.append(*name);
    }
    // Tests presence, not value, so a section starting at 0 still contributes "0".
    if (startMs) {
        parts.append(cvl::text::formatInteger(*startMs));
    }
    if (endMs) {
        parts.append(cvl::text::formatInteger(*endMs));
    }
    return cvl::playback::joinIdentity(parts);
}

PlaybackSessionSection PlaybackSessionSection::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionSection section;
    section.id = object.getOptional<QString>(u"id"_s);
    section.name = object.getOptional<QString>(u"name"_s);
    // Strict, unlike the diagnostics counters: a start of the wrong kind fails the section and
    // with it the state that holds it.
    section.startMs = object.getOptional<qint64>(u"start_ms"_s);
    section.endMs = object.getOptional<qint64>(u"end_ms"_s);
    return section;
}

QJsonObject PlaybackSessionSection::toJson() const
{
    return ObjectWriter()
        .setOptional(u"id"_s, id)
        .setOptional(u"name"_s, name)
        .setOptional(u"start_ms"_s, startMs)
        .setOptional(u"end_ms"_s, endMs);
}

bool PlaybackSessionSection::operator==(const PlaybackSessionSection& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

// ---- PlaybackSessionSafety -----------------------------------------------------------------

PlaybackSessionSafety PlaybackSessionSafety::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionSafety safety;
    safety.hardwareOpened = object.getOptional<bool>(u"hardware_opened"_s);
    safety.playbackStarted = object.getOptional<bool>(u"playback_started"_s);
    safety.audibleConfirmationPresent = object.getOptional<bool>(u"audible_confirmation_present"_s);
    // Given the safety block's own object, so these figures come from inside "safety" and are not
    // filled in from the top level of the state.
    readGainGate(object, safety);
    return safety;
}

QJsonObject PlaybackSessionSafety::toJson() const
{
    ObjectWriter writer;
    writer.setOptional(u"hardware_opened"_s, hardwareOpened)
        .setOptional(u"playback_started"_s, playbackStarted)
        .setOptional(u"audible_confirmation_present"_s, audibleConfirmationPresent);
    // The order of the calls does not show in the result, since QJsonObject keeps its keys sorted.
    writeGainGate(writer, *this);
    return writer;
}

bool PlaybackSessionSafety::operator==(const PlaybackSessionSafety& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

// ---- PlaybackSessionDiagnostics ------------------------------------------------------------

PlaybackSessionDiagnostics PlaybackSessionDiagnostics::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionDiagnostics diagnostics;
    // The argument order carries the precedence: the short name comes first and wins. Swapping the
    // two would change the result for an engine that sends both.
    diagnostics.underruns = counter(object, u"underruns"_s, u"underrun_count"_s);
    diagnostics.driftEvents = counter(object, u"drift_events"_s, u"drift_event_count"_s);
    diagnostics.errors = counter(object, u"errors"_s, u"error_count"_s);
    // Read with getOptional and not with counter, so it has no second key, and a value of the
    // wrong kind fails the reply where the three counters above would be absent.
    diagnostics.callbackCount = object.getOptional<qint64>(u"callback_count"_s);
    diagnostics.resourcesClosed = object.getOptional<bool>(u"resources_closed"_s);
    return diagnostics;
}

QJsonObject PlaybackSessionDiagnostics::toJson() const
{
    // Writing does not restore the key that was read: {"underruns": 3} comes back out as
    // {"underrun_count": 3}, which fromJson reads to the same value.
    return ObjectWriter()
        .setOptional(u"underrun_count"_s, underruns)
        .setOptional(u"drift_event_count"_s, driftEvents)
        .setOptional(u"error_count"_s, errors)
        .setOptional(u"callback_count"_s, callbackCount)
        .setOptional(u"resources_closed"_s, resourcesClosed);
}

// ---- PlaybackSessionState ------------------------------------------------------------------

PlaybackSessionState PlaybackSessionState::fromJson(const cvl::json::Value& value)
{
    const Object object = value.toObject();
    PlaybackSessionState state;
    state.sessionId = object.getOptional<QString>(u"session_id"_s);
    // Absent and unknown stay apart here: a missing key leaves the optional empty, while a number
    // decodes to a status of kind unknown.
    state.status = object.getOptional<PlaybackSessionStatus>(u"status"_s);
    state.driver = object.getOptional<QString>(u"driver"_s);
    state.currentSongTitle = object.getOptional<QString>(u"current_song_title"_s);
    state.positionMs = object.getOptional<qint64>(u"position_ms"_s);
    state.durationMs = object.getOptional<qint64>(u"duration_ms"_s);
    state.sectionSource = object.getOptional<PlaybackReadinessSectionSource>(u"section_source"_s);
    state.currentSection = object.getOptional<PlaybackSessionSection>(u"current_section"_s);
    // Kept as plain text, so a mode that Decode<PlaybackRoutingMode> would refuse does not fail
    // the whole state.
    state.routingMode = object.getOptional<QString>(u"routing_mode"_s);
    state.masterGainDb = object.getOptional<double>(u"master_gain_db"_s);
    state.diagnostics = object.getOptional<PlaybackSessionDiagnostics>(u"diagnostics"_s);
    state.safety = object.getOptional<PlaybackSessionSafety>(u"safety"_s);
    // Uses the top-level object. Nothing reconciles these figures with the copy in safety, so the
    // two may differ or just one may be present.
    readGainGate(object, state);
    return state;
}

QJsonObject PlaybackSessionState::toJson() const
{
    ObjectWriter writer;
    writer.setOptional(u"session_id"_s, sessionId)
        .setOptional(u"status"_s, status)
        .setOptional(u"driver"_s, driver)
        .setOptional(u"current_song_title"_s, currentSongTitle)
        .setOptional(u"position_ms"_s, positionMs)
        .setOptional(u"duration_ms"_s, durationMs)
        .setOptional(u"section_source"_s, sectionSource)
        .setOptional(u"current_section"_s, currentSection)
        .setOptional(u"routing_mode"_s, routingMode)
        .setOptional(u"master_gain_db"_s, masterGainDb)
        .setOptional(u"diagnostics"_s, diagnostics)
        .setOptional(u"safety"_s, safety);
    writeGainGate(writer, *this);
    return writer;
}

bool PlaybackSessionState::operator==(const PlaybackSessionState& other) const
{
    // Covers both copies of the gain gate: states that differ only inside safety are unequal.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
