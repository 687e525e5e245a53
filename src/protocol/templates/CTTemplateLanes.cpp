#include "protocol/templates/CTTemplateLanes.h"

#include "protocol/templates/CTHandlerRole.h"

#include <map>

using namespace Qt::Literals::StringLiterals;
using cvl::media::StemRole;

QString CTLaneStems::code() const
{
    if (role) {
        return cvl::media::stemRoleCode(*role);
    }
    return anyRole ? u"any"_s : QString();
}

CTLaneStems CTLaneStems::fromCode(const QString& code)
{
    if (code == u"any"_s) {
        return { std::nullopt, true };
    }
    return { cvl::media::stemRoleFromCode(code), false };
}

CTLaneStems ctLaneStems(bool audioTrack, const QString& trackName, const QString& role)
{
    if (!audioTrack) {
        return {};
    }
    const StemRole named = cvl::media::stemRoleForName(trackName);
    const bool namesOther
        = trackName.trimmed().compare(cvl::media::stemRoleTrackName(StemRole::other), Qt::CaseInsensitive) == 0;
    const bool saysARole = named != StemRole::other || namesOther;
    const std::optional<CTHandlerRole> given = ctHandlerRoleFromRawValue(role);
    if (given == CTHandlerRole::stemLane) {
        return saysARole ? CTLaneStems { named, false } : CTLaneStems { std::nullopt, true };
    }
    if (given) {
        return {};
    }
    return saysARole ? CTLaneStems { named, false } : CTLaneStems {};
}

std::vector<std::optional<std::size_t>> ctPlaceStemTracks(
    const std::vector<CTLaneStems>& lanes, const std::vector<StemRole>& stemTracks)
{
    std::map<StemRole, std::vector<std::size_t>> lanesOfRole;
    std::vector<std::size_t> anyRoleLanes;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].role) {
            lanesOfRole[*lanes[i].role].push_back(i);
        } else if (lanes[i].anyRole) {
            anyRoleLanes.push_back(i);
        }
    }
    std::map<StemRole, std::size_t> seen;
    std::size_t nextAny = 0;
    std::vector<std::optional<std::size_t>> placed;
    placed.reserve(stemTracks.size());
    for (const StemRole role : stemTracks) {
        const std::size_t nth = seen[role]++;
        const std::vector<std::size_t>& own = lanesOfRole[role];
        if (nth < own.size()) {
            placed.emplace_back(own[nth]);
        } else if (nextAny < anyRoleLanes.size()) {
            placed.emplace_back(anyRoleLanes[nextAny++]);
        } else {
            placed.emplace_back(std::nullopt);
        }
    }
    return placed;
}
