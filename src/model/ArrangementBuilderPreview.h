#pragma once

// The read-only arrangement preview of the Live set attached to one song: headline counts, the
// sections with their positions and lengths, the tracks by role and the tracks routed to external
// outputs. Everything is derived on demand from the stored analysis; nothing is cached.

#include "model/ArrangementBuilderSectionPreview.h"
#include "model/AttachedALSAnalysis.h"
#include "model/AttachedALSRoleSummary.h"
#include "support/json/JsonDecoder.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

// One headline row ("Tracks", "12").
struct ArrangementBuilderMetric {
    QString label;
    QString value;

    bool operator==(const ArrangementBuilderMetric&) const = default;

    static ArrangementBuilderMetric fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// The tracks of one role, identified by `role`.
struct ArrangementBuilderTrackGroupPreview {
    QString role;
    qint64 count = 0;
    std::vector<AttachedALSTrackReference> tracks;

    bool operator==(const ArrangementBuilderTrackGroupPreview&) const = default;

    // The first four non-empty track names joined with ", ", or "No tracks detected".
    [[nodiscard]] QString trackNamesText() const;

    static ArrangementBuilderTrackGroupPreview fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// One track routed to an external output pair.
struct ArrangementBuilderRoutingPreview {
    QString name;
    QString outputPair; // never empty when built from an analysis
    std::optional<QString> outputLabel;

    bool operator==(const ArrangementBuilderRoutingPreview&) const = default;

    // "<name>-<outputPair>-<outputLabel or nothing>": rows with the same three values are one row.
    [[nodiscard]] QString id() const;

    static ArrangementBuilderRoutingPreview fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// The stored preview of one Set Builder song. JSON keys are camelCase; the analysis inside keeps
// its own snake_case keys.
struct ArrangementBuilderPreview {
    QUuid id;
    QUuid songID;
    QString songTitle;
    AttachedALSAnalysis analysis;

    bool operator==(const ArrangementBuilderPreview&) const = default;

    // "Live", "Tracks", "Locators", "Audio", "MIDI", "Sections", "Source", in this order.
    [[nodiscard]] std::vector<ArrangementBuilderMetric> metrics() const;

    // One row per detected section, in the analysis' order. A blank name becomes "Marker <n>"
    // (counted from 1); the bar length is taken to the next section in list order, four beats to
    // the bar, and only when that section starts strictly later.
    [[nodiscard]] std::vector<ArrangementBuilderSectionPreview> sectionPreviews() const;

    // Always eleven rows, one per name of AttachedALSAnalysis::roleOrder(), empty where the
    // analysis has no such role.
    [[nodiscard]] std::vector<ArrangementBuilderTrackGroupPreview> trackGroupPreviews() const;

    // The external outputs that have a non-empty pair, in order.
    [[nodiscard]] std::vector<ArrangementBuilderRoutingPreview> routingPreviews() const;

    // "Marker", "Locator" or "MIDI" for "marker_track", "locator" or "midi_clip" (exactly);
    // "Unknown" for anything else or nothing.
    [[nodiscard]] static QString sectionSourceLabel(const std::optional<QString>& source);

    static ArrangementBuilderPreview fromJson(const cvl::json::Value& value);
    [[nodiscard]] QJsonObject toJson() const;
};

// Whether a song panel shows its analysis: only when expanded and there is one.
[[nodiscard]] bool shouldShowAnalysis(bool isExpanded, const std::optional<AttachedALSAnalysis>& analysis);
