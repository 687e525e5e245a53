// What the analyses of a user's own Live set read from it: each track with its devices, clips and
// output, the tempo, meter and locators, and a fingerprint of the set's content.
#pragma once

#include "helper/liveset/LiveSetReader.h"
#include "helper/stems/StemRoles.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace cvl::helper {

struct LiveSetTrackFacts {
    using Kind = LiveTrackKind;
    Kind kind = Kind::audio;
    int index = 0; // position among the set's tracks, returns last as Live keeps them
    int id = 0; // the track's Id in the set, which Live keeps across saves
    QString name;
    QStringList devices; // element names of the track's own devices, in chain order
    bool hasInstrument = false;
    bool hasDrumRack = false;
    QStringList rackChains; // the chains of its first Instrument Rack, when it has one
    int audioClipCount = 0; // arrangement clips
    int midiClipCount = 0;
    QStringList clipNames; // arrangement clips' names, by start
    std::vector<std::pair<double, QString>> clipStarts; // (start beat, name) of each arrangement clip
    QString outputTarget; // "AudioOut/Main", "AudioOut/External/S1" ...
    QString outputLabel; // what Live shows for it: "Ext. Out", "Master"
    QString outputPair; // an external output's channels: "3/4", "5"; empty otherwise

    [[nodiscard]] bool isExternalOutput() const { return outputTarget.startsWith(QLatin1String("AudioOut/External/")); }
    [[nodiscard]] QString kindName() const; // "audio", "midi", "group", "return"
};

// One audio file the set refers to (a clip's or an instrument's sample), checked on this machine.
struct LiveSetSampleReference {
    QString path; // as the set stores it
    QString relativePath;
    int relativePathType = 0;
    QString resolvedPath; // where it was found; empty when missing
    int trackIndex = -1; // the track it belongs to, -1 when none
};

struct LiveSetContent {
    LiveSetReading reading;
    std::vector<LiveSetTrackFacts> tracks; // every track of `reading.tracks`, in the same order
    std::vector<LiveSetSampleReference> samples; // one per distinct file, in document order
    QString fingerprint; // "sha256:<hex>" of the set's XML
};

// Reads the set at `path`: gzip or plain XML. LiveSetError as LiveSetReader throws it (notALiveSet,
// unreadable, unsupported).
LiveSetContent readLiveSetContent(const QString& path);
// The same, of a set already read from `path`: its XML and its tree.
LiveSetContent readLiveSetContent(const QString& path, const QByteArray& xml, const LiveSetElement& root);

// The fingerprint of a set's content: the SHA-256 of its XML, unpacked from the gzip container.
// Live writes the container anew on every save (and another compressor may pack the same XML
// differently), so only what the set holds decides whether it changed.
QString liveSetContentFingerprint(const QByteArray& xml);

// Words of a track name that say it carries the song's sections, in English, Spanish and Portuguese.
bool trackNameSaysMarkers(const QString& name);
// A clip named like a song section in any guide language: "Verse 2", "Coro", "Pre-Chorus", "Refrão"
// (protocol/SectionWords.h).
bool clipNameIsSection(const QString& name);
// A clip named like a musical key: "G", "Bb", "F#m", "Key of D", "Sol", "Re menor".
bool clipNameIsKey(const QString& name);

} // namespace cvl::helper
