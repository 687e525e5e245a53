/*
 * Converts a report on signal peaks, clipping and playback gains between JSON and a C++ value, and
 * compares two such values. Decoding copies each key into its own field and encoding puts the
 * fields back under the same keys, so a new field has to be added to both functions and to the
 * tied() list in the header. The fields are not checked against each other: a gain, its reason and
 * its clears-clipping flag arrive side by side and may disagree or be partly absent.
 */
#include "protocol/playback/PlaybackReadinessGainStagingSummary.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessGainStagingSummary PlaybackReadinessGainStagingSummary::fromJson(const cvl::json::Value& value)
{
    // The object is taken once and the lookups below all go through it. An absent key leaves just
    // its own field empty, so a reply with only max_peak gives a record with one field set.
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessGainStagingSummary record;
    record.sweepRun = object.getOptional<bool>(u"sweep_run"_s);
    record.maxPeak = object.getOptional<double>(u"max_peak"_s);
    // The list comes in whatever length was sent; nothing here ties it to a channel count or to
    // max_peak.
    record.peakByChannel = object.getOptional<std::vector<double>>(u"peak_by_channel"_s);
    record.clippedSampleCount = object.getOptional<qint64>(u"clipped_sample_count"_s);
    record.clippingStatus = object.getOptional<QString>(u"clipping_status"_s);
    record.worstPositionMs = object.getOptional<qint64>(u"worst_position_ms"_s);
    record.worstPositionLabel = object.getOptional<QString>(u"worst_position_label"_s);
    record.worstSectionName = object.getOptional<QString>(u"worst_section_name"_s);
    record.suggestedMasterGainDb = object.getOptional<double>(u"suggested_master_gain_db"_s);
    record.recommendedGainClearsClipping = object.getOptional<bool>(u"recommended_gain_clears_clipping"_s);
    // The display and exact forms are read from keys of their own next to the plain one. None is
    // calculated from another here, so a display value of -3.1 can stand beside an exact -3.08.
    record.suggestedMasterGainDbDisplay = object.getOptional<double>(u"suggested_master_gain_db_display"_s);
    record.suggestedMasterGainDbExact = object.getOptional<double>(u"suggested_master_gain_db_exact"_s);
    record.safePlayGainDb = object.getOptional<double>(u"safe_play_gain_db"_s);
    record.safePlayGainMarginDb = object.getOptional<double>(u"safe_play_gain_margin_db"_s);
    record.safePlayGainReason = object.getOptional<QString>(u"safe_play_gain_reason"_s);
    record.safePlayGainClearsClipping = object.getOptional<bool>(u"safe_play_gain_clears_clipping"_s);
    record.requestedGainDb = object.getOptional<double>(u"requested_gain_db"_s);
    record.requestedGainClearsClipping = object.getOptional<bool>(u"requested_gain_clears_clipping"_s);
    record.transportGainGateMode = object.getOptional<QString>(u"transport_gain_gate_mode"_s);
    record.requiredSafePlayGainDb = object.getOptional<double>(u"required_safe_play_gain_db"_s);
    record.currentPlayGainDb = object.getOptional<double>(u"current_play_gain_db"_s);
    // The flag and the reason are read independently, so a reason may be present while the flag is
    // false or missing.
    record.clippingBlocked = object.getOptional<bool>(u"clipping_blocked"_s);
    record.clippingBlockReason = object.getOptional<QString>(u"clipping_block_reason"_s);
    return record;
}

QJsonObject PlaybackReadinessGainStagingSummary::toJson() const
{
    // Each optional is handed over whole rather than unwrapped, which lets the writer tell a
    // missing value from 0 or false. The key texts must match those in fromJson, since a mismatch
    // would lose that field on a round trip.
    return cvl::json::ObjectWriter()
        .setOptional(u"sweep_run"_s, sweepRun)
        .setOptional(u"max_peak"_s, maxPeak)
        .setOptional(u"peak_by_channel"_s, peakByChannel)
        .setOptional(u"clipped_sample_count"_s, clippedSampleCount)
        .setOptional(u"clipping_status"_s, clippingStatus)
        .setOptional(u"worst_position_ms"_s, worstPositionMs)
        .setOptional(u"worst_position_label"_s, worstPositionLabel)
        .setOptional(u"worst_section_name"_s, worstSectionName)
        .setOptional(u"suggested_master_gain_db"_s, suggestedMasterGainDb)
        .setOptional(u"recommended_gain_clears_clipping"_s, recommendedGainClearsClipping)
        .setOptional(u"suggested_master_gain_db_display"_s, suggestedMasterGainDbDisplay)
        .setOptional(u"suggested_master_gain_db_exact"_s, suggestedMasterGainDbExact)
        .setOptional(u"safe_play_gain_db"_s, safePlayGainDb)
        .setOptional(u"safe_play_gain_margin_db"_s, safePlayGainMarginDb)
        .setOptional(u"safe_play_gain_reason"_s, safePlayGainReason)
        .setOptional(u"safe_play_gain_clears_clipping"_s, safePlayGainClearsClipping)
        .setOptional(u"requested_gain_db"_s, requestedGainDb)
        .setOptional(u"requested_gain_clears_clipping"_s, requestedGainClearsClipping)
        .setOptional(u"transport_gain_gate_mode"_s, transportGainGateMode)
        .setOptional(u"required_safe_play_gain_db"_s, requiredSafePlayGainDb)
        .setOptional(u"current_play_gain_db"_s, currentPlayGainDb)
        .setOptional(u"clipping_blocked"_s, clippingBlocked)
        .setOptional(u"clipping_block_reason"_s, clippingBlockReason);
}

bool PlaybackReadinessGainStagingSummary::operator==(const PlaybackReadinessGainStagingSummary& other) const
{
    // Both sides are tuples built by the same private function, so fields line up by position. A
    // field left out of tied() would be ignored here without a compile error.
    return cvl::playback::tiedEqual(tied(), other.tied());
}
