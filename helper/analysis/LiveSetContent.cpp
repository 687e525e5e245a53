/*
 * Turns a parsed set into plain facts that can be used without going back to the element tree: one
 * record per track, one per distinct sample, and a hash of the XML. readLiveSetContent pairs each
 * track view over the tree with the reading's track at the same position, and trackFacts merges
 * the two, taking names and clips from the reading and devices and output from the view. Samples
 * are then looked for on disk, at their stored path or from the set's folder. The tests on track
 * and clip names need none of this and work on the name alone.
 */
#include "helper/analysis/LiveSetContent.h"

#include "protocol/SectionWords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace cvl::helper {

namespace {

// Devices that make sound from MIDI: Live's own instruments, its racks and plug-ins (a plug-in on a
// MIDI track is taken as its instrument, which is what it almost always is).
const QSet<QString>& instrumentDevices()
{
    // Compared exactly, capitals included, with the element names in a track's device chain. A
    // device that is not listed leaves hasInstrument false.
    static const QSet<QString> names { u"OriginalSimpler"_s, u"MultiSampler"_s, u"Operator"_s, u"UltraAnalog"_s,
        u"InstrumentVector"_s, u"InstrumentMeld"_s, u"Drift"_s, u"Collision"_s, u"LoungeLizard"_s, u"StringStudio"_s,
        u"InstrumentImpulse"_s, u"DrumCell"_s, u"DrumGroupDevice"_s, u"InstrumentGroupDevice"_s, u"PluginDevice"_s,
        u"AuPluginDevice"_s, u"Vst3PluginDevice"_s };
    return names;
}

// Decomposition splits "ã" into "a" and a combining mark, and dropping the marks leaves the plain
// letter: "Seção" becomes "Secao". Word lists compared with the result must therefore be written
// without accents.
QString withoutAccents(const QString& text)
{
    QString result;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        if (c.category() != QChar::Mark_NonSpacing) {
            result.append(c);
        }
    }
    return result;
}

// "Marcador (Verso-2)" gives "marcador", "verso" and "2"; a name made only of signs gives an empty
// list.
QStringList lowerWords(const QString& text)
{
    static const QRegularExpression separators(u"[^\\p{L}\\p{N}]+"_s);
    return withoutAccents(text).toLower().split(separators, Qt::SkipEmptyParts);
}

// The number in the target counts from 0, in pairs for S and in single channels for M: "S1" gives
// 2*1+1 and 2*1+2, so "3/4", and "M4" gives "5". A target of another form falls back to the text
// Live shows.
QString externalPair(const QString& target, const QString& shown)
{
    static const QRegularExpression channel(u"^AudioOut/External/([MS])(\\d+)$"_s);
    const QRegularExpressionMatch match = channel.match(target);
    if (match.hasMatch()) {
        const int n = match.captured(2).toInt();
        return match.captured(1) == u"S"_s ? u"%1/%2"_s.arg(2 * n + 1).arg(2 * n + 2) : QString::number(n + 1);
    }
    return shown;
}

// `view` and `read` must describe the same track, as the facts are merged from both without
// comparing them.
LiveSetTrackFacts trackFacts(const LiveTrackView& view, const LiveSetReading::Track& read, int index)
{
    LiveSetTrackFacts facts;
    facts.kind = read.kind;
    facts.index = index;
    facts.id = read.id;
    facts.name = read.name;
    facts.audioClipCount = read.audioClipCount;
    facts.midiClipCount = read.midiClipCount;
    // Both lists grow together, so entry n of clipNames and entry n of clipStarts are the same
    // clip, in the reading's order.
    for (const LiveSetReading::Clip& clip : read.clips) {
        facts.clipNames.append(clip.name);
        facts.clipStarts.emplace_back(clip.startBeat, clip.name);
    }
    if (const LiveSetElement* devices = view.devices()) {
        // Looks at the track's own devices and not at those inside a rack. A rack still counts as
        // an instrument, since the rack devices are themselves in the list.
        for (const LiveSetElement& device : devices->children) {
            facts.devices.append(device.name);
            facts.hasInstrument = facts.hasInstrument || instrumentDevices().contains(device.name);
            facts.hasDrumRack = facts.hasDrumRack || device.name == QLatin1String("DrumGroupDevice");
            // The chains come from the first Instrument Rack that has any: the isEmpty test stops
            // a later rack from adding its chains to them.
            if (device.name == QLatin1String("InstrumentGroupDevice") && facts.rackChains.isEmpty()) {
                if (const LiveSetElement* branches = device.child(u"Branches"_s)) {
                    for (const LiveSetElement& branch : branches->children) {
                        facts.rackChains.append(liveSetDisplayedName(branch));
                    }
                }
            }
        }
    }
    // Must be set before isExternalOutput is asked below, which reads this field.
    facts.outputTarget = view.outputTarget();
    facts.outputLabel = view.outputUpperLabel();
    if (facts.isExternalOutput()) {
        facts.outputPair = externalPair(facts.outputTarget, view.outputLowerLabel());
    }
    return facts;
}

} // namespace

QString LiveSetTrackFacts::kindName() const
{
    switch (kind) {
    case Kind::audio:
        return u"audio"_s;
    case Kind::midi:
        return u"midi"_s;
    case Kind::group:
        return u"group"_s;
    // Leaves the switch for the return after it, so the function ends in a value on every path
    // while the switch needs no default.
    case Kind::returnTrack:
        break;
    }
    return u"return"_s;
}

QString liveSetContentFingerprint(const QByteArray& xml)
{
    return u"sha256:"_s + QString::fromLatin1(QCryptographicHash::hash(xml, QCryptographicHash::Sha256).toHex());
}

LiveSetContent readLiveSetContent(const QString& path)
{
    const QByteArray xml = LiveSetReader::readFileXml(path);
    // The tree is a temporary that lives until this call returns, which is long enough because the
    // track views over it are local to the called function.
    return readLiveSetContent(path, xml, LiveSetReader::elementTree(xml));
}

LiveSetContent readLiveSetContent(const QString& path, const QByteArray& xml, const LiveSetElement& root)
{
    LiveSetContent content;
    content.reading = LiveSetReader::read(root);
    content.fingerprint = liveSetContentFingerprint(xml);

    // The reading's tracks are the view's, in the same order.
    const std::vector<LiveTrackView> tracks = LiveSetView(root).tracks();
    const QDir setFolder = QFileInfo(path).absoluteDir();
    // Shared by all tracks: a file used on three tracks is reported once, with the index of the
    // first track that refers to it.
    QSet<QString> seen;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        content.tracks.push_back(trackFacts(tracks[i], content.reading.tracks[i], static_cast<int>(i)));
        for (const LiveFileRefView& ref : tracks[i].sampleFileRefs()) {
            LiveSetSampleReference sample;
            LiveSetFileReference file = ref.reference();
            sample.path = std::move(file.path);
            sample.relativePath = std::move(file.relativePath);
            sample.relativePathType = file.relativePathType;
            sample.trackIndex = static_cast<int>(i);
            // Pack content and Live's own resources are found by Live wherever it is installed.
            if (sample.relativePathType == 5 || sample.relativePathType == 7
                || (sample.path.isEmpty() && sample.relativePath.isEmpty())) {
                // Left out before the disk is checked, so these references are neither listed nor
                // counted as missing. A reference with no path at all goes the same way, as there
                // is nothing to look for.
                continue;
            }
            // The null character keeps the two parts apart: without it "a" with "bc" and "ab" with
            // "c" would give the same key, and one of the files would be dropped.
            const QString key = sample.path + QChar(0) + sample.relativePath;
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            // Where the set was saved, else from the project folder, which is where the set lies:
            // a project copied to another machine keeps its samples this way.
            if (!sample.path.isEmpty() && QFileInfo(sample.path).isFile()) {
                // isFile turns down a folder of that name. When neither place has the file,
                // resolvedPath stays empty, which is how the rest of the code knows it is missing.
                sample.resolvedPath = sample.path;
            } else if (!sample.relativePath.isEmpty() && QFileInfo(setFolder.filePath(sample.relativePath)).isFile()) {
                sample.resolvedPath = QDir::cleanPath(setFolder.filePath(sample.relativePath));
            }
            content.samples.push_back(std::move(sample));
        }
    }
    return content;
}

bool trackNameSaysMarkers(const QString& name)
{
    // Written without accents because lowerWords removes them: "secao" matches a track called
    // "Seção".
    static const QSet<QString> words { u"marker"_s, u"markers"_s, u"marcador"_s, u"marcadores"_s, u"section"_s,
        u"sections"_s, u"seccion"_s, u"secciones"_s, u"secao"_s, u"secoes"_s, u"structure"_s, u"estructura"_s,
        u"estrutura"_s, u"arrangement"_s };
    // Whole words are compared, so "Section A" matches and "Sectional" does not.
    const QStringList nameWords = lowerWords(name);
    return std::any_of(nameWords.begin(), nameWords.end(), [](const QString& word) { return words.contains(word); });
}

bool clipNameIsSection(const QString& name)
{
    return sectionKindOfName(name).has_value();
}

bool clipNameIsKey(const QString& name)
{
    // The whole name has to be a key, with an optional lead-in: "F#m", "Bb", "in A" and "Re menor"
    // match, while "Verse A" and "Dm7" do not. Capitals do not matter, so a clip called just "do"
    // or "a" counts as well.
    static const QRegularExpression key(
        u"^(?:key(?: of)?\\s+|tono\\s+(?:de\\s+)?|in\\s+)?(?:[A-G]|do|re|mi|fa|sol|la|si)\\s*(?:#|b|♯|♭|sharp|flat)?"
        "\\s*(?:m|min|minor|maj|major|menor|mayor)?$"_s,
        QRegularExpression::CaseInsensitiveOption);
    return key.match(name.trimmed()).hasMatch();
}

} // namespace cvl::helper
