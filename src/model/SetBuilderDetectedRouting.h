#pragma once

#include "model/AttachedALSAnalysis.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QStringList>

// The output routing found in a song's attached Live session, as labels such as "Keys 3/4".
// "readable" and "labels" are required.
struct SetBuilderDetectedRouting {
    bool readable = false;
    QStringList labels;

    bool operator==(const SetBuilderDetectedRouting&) const = default;

    // Without a routing summary: not readable, no labels. Otherwise the summary's readability and
    // one label per external output with a non-empty pair: the trimmed track name and the pair,
    // or the pair alone for a blank name.
    [[nodiscard]] static SetBuilderDetectedRouting fromAnalysis(const AttachedALSAnalysis& analysis);

    static SetBuilderDetectedRouting fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
