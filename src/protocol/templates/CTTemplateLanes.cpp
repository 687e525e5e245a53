#include "protocol/templates/CTTemplateLanes.h"

#include "protocol/templates/CTHandlerRole.h"

#include <algorithm>
#include <map>
#include <tuple>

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

CTLaneStems ctLaneStems(
    bool audioTrack, const QString& trackName, const QString& role, const std::optional<QString>& stems)
{
    if (!audioTrack) {
        return {};
    }
    const std::optional<CTHandlerRole> given = ctHandlerRoleFromRawValue(role);
    if (given == CTHandlerRole::stemLane && stems) {
        if (*stems == u"any"_s) {
            return { std::nullopt, true, true };
        }
        if (const std::optional<StemRole> answered = cvl::media::stemRoleFromCode(*stems)) {
            return { answered, false, true };
        }
    }
    const StemRole named = cvl::media::stemRoleForName(trackName);
    const bool namesOther
        = trackName.trimmed().compare(cvl::media::stemRoleTrackName(StemRole::other), Qt::CaseInsensitive) == 0;
    const bool saysARole = named != StemRole::other || namesOther;
    if (given == CTHandlerRole::stemLane) {
        return saysARole ? CTLaneStems { named, false } : CTLaneStems { std::nullopt, true };
    }
    if (given) {
        return {};
    }
    return saysARole ? CTLaneStems { named, false } : CTLaneStems {};
}

namespace {

using cvl::media::StemPart;

// The parts a track takes: those its name says, or the one the user gave it by its role. A role the
// user named keeps only the name's parts of that role.
std::vector<StemPart> partsTaken(const QString& trackName, std::optional<StemRole> takes, bool onlyRole = false)
{
    std::vector<StemPart> parts = cvl::media::stemPartsForName(trackName).parts;
    if (onlyRole && takes) {
        std::erase_if(parts, [&](StemPart part) { return cvl::media::stemPartRole(part) != *takes; });
    }
    if (takes && *takes == StemRole::other) {
        parts.push_back(StemPart::other);
    } else if (takes && std::none_of(parts.begin(), parts.end(), [&](StemPart part) {
                   return cvl::media::stemPartRole(part) == *takes;
               })) {
        parts.push_back(cvl::media::generalPartOf(*takes));
    }
    return parts;
}

struct ReadName {
    std::vector<StemPart> parts; // never empty: a name that says none plays `other`
    int number = 1;
};

ReadName readStem(const QString& name)
{
    const cvl::media::NamedParts named = cvl::media::stemPartsForName(name);
    ReadName read { named.parts, named.number.value_or(1) };
    if (read.parts.empty()) {
        read.parts.push_back(StemPart::other);
    }
    return read;
}

// The weights: the part the stem plays, another part it says, its role; then each further part of
// the track the stem says, and the same number on top.
constexpr int fitsPart = 30;
constexpr int fitsOtherPart = 20;
constexpr int fitsRole = 10;
constexpr int sameNumber = 5;

int fitOf(const ReadName& stem, const std::vector<StemPart>& track, int trackNumber)
{
    const auto holds = [&](StemPart part) { return std::find(track.begin(), track.end(), part) != track.end(); };
    int fit = 0;
    if (holds(stem.parts.front())) {
        fit = fitsPart;
    } else if (std::any_of(stem.parts.begin() + 1, stem.parts.end(), holds)) {
        fit = fitsOtherPart;
    } else if (stem.parts.front() != StemPart::other
        && std::any_of(track.begin(), track.end(), [&](StemPart part) {
               return cvl::media::stemPartRole(part) == cvl::media::stemPartRole(stem.parts.front());
           })) {
        fit = fitsRole;
    }
    if (fit == 0) {
        return 0;
    }
    // A stem saying more of the track's parts fits it better: "Pads & Keys" before "Keys".
    const auto shared = std::count_if(stem.parts.begin(), stem.parts.end(), holds);
    fit += static_cast<int>(std::clamp<std::ptrdiff_t>(shared - 1, 0, sameNumber - 1));
    return stem.number == trackNumber ? fit + sameNumber : fit;
}

} // namespace

int ctStemFitsTrack(const QString& stemName, const QString& trackName, std::optional<StemRole> trackTakes)
{
    return fitOf(readStem(stemName), partsTaken(trackName, trackTakes),
        cvl::media::stemPartsForName(trackName).number.value_or(1));
}

CTStemPlacement ctPlaceStems(
    const std::vector<CTTemplateLane>& lanes, const std::vector<QStringList>& songsStemNames, QStringView language)
{
    struct Lane {
        std::size_t index;
        std::vector<StemPart> parts;
        int number;
    };
    std::vector<Lane> named;
    std::vector<std::size_t> anyRoleLanes;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (lanes[i].stems.role) {
            named.push_back({ i, partsTaken(lanes[i].name, lanes[i].stems.role, lanes[i].stems.onlyRole),
                cvl::media::stemPartsForName(lanes[i].name).number.value_or(1) });
        } else if (lanes[i].stems.anyRole) {
            anyRoleLanes.push_back(i);
        }
    }

    const auto orderOf = [](StemRole role) {
        const std::vector<StemRole>& order = cvl::media::stemRolesInTrackOrder();
        return std::find(order.begin(), order.end(), role) - order.begin();
    };
    CTStemPlacement placement;
    // The stems no track fits, by the slot they need: their role and their rank among the song's
    // others of that role left over.
    std::map<std::pair<StemRole, std::size_t>, std::vector<std::pair<std::size_t, std::size_t>>> leftOver;
    std::map<std::pair<StemRole, std::size_t>, bool> roleHasTracks;
    for (std::size_t song = 0; song < songsStemNames.size(); ++song) {
        const QStringList& names = songsStemNames[song];
        std::vector<ReadName> stems;
        for (const QString& name : names) {
            stems.push_back(readStem(name));
        }
        // Best fits first, then the stem of the role that comes first in a set (the build meets a
        // song's stems in that order, the app in the folder's) and the song's earlier one of a role,
        // then the template's earlier track.
        std::vector<std::tuple<int, std::ptrdiff_t, std::size_t, std::size_t>> fits;
        for (std::size_t s = 0; s < stems.size(); ++s) {
            const std::ptrdiff_t roleOrder = orderOf(cvl::media::stemPartRole(stems[s].parts.front()));
            for (std::size_t l = 0; l < named.size(); ++l) {
                if (const int fit = fitOf(stems[s], named[l].parts, named[l].number); fit > 0) {
                    fits.emplace_back(-fit, roleOrder, s, l);
                }
            }
        }
        std::sort(fits.begin(), fits.end());
        std::vector<CTStemSpot>& spots = placement.songs.emplace_back(stems.size());
        std::vector<bool> laneTaken(named.size(), false);
        for (const auto& [fit, roleOrder, s, l] : fits) {
            if (!spots[s].lane && !laneTaken[l]) {
                spots[s].lane = named[l].index;
                laneTaken[l] = true;
            }
        }
        std::map<StemRole, std::size_t> rank;
        for (std::size_t s = 0; s < stems.size(); ++s) {
            if (spots[s].lane) {
                continue;
            }
            const StemRole role = cvl::media::stemPartRole(stems[s].parts.front());
            const std::pair<StemRole, std::size_t> slot { role, rank[role]++ };
            leftOver[slot].emplace_back(song, s);
            const bool fitsSome = std::any_of(named.begin(), named.end(),
                [&](const Lane& lane) { return fitOf(stems[s], lane.parts, lane.number) > 0; });
            roleHasTracks[slot] = roleHasTracks[slot] || fitsSome;
        }
    }

    // The slots in the set's track order: the any-role lanes take the first, the build adds the rest.
    std::vector<std::pair<StemRole, std::size_t>> slots;
    for (const auto& [slot, stems] : leftOver) {
        slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end(), [&](const auto& a, const auto& b) {
        return std::pair(orderOf(a.first), a.second) < std::pair(orderOf(b.first), b.second);
    });
    std::size_t nextAny = 0;
    std::map<StemRole, std::size_t> addedOfRole;
    for (const auto& slot : slots) {
        const QString roleName = cvl::media::stemRoleTrackName(slot.first, language);
        if (nextAny < anyRoleLanes.size()) {
            const std::size_t lane = anyRoleLanes[nextAny++];
            placement.anyRoleTaken.emplace_back(lane, slot.second == 0 ? roleName : u"%1 %2"_s.arg(roleName).arg(slot.second + 1));
            for (const auto& [song, s] : leftOver.at(slot)) {
                placement.songs[song][s].lane = lane;
            }
            continue;
        }
        // Named after its role, numbered on past the names the template's tracks and the tracks added
        // before it already have.
        QString name;
        do {
            const std::size_t n = addedOfRole[slot.first]++;
            name = n == 0 ? roleName : u"%1 %2"_s.arg(roleName).arg(n + 1);
        } while (std::any_of(lanes.begin(), lanes.end(), [&](const CTTemplateLane& lane) {
            return lane.name.trimmed().compare(name, Qt::CaseInsensitive) == 0;
        }));
        placement.added.push_back({ slot.first, name,
            roleHasTracks.at(slot) ? CTAddedTrack::Why::tracksOfRoleTaken : CTAddedTrack::Why::noTrackOfRole });
        for (const auto& [song, s] : leftOver.at(slot)) {
            placement.songs[song][s].added = placement.added.size() - 1;
        }
    }
    return placement;
}

std::vector<std::pair<std::size_t, std::size_t>> ctLanesFittingAlike(const std::vector<CTTemplateLane>& lanes)
{
    std::vector<std::pair<std::size_t, std::size_t>> alike;
    std::vector<std::tuple<std::vector<StemPart>, int, std::size_t>> seen; // parts, number, lane
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        if (!lanes[i].stems.role) {
            continue;
        }
        std::vector<StemPart> parts = partsTaken(lanes[i].name, lanes[i].stems.role, lanes[i].stems.onlyRole);
        std::sort(parts.begin(), parts.end());
        const int number = cvl::media::stemPartsForName(lanes[i].name).number.value_or(1);
        const auto earlier = std::find_if(seen.begin(), seen.end(),
            [&](const auto& other) { return std::get<0>(other) == parts && std::get<1>(other) == number; });
        if (earlier != seen.end()) {
            alike.emplace_back(i, std::get<2>(*earlier));
        } else {
            seen.emplace_back(std::move(parts), number, i);
        }
    }
    return alike;
}
