#pragma once

#include "model/SongStemDecision.h"
#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One song of a hand-entered set list, with its texts as the user typed them. Its `id` is fixed
// when the song is created; the editing screens and the reviewed set identify the song by it.
//
// JSON keys are the field names; "stemOverride" is written only when present.
struct ManualSong {
    QUuid id;
    QString title;
    QString key; // may be empty
    double bpm = 0;
    QString timeSignature; // "4/4" and the like
    std::optional<QString> stemOverride; // a stems folder the user picked for this song
    SongStemDecision stemDecision;

    bool operator==(const ManualSong&) const = default;

    static ManualSong fromJson(const cvl::json::Value& value);
    // A non-finite `bpm` cannot be written and fails with cvl::json::EncodingError.
    [[nodiscard]] QJsonObject toJson() const;
};
