/*
 * Tells a song's current stem search from overtaken ones, so that results may arrive in any order.
 * `begin` overwrites the song's token, and `finish` accepts only a result that still carries it. A
 * song is in `m_searching` exactly while it has an entry in `m_tokens`, so the two must change
 * together.
 */
#include "ui/generate/GenerateManualStemSearches.h"

quint64 GenerateManualStemSearches::begin(const QUuid& songID)
{
    // The counter is shared by all songs and survives `clear`: if search 7 is dropped, the next
    // gets 8, and a late 7 fails in `finish`.
    const quint64 token = ++m_lastToken;
    m_tokens[songID] = token;
    m_searching.insert(songID);
    return token;
}

bool GenerateManualStemSearches::finish(const QUuid& songID, quint64 token)
{
    const auto found = m_tokens.find(songID);
    if (found == m_tokens.end() || found->second != token) {
        return false;
    }
    m_tokens.erase(found);
    m_searching.remove(songID);
    return true;
}

void GenerateManualStemSearches::drop(const QUuid& songID)
{
    m_tokens.erase(songID);
    m_searching.remove(songID);
}

void GenerateManualStemSearches::forget(const QUuid& songID)
{
    m_candidates.erase(songID);
    drop(songID);
    m_automaticMatches.erase(songID);
}

void GenerateManualStemSearches::clear()
{
    m_candidates.clear();
    m_searching.clear();
    m_tokens.clear();
    m_automaticMatches.clear();
}

void GenerateManualStemSearches::setCandidates(const QUuid& songID, std::vector<cvl::StemCandidate> candidates)
{
    m_candidates[songID] = std::move(candidates);
}

void GenerateManualStemSearches::recordAutomaticMatch(const QUuid& songID, QString path)
{
    m_automaticMatches[songID] = std::move(path);
}

void GenerateManualStemSearches::forgetAutomaticMatch(const QUuid& songID)
{
    m_automaticMatches.erase(songID);
}

bool GenerateManualStemSearches::isAutomaticMatch(const ManualSong& song) const
{
    const auto found = m_automaticMatches.find(song.id);
    // The path must match too, so an old record stops counting once the song points to another
    // folder.
    return found != m_automaticMatches.end() && song.stemDecision.kind() == SongStemDecision::Kind::matched
        && song.stemDecision.folderPath() == found->second;
}
