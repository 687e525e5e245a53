/*
 * Builds a reviewed set from a hand-entered list and converts sets to and from JSON. The first
 * path trims the texts, copies the songs one by one and numbers them at the end, while the JSON
 * path leaves the set's fields to the helpers of SetListRecordKeys.
 */
#include "model/ReviewedSet.h"

#include "model/SetListRecordKeys.h"

#include "support/json/JsonEncoder.h"
#include "support/text/Trim.h"

using namespace Qt::Literals::StringLiterals;

namespace {

QString trimmedOr(const QString& text, const QString& fallback)
{
    // "  Grace " gives "Grace" and "   " gives the fallback, which is returned as passed,
    // untrimmed.
    QString result = cvl::text::trimmed(text);
    return result.isEmpty() ? fallback : result;
}

std::optional<QString> trimmedOrNone(const QString& text)
{
    QString result = cvl::text::trimmed(text);
    if (result.isEmpty()) {
        return std::nullopt;
    }
    return result;
}

} // namespace

ReviewedSet ReviewedSet::fromManual(const QString& manualName, const std::vector<ManualSong>& songs,
    std::optional<QString> abletonVersion, const ReviewedSetUntitledNames& untitled)
{
    ReviewedSet set;
    set.id = QUuid::createUuid();
    set.name = trimmedOr(manualName, untitled.set);
    set.abletonVersion = std::move(abletonVersion);
    set.songs.reserve(songs.size());
    for (const ManualSong& manual : songs) {
        ReviewedSong song;
        song.id = manual.id;
        song.title = trimmedOr(manual.title, untitled.song);
        song.key = trimmedOrNone(manual.key);
        // Copied even when it is 0, so a song built here has a bpm present, unlike a blank key or
        // time signature.
        song.bpm = manual.bpm;
        song.timeSignature = trimmedOrNone(manual.timeSignature);
        song.sourceKind = ReviewedSongSourceKind::manual;
        set.songs.push_back(std::move(song));
    }
    // New songs start with orderIndex 0, so without this step they would all claim the first
    // place.
    set.renumberSongs();
    return set;
}

void ReviewedSet::renumberSongs()
{
    // orderIndex does not follow the vector by itself; call this again after songs are added,
    // removed or moved.
    for (size_t i = 0; i < songs.size(); ++i) {
        songs[i].orderIndex = static_cast<qint64>(i);
    }
}

ReviewedSet ReviewedSet::fromJson(const cvl::json::Value& value)
{
    const cvl::json::Object object = value.toObject();
    ReviewedSet set;
    cvl::model::readSetFields(object, set);
    return set;
}

QJsonObject ReviewedSet::toJson() const
{
    return cvl::model::setFieldsWriter(*this);
}
