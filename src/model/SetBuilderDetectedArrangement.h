#pragma once

#include "model/AttachedALSAnalysis.h"

#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The sections found in a song's attached Live session. "section_count" and "section_names" are
// required.
struct SetBuilderDetectedArrangement {
    qint64 sectionCount = 0; // named or not
    std::optional<QString> sectionSource;
    QStringList sectionNames; // of the sections that have a name, untrimmed, empty names kept

    bool operator==(const SetBuilderDetectedArrangement&) const = default;

    [[nodiscard]] static SetBuilderDetectedArrangement fromAnalysis(const AttachedALSAnalysis& analysis);

    static SetBuilderDetectedArrangement fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
