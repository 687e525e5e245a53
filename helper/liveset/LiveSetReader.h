// The engine's own reader of Live sets: a file's element tree, and a snapshot of what it holds
// (LiveSetReading, read through the views of LiveSetView.h) for checks and set analyses.
#pragma once

#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetError.h"
#include "helper/liveset/LiveSetView.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace cvl::helper {

struct LiveSetReading {
    int majorVersion = 0; // the root's MajorVersion attribute (5 for Live 10-12)
    QString minorVersion; // "12.0_12300"
    std::optional<int> schemaChangeCount;
    QString creator;
    QString revision;
    std::optional<qint64> nextPointeeId;
    int liveVersion = 0; // the Live release series the set is in, from minorVersion: 11, 12; 0 if unknown
    std::optional<int> overwriteProtectionNumber;
    QString mainTrackElement; // "MainTrack" or "MasterTrack", empty when the set has neither

    struct Clip {
        QString name;
        double startBeat = 0;
        double endBeat = 0;
        bool warped = false;
        QString absolutePath;
        QString relativePath;
        bool isMidi = false;
        int relativePathType = 0;
        qint64 frames = 0;
        int sampleRate = 0;
        double loopStart = 0; // seconds if unwarped, clip beats if warped
        double loopEnd = 0;
    };
    struct Track {
        using Kind = LiveTrackKind;
        Kind kind = Kind::audio;
        QString name; // UserName, or EffectiveName when that is empty
        int id = 0;
        std::vector<Clip> clips; // arrangement clips, by start
        int audioClipCount = 0;
        int midiClipCount = 0;
    };
    std::vector<Track> tracks;
    std::vector<LiveSetTempoChange> tempoChanges; // from the main/master track's tempo (manual + automation)
    std::vector<LiveSetMeterChange> meterChanges; // time signature (manual + automation events)
    std::vector<LiveSetLocator> locators; // by beat
    std::vector<qint64> pointeeIds; // every Id of the shared pointee space, in document order
};

class LiveSetReader {
public:
    // A file is read whole; one far larger than any set (a video renamed, a disk image) is turned
    // away before it is.
    static constexpr qint64 maxFileBytes = qint64(1) << 30;

    static LiveSetReading readFile(const QString& path); // gzip or plain XML; LiveSetError on failure
    // The set's XML from the file at `path`: LiveSetError unreadable when it cannot be read,
    // unsupported when it is far larger than any set.
    static QByteArray readFileXml(const QString& path);
    static LiveSetReading readXml(const QByteArray& xml); // Kind::notALiveSet for XML that is no Live set
    // What a set's element tree holds, read from the tree itself: a set read once serves both.
    static LiveSetReading read(const LiveSetElement& root);
    // The set's XML from a file's bytes: gunzipped, or as it is when it is plain XML. What a gzip
    // member may unpack to is bounded by its size (LiveSetError unreadable beyond).
    static QByteArray xmlOf(const QByteArray& fileBytes);
    // The element tree of a set's XML, checked to be a Live set.
    static LiveSetElement elementTree(const QByteArray& xml);
};

} // namespace cvl::helper
