#pragma once

// The Live sets the stand-in writes and reads: gzip-compressed XML in the shape of an Ableton Live
// set (one audio track per stem role, one locator per song section). Only what the stand-in needs
// to write a believable project and to analyse one back.

#include "helper/generation/BuildPlan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <optional>
#include <vector>

namespace cvl::standin {

QByteArray liveSetXml(
    const QString& projectName, const std::vector<helper::SongSpec>& songs, const QStringList& trackNames);

struct LiveSetSummary {
    int audioTracks = 0;
    int midiTracks = 0;
    QStringList trackNames;
    QStringList locatorNames;
    QString creator;
};

// Nothing when the file is not a gzip-compressed Live set.
std::optional<LiveSetSummary> readLiveSet(const std::filesystem::path& path);

} // namespace cvl::standin
