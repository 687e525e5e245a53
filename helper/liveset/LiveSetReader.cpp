#include "helper/liveset/LiveSetReader.h"

#include "helper/liveset/LiveSetGzip.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace cvl::helper {

namespace {

// A set of a few MB holds hours of arrangement; far beyond this is no set, or a compression bomb.
constexpr qint64 xmlLimit = qint64(1) << 30;
// Live's XML packs some ten to thirty times; a file that unpacks a hundred times its size and more
// is a compression bomb, whose XML (and the tree made of it) would hold the engine's memory.
constexpr qint64 packingLimit = 100;
constexpr qint64 smallSetXmlLimit = qint64(16) << 20;

void collectPointeeIds(const LiveSetElement& element, std::vector<qint64>& ids)
{
    element.visit([&ids](const LiveSetElement& each) {
        if (isPointeeElement(each.name) && each.hasAttribute(QStringLiteral("Id"))) {
            ids.push_back(liveSetInteger(each.attribute(QStringLiteral("Id")), -1));
        }
    });
}

LiveSetReading::Track readTrack(const LiveTrackView& view)
{
    LiveSetReading::Track track;
    track.kind = view.kind();
    track.id = static_cast<int>(view.id(-1));
    track.name = view.name();
    for (const LiveClipView& clipView : view.clips()) {
        const std::optional<LiveFileRefView> fileRef = clipView.fileRef();
        LiveSetFileReference file = fileRef ? fileRef->reference() : LiveSetFileReference {};
        LiveSetReading::Clip clip { .name = clipView.name(), .startBeat = clipView.startBeat(),
            .endBeat = clipView.endBeat(), .warped = clipView.warped(), .absolutePath = std::move(file.path),
            .relativePath = std::move(file.relativePath), .isMidi = clipView.isMidi(),
            .relativePathType = file.relativePathType, .frames = clipView.frames(),
            .sampleRate = clipView.sampleRate(), .loopStart = clipView.loopStart(), .loopEnd = clipView.loopEnd() };
        (clip.isMidi ? track.midiClipCount : track.audioClipCount) += 1;
        track.clips.push_back(std::move(clip));
    }
    std::stable_sort(track.clips.begin(), track.clips.end(),
        [](const auto& a, const auto& b) { return a.startBeat < b.startBeat; });
    return track;
}

} // namespace

QByteArray LiveSetReader::xmlOf(const QByteArray& bytes)
{
    if (isGzip(bytes)) {
        return liveSetGunzip(bytes, std::min(xmlLimit, std::max(smallSetXmlLimit, packingLimit * bytes.size())));
    }
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xab && static_cast<unsigned char>(bytes[1]) == 0x1e) {
        throw LiveSetError(LiveSetError::Kind::unsupported,
            QStringLiteral("The set is in the binary format of Live 8.1 or older; open it in a newer Live and save it."));
    }
    qsizetype start = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (start < bytes.size() && QChar::isSpace(static_cast<unsigned char>(bytes[start]))) {
        ++start;
    }
    if (start >= bytes.size() || bytes[start] != '<') {
        throw LiveSetError(LiveSetError::Kind::notALiveSet, QStringLiteral("The file is not a Live set."));
    }
    return bytes;
}

LiveSetElement LiveSetReader::elementTree(const QByteArray& xml)
{
    LiveSetElement root = parseLiveSetElementTree(xml);
    if (!LiveSetView::isLiveSet(root)) {
        throw LiveSetError(LiveSetError::Kind::notALiveSet,
            QStringLiteral("The file is XML but not a Live set (its root is <%1>).").arg(root.name));
    }
    return root;
}

LiveSetReading LiveSetReader::readXml(const QByteArray& xml)
{
    return read(elementTree(xml));
}

LiveSetReading LiveSetReader::read(const LiveSetElement& root)
{
    if (!LiveSetView::isLiveSet(root)) {
        throw LiveSetError(LiveSetError::Kind::notALiveSet,
            QStringLiteral("The file is XML but not a Live set (its root is <%1>).").arg(root.name));
    }
    const LiveSetView set(root);
    LiveSetReading reading { .majorVersion = set.majorVersion(), .minorVersion = set.minorVersion(),
        .schemaChangeCount = set.schemaChangeCount(), .creator = set.creator(), .revision = set.revision(),
        .nextPointeeId = set.nextPointeeId(), .liveVersion = set.liveRelease(),
        .overwriteProtectionNumber = set.overwriteProtectionNumber() };
    for (const LiveTrackView& track : set.tracks()) {
        reading.tracks.push_back(readTrack(track));
    }
    if (const std::optional<LiveTrackView> main = set.mainTrack()) {
        reading.mainTrackElement = main->element().name;
        reading.tempoChanges = liveSetTempoChanges(*main);
        reading.meterChanges = liveSetMeterChanges(*main);
    }
    for (const LiveLocatorView& locator : set.locators()) {
        reading.locators.push_back({ locator.beat(), locator.name() });
    }
    // Live keeps locators in the order they were made, not by time.
    std::stable_sort(reading.locators.begin(), reading.locators.end(),
        [](const auto& a, const auto& b) { return a.beat < b.beat; });
    collectPointeeIds(set.set(), reading.pointeeIds);
    return reading;
}

QByteArray LiveSetReader::readFileXml(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set %1 could not be opened: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    if (file.size() > maxFileBytes) {
        throw LiveSetError(LiveSetError::Kind::unsupported,
            QStringLiteral("The file is %1 MB, far larger than a Live set.").arg(file.size() / (1024 * 1024)));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw LiveSetError(LiveSetError::Kind::unreadable,
            QStringLiteral("The Live set %1 could not be read: %2.").arg(QDir::toNativeSeparators(path), file.errorString()));
    }
    return xmlOf(bytes);
}

LiveSetReading LiveSetReader::readFile(const QString& path)
{
    return readXml(readFileXml(path));
}

} // namespace cvl::helper
