/*
 * Converts three privacy statements between JSON and optional booleans and compares them. The code
 * only carries the statements: it performs no redaction and blocks no upload or audio output
 * itself.
 */
#include "protocol/playback/PlaybackReadinessPrivacy.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessPrivacy PlaybackReadinessPrivacy::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessPrivacy record;
    // A missing key stays an empty optional and is not turned into false, so silence is kept apart
    // from a denied guarantee.
    record.noRawAudioOutput = object.getOptional<bool>(u"no_raw_audio_output"_s);
    record.noUpload = object.getOptional<bool>(u"no_upload"_s);
    record.pathsRedacted = object.getOptional<bool>(u"paths_redacted"_s);
    return record;
}

QJsonObject PlaybackReadinessPrivacy::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"no_raw_audio_output"_s, noRawAudioOutput)
        .setOptional(u"no_upload"_s, noUpload)
        .setOptional(u"paths_redacted"_s, pathsRedacted);
}

bool PlaybackReadinessPrivacy::operator==(const PlaybackReadinessPrivacy& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}
