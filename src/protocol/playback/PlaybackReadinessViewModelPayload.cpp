/*
 * Reads, writes and compares the engine's display model, which nests rows in sections and sections
 * in a payload. Decoding starts at the payload and reaches the inner types through their own
 * fromJson. The payload may lack any of its keys, but a row needs its label and value and a
 * section its title and rows. Rows and sections can also produce a text identity from their
 * fields.
 */
#include "protocol/playback/PlaybackReadinessViewModelPayload.h"

#include "protocol/playback/PlaybackCoding.h"

#include "support/json/JsonEncoder.h"

using namespace Qt::Literals::StringLiterals;

PlaybackReadinessDisplayRow PlaybackReadinessDisplayRow::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessDisplayRow record;
    record.label = object.get<QString>(u"label"_s);
    record.value = object.get<QString>(u"value"_s);
    // The tone is kept as free text, so a tone unknown to the application does not reject the row.
    record.tone = object.getOptional<QString>(u"tone"_s);
    return record;
}

QJsonObject PlaybackReadinessDisplayRow::toJson() const
{
    return cvl::json::ObjectWriter().set(u"label"_s, label).set(u"value"_s, value).setOptional(u"tone"_s, tone);
}

bool PlaybackReadinessDisplayRow::operator==(const PlaybackReadinessDisplayRow& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

PlaybackReadinessDisplaySection PlaybackReadinessDisplaySection::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessDisplaySection record;
    record.title = object.get<QString>(u"title"_s);
    // A section without content must still send an empty list, whereas the payload's own row list
    // may be missing altogether.
    record.rows = object.get<std::vector<PlaybackReadinessDisplayRow>>(u"rows"_s);
    record.tone = object.getOptional<QString>(u"tone"_s);
    return record;
}

QJsonObject PlaybackReadinessDisplaySection::toJson() const
{
    return cvl::json::ObjectWriter().set(u"title"_s, title).set(u"rows"_s, rows).setOptional(u"tone"_s, tone);
}

bool PlaybackReadinessDisplaySection::operator==(const PlaybackReadinessDisplaySection& other) const
{
    // The rows take part in equality, although id() leaves them out.
    return cvl::playback::tiedEqual(tied(), other.tied());
}

PlaybackReadinessViewModelPayload PlaybackReadinessViewModelPayload::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    PlaybackReadinessViewModelPayload record;
    record.statusLabel = object.getOptional<QString>(u"status_label"_s);
    record.statusTone = object.getOptional<QString>(u"status_tone"_s);
    record.headline = object.getOptional<QString>(u"headline"_s);
    // The same type as the manifest part of the readiness result, but a separate copy: nothing
    // here checks that the two agree.
    record.manifest = object.getOptional<PlaybackReadinessManifestSummary>(u"manifest"_s);
    // Both lists keep "not sent" apart from "sent empty".
    record.summaryRows = object.getOptional<std::vector<PlaybackReadinessDisplayRow>>(u"summary_rows"_s);
    record.sections = object.getOptional<std::vector<PlaybackReadinessDisplaySection>>(u"sections"_s);
    return record;
}

QJsonObject PlaybackReadinessViewModelPayload::toJson() const
{
    return cvl::json::ObjectWriter()
        .setOptional(u"status_label"_s, statusLabel)
        .setOptional(u"status_tone"_s, statusTone)
        .setOptional(u"headline"_s, headline)
        .setOptional(u"manifest"_s, manifest)
        .setOptional(u"summary_rows"_s, summaryRows)
        .setOptional(u"sections"_s, sections);
}

bool PlaybackReadinessViewModelPayload::operator==(const PlaybackReadinessViewModelPayload& other) const
{
    return cvl::playback::tiedEqual(tied(), other.tied());
}

QString PlaybackReadinessDisplayRow::id() const
{
    // Label "Tempo" and value "120" without a tone give "Tempo|120|". An empty tone gives the same
    // text, and rows with equal fields share one identity. A changed value changes it, so it does
    // not follow a row through updates.
    return cvl::playback::joinIdentity({ label, value, tone.value_or(QString()) });
}

QString PlaybackReadinessDisplaySection::id() const
{
    // Title "Stems" with tone "warning" gives "Stems|warning". The rows are not included, so the
    // identity stays the same when they change, and two sections with equal title and tone share
    // it.
    return cvl::playback::joinIdentity({ title, tone.value_or(QString()) });
}
