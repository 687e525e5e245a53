#include "helper/liveset/LiveSetRelease.h"

#include <QStringList>

#include <array>

namespace cvl::helper {

namespace {

// Each row is the one before it with what the format notes show the release changing (3.2 for
// tracks and clips, 1.3 for headers). Live 10 is Live 11.0 without what Live 11 brought.
struct Table {
    std::array<LiveSetRelease, 6> rows;

    Table()
    {
        LiveSetRelease live11;
        live11.major = LiveVersion::live11;
        live11.schemaBuild = 433;
        live11.header = { QStringLiteral("Ableton Live 11.0"), QStringLiteral("11.0_433"), std::nullopt,
            QStringLiteral("9dc150af94686f816d2cf27815fcf2907d4b86f8"), 0x0B00 };
        live11.mainTrack = "MasterTrack";
        live11.mainBus = "AudioOut/Master";
        live11.color = "Color";
        live11.sessionTrackWidth = "ViewStateSesstionTrackWidth";
        live11.tempoLeader = "IsSongTempoMaster";
        live11.takeLanes = true;
        live11.velocityDetail = true;
        live11.warpTolerance = true;
        live11.followActionGroup = true;
        live11.fileRefPath = true;
        live11.midiTracks = true;

        LiveSetRelease live10 = live11;
        live10.major = LiveVersion::live10;
        live10.schemaBuild = 377;
        live10.header = { QStringLiteral("Ableton Live 10.1.7"), QStringLiteral("10.0_377"), 3,
            QStringLiteral("f7eb4c8e0a49802359f4e078b341fdfb9d547a77"), 0x0A01 };
        live10.color = "ColorIndex";
        live10.takeLanes = false;
        live10.followActionGroup = false;
        live10.fileRefPath = false;
        live10.midiTracks = false;

        LiveSetRelease live111 = live11;
        live111.schemaBuild = 436;
        live111.header = {};
        live111.mpeSettings = true;

        LiveSetRelease live12 = live111;
        live12.major = LiveVersion::live12;
        live12.schemaBuild = 12203;
        live12.header = { QStringLiteral("Ableton Live 12.2.6"), QStringLiteral("12.0_12203"), 3,
            QStringLiteral("54fbddc6d0dc7047766a6a04b12063b5f6fe4b68"), 0x0C02 };
        live12.mainTrack = "MainTrack";
        live12.mainBus = "AudioOut/Main";
        live12.sessionTrackWidth = "ViewStateSessionTrackWidth";
        live12.tempoLeader = "IsSongTempoLeader";
        live12.trackToolPanel = true;
        live12.trackListWrappers = true;
        live12.velocityDetail = false;
        live12.isTuned = true;
        live12.mpePitchBendUsesTuning = true;
        live12.breakoutIsExpanded = true;
        live12.crossFadeRange = true;
        live12.sequencerWarpTargets = true;
        live12.clipScale = true;
        live12.warpTolerance = false;
        live12.samplesToAutoWarp = true;
        live12.noteProbability = true;
        live12.takeId = 1;

        LiveSetRelease live123 = live12;
        live123.schemaBuild = 12300;
        live123.header = {};
        live123.deviceViewData = true;
        live123.sourceHint = true;

        LiveSetRelease live124 = live123;
        live124.schemaBuild = 12400;
        live124.clipAutomationWrapper = true;
        live124.needArrangerRefreeze = false;

        rows = { live10, live11, live111, live12, live123, live124 };
    }
};

const Table& table()
{
    static const Table instance;
    return instance;
}

} // namespace

const LiveSetRelease& liveSetRelease(LiveVersion major)
{
    for (const LiveSetRelease& row : table().rows) {
        if (row.major == major && !row.header.creator.isEmpty()) {
            return row;
        }
    }
    return table().rows.back();
}

const LiveSetRelease& liveSetReleaseOf(LiveVersion major, int schemaBuild)
{
    const LiveSetRelease* found = &liveSetRelease(major);
    for (const LiveSetRelease& row : table().rows) {
        if (row.major == major && row.schemaBuild <= schemaBuild && row.schemaBuild > found->schemaBuild) {
            found = &row;
        }
    }
    return *found;
}

int liveSchemaBuild(const QString& minorVersion)
{
    const qsizetype underscore = minorVersion.indexOf(u'_');
    bool ok = false;
    const int build = underscore < 0 ? 0 : minorVersion.mid(underscore + 1).toInt(&ok);
    return ok ? build : 0;
}

std::optional<LiveVersion> liveMajorOf(int majorNumber)
{
    switch (majorNumber) {
    case 10:
        return LiveVersion::live10;
    case 11:
        return LiveVersion::live11;
    case 12:
        return LiveVersion::live12;
    default:
        return std::nullopt;
    }
}

int liveMajorNumber(LiveVersion major)
{
    switch (major) {
    case LiveVersion::live10:
        return 10;
    case LiveVersion::live11:
        return 11;
    case LiveVersion::live12:
        break;
    }
    return 12;
}

int oldestLiveMajorNumber()
{
    return liveMajorNumber(table().rows.front().major);
}

int newestLiveMajorNumber()
{
    return liveMajorNumber(table().rows.back().major);
}

QString liveMajorNumbersText()
{
    QStringList majors;
    for (const LiveSetRelease& row : table().rows) {
        const QString number = QString::number(liveMajorNumber(row.major));
        if (!majors.contains(number)) {
            majors.append(number);
        }
    }
    const QString last = majors.takeLast();
    return majors.isEmpty() ? last : majors.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

} // namespace cvl::helper
