#pragma once

#include "model/AttachedALSMediaReferencesSummary.h"
#include "model/AttachedALSRoleSummary.h"
#include "model/AttachedALSRoutingSummary.h"
#include "model/AttachedALSSection.h"
#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// The engine's analysis of a Live set attached to a song, decoded directly from the answer of
// "/attached_als/analyze". Decoding is strict: a required key that is missing or null, a value of
// the wrong JSON type anywhere in the nested records, or an unknown media readiness fails the
// whole analysis. Keys are snake_case; lists keep the engine's order.
struct AttachedALSAnalysis {
    std::optional<QString> schemaVersion;
    std::optional<bool> ok; // carried as received, never consulted
    QString sourcePath;
    std::optional<QString> abletonVersion; // as the engine reports it
    qint64 trackCount = 0;
    qint64 locatorCount = 0;
    qint64 audioClipCount = 0;
    qint64 midiClipCount = 0;
    std::vector<AttachedALSSection> detectedSections;
    std::optional<QString> detectedSectionSource; // "marker_track", "locator", "midi_clip" or another text
    std::map<QString, AttachedALSRoleSummary> detectedRoles; // by role name
    std::optional<AttachedALSRoutingSummary> routingSummary;
    std::optional<AttachedALSMediaReferencesSummary> mediaReferencesSummary;
    QStringList safetyWarnings;
    bool safeToArrange = false;
    bool safeToRoute = false;
    QStringList unsupportedReasons;

    bool operator==(const AttachedALSAnalysis&) const = default;

    // "Click", "Guide", "Drums", "Bass", "Keys", "Guitars", "Pads/Strings", "Vocals", "Loops/Misc",
    // "Mix", "Other": the order in which roles are listed everywhere. Other role names in
    // `detectedRoles` stay in the record but are never listed.
    [[nodiscard]] static const QStringList& roleOrder();

    // "Drums 2" for each listed role with a count above 0, in role order.
    [[nodiscard]] QStringList detectedRoleLines() const;

    // "<trimmed name> <pair>" (or the pair alone for a blank name) for each external output that
    // has a non-empty pair, in the routing summary's order.
    [[nodiscard]] QStringList externalOutputLines() const;

    static AttachedALSAnalysis fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};
