#include "model/SetBuilderSessionBuilder.h"

SetBuilderSong makeSetBuilderSong(const ReviewedSong& reviewedSong)
{
    SetBuilderSong song;
    song.id = reviewedSong.id;
    song.title = reviewedSong.title;
    song.key = reviewedSong.key;
    song.bpm = reviewedSong.bpm;
    song.timeSignature = reviewedSong.timeSignature;
    song.duration = reviewedSong.duration;
    song.orderIndex = reviewedSong.orderIndex;
    song.sourceKind = reviewedSong.sourceKind;
    if (reviewedSong.attachedALSPath && !reviewedSong.attachedALSPath->isEmpty()) {
        SetBuilderAttachedSession attached;
        attached.id = QUuid::createUuid();
        attached.path = *reviewedSong.attachedALSPath;
        attached.analysisStatus = reviewedSong.analysisStatus.value_or(ReviewedSongAnalysisStatus::pending);
        attached.readiness = SetBuilderReadinessStatus::supportPreview;
        song.attachedSession = std::move(attached);
    }
    // The song's planning states start at their defaults: no arrangement preview, the default
    // track groups, no extra space or routing, nothing detected or chosen yet.
    song.flowMomentAfter = reviewedSong.flowMomentAfter;
    return song;
}

SetBuilderSession makeSetBuilderSession(const ReviewedSet& reviewedSet)
{
    SetBuilderSession session;
    session.id = reviewedSet.id;
    session.name = reviewedSet.name;
    session.date = reviewedSet.date;
    session.songs.reserve(reviewedSet.songs.size());
    for (const ReviewedSong& reviewedSong : reviewedSet.songs) {
        session.songs.push_back(makeSetBuilderSong(reviewedSong));
    }
    session.abletonVersion = reviewedSet.abletonVersion;
    session.routingPresetID = reviewedSet.routingPresetID;
    session.defaultFlowMoment = reviewedSet.defaultFlowMoment;
    // The set-wide planning states start at their defaults too; the output settings keep no Live
    // version even when the set has one.
    renumberSongs(session);
    return session;
}

void renumberSongs(SetBuilderSession& session)
{
    for (std::size_t i = 0; i < session.songs.size(); ++i) {
        session.songs[i].orderIndex = static_cast<qint64>(i);
    }
}
