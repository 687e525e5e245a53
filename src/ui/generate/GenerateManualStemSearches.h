#pragma once

// The stem searches of the hand-entered songs: each song's found candidates, whether a search for
// it runs, and the folders a search took on its own. Each new search of a song, and each decision
// of the user, replaces the token of the search before, whose result then changes nothing.

#include "discovery/StemCandidate.h"
#include "model/ManualSong.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <map>
#include <vector>

class GenerateManualStemSearches {
public:
    // A new search of the song: its token.
    quint64 begin(const QUuid& songID);
    // True when `token` is still the song's search, which ends now.
    bool finish(const QUuid& songID, quint64 token);
    // The song's search, if any, has nothing more to say.
    void drop(const QUuid& songID);
    // A deleted song: its candidates, its search and its automatic choice.
    void forget(const QUuid& songID);
    void clear();

    [[nodiscard]] const std::map<QUuid, std::vector<cvl::StemCandidate>>& candidates() const { return m_candidates; }
    void setCandidates(const QUuid& songID, std::vector<cvl::StemCandidate> candidates);
    [[nodiscard]] const QSet<QUuid>& searching() const { return m_searching; }

    // A folder a search took on its own; a folder the user chose is never recorded.
    void recordAutomaticMatch(const QUuid& songID, QString path);
    void forgetAutomaticMatch(const QUuid& songID);
    // The song's stems are the folder a search took on its own.
    [[nodiscard]] bool isAutomaticMatch(const ManualSong& song) const;

private:
    std::map<QUuid, std::vector<cvl::StemCandidate>> m_candidates;
    QSet<QUuid> m_searching;
    std::map<QUuid, quint64> m_tokens;
    quint64 m_lastToken = 0;
    std::map<QUuid, QString> m_automaticMatches;
};
