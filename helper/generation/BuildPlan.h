#pragma once

// What a generation job builds, resolved from its request: the project's name and folder, the Live
// version to write, how locators are made, and each song with its tempo, meter, sections and the
// stem files it takes. It is the job's own record: the journal keeps it so that a relaunched engine
// builds the same project, and it holds none of the request's tokens, which must never be written
// down in the clear.

#include "helper/liveset/LiveSetDocument.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace cvl::helper {

struct SongSpec {
    QString title;
    QString key;
    // 0 when neither the request nor the song knows it: the set then keeps 120.
    double bpm = 0;
    // "6/8"; empty when unknown (4/4).
    QString timeSignature;
    QStringList sections;
    // The song's length in seconds when its source knows it; 0 otherwise.
    qint64 lengthSeconds = 0;
    // The audio files the song takes, absolute, in the order they were found.
    QStringList stemFiles;
    // Where they came from: "confirmed" (the user's confirmed matches), "song_folder" (the folder
    // chosen for the song), "library" (a folder named after the song in a stems library) or empty.
    QString stemsSource;
    QString stemsFolder;
    // Semitones the song's stems are shifted by, to the key the plan asks for; 0 plays them as they are.
    int transposeSemitones = 0;

    bool operator==(const SongSpec&) const = default;
};

enum class MarkerMode { regular, ableset, sections, off };

// The user's own Live template a set is built inside, as the request names it (its read tokens
// stay in the request). Empty for the bundled layout.
struct TemplateChoice {
    QString strategy; // the request's "template_strategy"
    QString alsPath;
    QString projectDir;
    QString templateID;
    // The roles the user confirmed for the template's tracks.
    struct TrackAnswer {
        QString ref; // the preflight's reference to the track
        QString role; // "stem_lane", "synth_key"...
        std::optional<QString> stems; // the stems a stem lane was given ("synth", "any")
        bool operator==(const TrackAnswer&) const = default;
    };
    std::vector<TrackAnswer> trackRoles;

    bool operator==(const TemplateChoice&) const = default;
    // Any strategy other than the bundled one builds inside the user's template.
    [[nodiscard]] bool isCustom() const;
};

struct BuildPlan {
    QString source; // "plan" or "manual"
    QString projectName;
    QString outputDir;
    QString serviceTypeID;
    QString planID;
    QString idempotencyKey;
    LiveVersion target = LiveVersion::live12;
    // The Live the set is for, as the app named it: 10, 11 or 12. A bundled set is written for
    // `target`; a set built inside a user's template keeps the template's Live, which must be no
    // newer than this one.
    int targetRelease = 12;
    MarkerMode markerMode = MarkerMode::regular;
    // What a song's guide is listened for ("en", "es", "pt") and who names the sections it places:
    // "pco" the plan's arrangement, anything else ("whisper") the guide's own cues.
    QString guideLanguage = QStringLiteral("en");
    QString labelSource = QStringLiteral("whisper");
    // False for a plan built without stems: its songs take none and no song counts as missing any.
    bool stemsWanted = true;
    std::vector<SongSpec> songs;
    // The answers to a custom template's song-structure questions, as "id=choice", noted in the log.
    QStringList songStructureAnswers;
    TemplateChoice customTemplate;

    bool operator==(const BuildPlan&) const = default;

    [[nodiscard]] QJsonObject toJson() const;
    static BuildPlan fromJson(const QJsonObject& object);

private:
    [[nodiscard]] QJsonObject makeJson() const;
};

// Why a build plan read back from the journal may not be built as it stands; empty when it may. The
// journal is a file like any other: what the request's checks guaranteed when the job started (an
// absolute output folder, songs, absolute stem files, a known Live) is checked again before a
// relaunched engine goes on with it.
QString resumeProblem(const BuildPlan& spec);

QString markerModeName(MarkerMode mode);
MarkerMode markerModeFromName(const QString& name);

} // namespace cvl::helper
