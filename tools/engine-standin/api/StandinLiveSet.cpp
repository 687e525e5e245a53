/*
 * Writes the XML of a small Live set and reads a packed one back into a summary. The two halves
 * are not mirror images: liveSetXml returns plain XML, while readLiveSet accepts only gzip data,
 * so the text has to be compressed before it can be read back. They share element names rather
 * than state, so a change to how tracks or locators are written needs the matching change in the
 * reader's loop. Tempo and annotation are written but not read.
 */
#include "engine-standin/api/StandinLiveSet.h"

#include "helper/liveset/LiveSetError.h"
#include "helper/liveset/LiveSetGzip.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace cvl::standin {

QByteArray liveSetXml(
    const QString& projectName, const std::vector<helper::SongSpec>& songs, const QStringList& trackNames)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    writer.writeStartElement(QStringLiteral("Ableton"));
    writer.writeAttribute(QStringLiteral("MajorVersion"), QStringLiteral("5"));
    writer.writeAttribute(QStringLiteral("MinorVersion"), QStringLiteral("12.0_12049"));
    writer.writeAttribute(QStringLiteral("Creator"), QStringLiteral("Ableton Live 12.0"));
    writer.writeStartElement(QStringLiteral("LiveSet"));
    writer.writeStartElement(QStringLiteral("Annotation"));
    writer.writeAttribute(QStringLiteral("Value"), projectName);
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("Tracks"));
    // Track identifiers count up from 10 and locator identifiers from 0, each in document order.
    int id = 10;
    for (const QString& name : trackNames) {
        writer.writeStartElement(QStringLiteral("AudioTrack"));
        writer.writeAttribute(QStringLiteral("Id"), QString::number(id++));
        writer.writeStartElement(QStringLiteral("Name"));
        writer.writeStartElement(QStringLiteral("EffectiveName"));
        writer.writeAttribute(QStringLiteral("Value"), name);
        writer.writeEndElement();
        writer.writeEndElement();
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("Locators"));
    writer.writeStartElement(QStringLiteral("Locators"));
    // Each section takes 32 beats and each song is followed by a gap of 16. A first song with two
    // sections puts locators at 0 and 32, and the second song starts at 32 + 32 + 16 = 80.
    double beat = 0;
    int locatorID = 0;
    for (const helper::SongSpec& song : songs) {
        // A song without sections still gets one locator, named "<title> - Song", so it stays
        // visible in the set.
        const QStringList sections = song.sections.isEmpty() ? QStringList { QStringLiteral("Song") } : song.sections;
        for (const QString& section : sections) {
            writer.writeStartElement(QStringLiteral("Locator"));
            writer.writeAttribute(QStringLiteral("Id"), QString::number(locatorID++));
            writer.writeStartElement(QStringLiteral("Time"));
            writer.writeAttribute(QStringLiteral("Value"), QString::number(beat));
            writer.writeEndElement();
            writer.writeStartElement(QStringLiteral("Name"));
            writer.writeAttribute(QStringLiteral("Value"), song.title + QStringLiteral(" - ") + section);
            writer.writeEndElement();
            writer.writeEndElement();
            beat += 32;
        }
        beat += 16;
    }
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeStartElement(QStringLiteral("MasterTrack"));
    writer.writeStartElement(QStringLiteral("Tempo"));
    // The set has a single tempo: the first song's, or 120 when there are no songs. Later songs'
    // tempos are not written.
    writer.writeAttribute(QStringLiteral("Value"), QString::number(songs.empty() ? 120.0 : songs.front().bpm));
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

std::optional<LiveSetSummary> readLiveSet(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Reads at most the first 64 MiB, which bounds the memory a huge file can take.
    const QByteArray packed = file.read(64 * 1024 * 1024);
    if (!helper::isGzip(packed)) {
        return std::nullopt;
    }
    std::optional<QByteArray> xml;
    try {
        xml = helper::liveSetGunzip(packed, 256 * 1024 * 1024);
    } catch (const helper::LiveSetError&) {
        return std::nullopt;
    }
    LiveSetSummary summary;
    QXmlStreamReader reader(*xml);
    bool sawRoot = false;
    // The last track or locator opened, kept because a name element alone does not tell whose name
    // it is: a track's EffectiveName counts only after a track, a Name only after a locator. It is
    // not cleared when the element closes.
    QString within;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        const auto name = reader.name();
        if (name == QLatin1String("Ableton")) {
            sawRoot = true;
            summary.creator = reader.attributes().value(QLatin1String("Creator")).toString();
        } else if (name == QLatin1String("AudioTrack") || name == QLatin1String("MidiTrack")) {
            (name == QLatin1String("AudioTrack") ? summary.audioTracks : summary.midiTracks) += 1;
            within = name.toString();
        } else if (name == QLatin1String("Locator")) {
            within = name.toString();
        } else if (name == QLatin1String("EffectiveName") && within.endsWith(QLatin1String("Track"))) {
            summary.trackNames.append(reader.attributes().value(QLatin1String("Value")).toString());
        } else if (name == QLatin1String("Name") && within == QLatin1String("Locator")) {
            summary.locatorNames.append(reader.attributes().value(QLatin1String("Value")).toString());
        }
    }
    // Malformed or cut-off XML also ends the loop, so the error check is what keeps half-filled
    // counts from being returned.
    if (reader.hasError() || !sawRoot) {
        return std::nullopt;
    }
    return summary;
}

} // namespace cvl::standin
