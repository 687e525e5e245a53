/*
 * Builds the preview in two steps: first each track of the check gets a stem lane, then the
 * placement of all songs' stems over those lanes is turned into lists of names per track. The
 * steps are tied together by position alone: lanes, template tracks and the named lanes share one
 * index, as do the songs, their stem names and the placement's spots. Reordering or filtering one
 * of these lists would put stems on the wrong track.
 */
#include "templates/TemplatePlacementPreview.h"

#include "media/AudioFiles.h"
#include "protocol/templates/CTTemplateLanes.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

QString stemName(const QString& file)
{
    // The base name is a view, so this string has to live until the result is copied out of it. A
    // null view falls back to the whole file name, extension included.
    const QString name = QFileInfo(file).fileName();
    const QStringView base = cvl::media::audioBaseName(name);
    return base.isNull() ? name : base.toString();
}

void addOnce(QStringList& list, const QString& text)
{
    if (!list.contains(text)) {
        list.append(text);
    }
}

} // namespace

std::optional<TemplatePlacementPreview> previewTemplatePlacement(const CTPreflightResponse& preflight,
    const std::vector<CTSetupAnswer>& answers, const std::vector<QStringList>& songsStemFiles, QStringView language)
{
    if (!preflight.trackRoles) {
        return std::nullopt;
    }
    TemplatePlacementPreview preview;
    std::vector<CTLaneStems> lanes;
    for (const CTTemplateTrackRole& track : *preflight.trackRoles) {
        TemplatePlacementPreview::TemplateTrack shown { track.trackName, {}, std::nullopt };
        CTLaneStems lane = CTLaneStems::fromCode(track.stems);
        if (!track.settled) {
            // Only unsettled tracks look for an answer, matched by `stableRef` because names may
            // repeat. A given answer wins over an open question, and a track with neither keeps
            // the lane from the check's code.
            const auto answer = std::find_if(answers.begin(), answers.end(),
                [&track](const CTSetupAnswer& given) { return given.stableRef == track.stableRef; });
            const auto question = std::find_if(preflight.questions.begin(), preflight.questions.end(),
                [&track](const CTSetupQuestion& asked) { return asked.stableRef == track.stableRef; });
            if (answer != answers.end()) {
                // Only an audio track is offered the stem lane, so the answer alone decides.
                lane = ctLaneStems(true, track.trackName, answer->role, answer->stems);
            } else if (question != preflight.questions.end()) {
                // A prompt that is missing or only spaces gives the question's track name instead,
                // so the track still shows as asked about.
                const QString prompt = question->prompt.value_or(QString()).trimmed();
                shown.question = prompt.isEmpty() ? question->trackName : prompt;
            }
        }
        preview.templateTracks.push_back(std::move(shown));
        lanes.push_back(lane);
    }

    std::vector<CTTemplateLane> named;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        named.push_back({ preview.templateTracks[i].name, lanes[i] });
    }
    std::vector<QStringList> songsStems;
    for (const QStringList& files : songsStemFiles) {
        QStringList& names = songsStems.emplace_back();
        for (const QString& file : files) {
            names.append(stemName(file));
        }
    }
    const CTStemPlacement placement = ctPlaceStems(named, songsStems, language);
    for (const CTAddedTrack& added : placement.added) {
        preview.addedTracks.push_back({ added.name, {}, added.why });
    }
    // A spot without a lane must carry an index into the added tracks, since it is dereferenced
    // unchecked. Two songs that both put "Bass" on lane 0 leave one "Bass" in that track's list.
    for (std::size_t song = 0; song < songsStems.size(); ++song) {
        for (std::size_t s = 0; s < placement.songs[song].size(); ++s) {
            const CTStemSpot& spot = placement.songs[song][s];
            const QString& name = songsStems[song][static_cast<qsizetype>(s)];
            addOnce(spot.lane ? preview.templateTracks[*spot.lane].stems : preview.addedTracks[*spot.added].stems, name);
        }
    }
    return preview;
}
