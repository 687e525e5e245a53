#include "engine-standin/api/StandinLiveSet.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zlib.h>

namespace cvl::standin {

namespace {

constexpr int gzipWindowBits = 15 + 16;

} // namespace

QByteArray gzipCompress(const QByteArray& data)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return {};
    }
    QByteArray out(
        static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(static_cast<qsizetype>(stream.total_out));
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> gzipDecompress(const QByteArray& data)
{
    if (data.size() < 2 || static_cast<unsigned char>(data[0]) != 0x1f || static_cast<unsigned char>(data[1]) != 0x8b) {
        return std::nullopt;
    }
    z_stream stream {};
    if (inflateInit2(&stream, gzipWindowBits) != Z_OK) {
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    QByteArray out;
    char buffer[64 * 1024];
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof(buffer);
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof(buffer) - stream.avail_out));
        if (out.size() > 256 * 1024 * 1024) {
            result = Z_MEM_ERROR;
        }
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END) {
        return std::nullopt;
    }
    return out;
}

QByteArray liveSetXml(const QString& projectName, const std::vector<StandinSong>& songs, const QStringList& trackNames)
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
    double beat = 0;
    int locatorID = 0;
    for (const StandinSong& song : songs) {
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
    const std::optional<QByteArray> xml = gzipDecompress(file.read(64 * 1024 * 1024));
    if (!xml) {
        return std::nullopt;
    }
    LiveSetSummary summary;
    QXmlStreamReader reader(*xml);
    bool sawRoot = false;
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
    if (reader.hasError() || !sawRoot) {
        return std::nullopt;
    }
    return summary;
}

} // namespace cvl::standin
