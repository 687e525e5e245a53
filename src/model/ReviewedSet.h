#pragma once

#include "model/ManualSong.h"
#include "model/ReviewedFlowMoment.h"
#include "model/ReviewedSong.h"
#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// The songs of one service, in order, as they enter the Set Builder. JSON keys are snake_case.
// The names a blank set name and a blank song title become; callers that show the set pass them in
// the user's language.
struct ReviewedSetUntitledNames {
    QString set = QStringLiteral("Untitled Set");
    QString song = QStringLiteral("Untitled Song");
};

struct ReviewedSet {
    QUuid id;
    QString name;
    std::optional<QString> date;
    std::vector<ReviewedSong> songs; // in service order
    std::optional<QString> abletonVersion; // raw value of an AbletonVersion, such as "12"
    std::optional<QString> routingPresetID;
    std::optional<ReviewedFlowMoment> defaultFlowMoment;

    bool operator==(const ReviewedSet&) const = default;

    // A new set (fresh random id) made of a hand-entered set list. Texts are trimmed; a blank name
    // becomes `untitled.set`, a blank title `untitled.song`, and a blank key or time signature is
    // left out. Songs keep their ids; their stems choices are not carried over.
    static ReviewedSet fromManual(const QString& manualName, const std::vector<ManualSong>& songs,
        std::optional<QString> abletonVersion, const ReviewedSetUntitledNames& untitled = {});

    // Sets each song's orderIndex to its place in `songs`, from 0.
    void renumberSongs();

    static ReviewedSet fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
