#include "helper/liveset/LiveSetWriter.h"

#include "helper/liveset/LiveSetGzip.h"
#include "helper/liveset/LiveSetNewFile.h"
#include "helper/liveset/LiveSetPlan.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetSkeleton.h"
#include "helper/liveset/LiveSetTrackWriter.h"
#include "helper/liveset/LiveSetView.h"
#include "helper/liveset/LiveSetXml.h"

#include <algorithm>
#include <optional>

namespace cvl::helper {

namespace {

// Live numbers the tracks of a new set from 8, after the Ids its default returns take.
constexpr int firstTrackId = 8;

// Above every pointee Id the set already holds, and at least its NextPointeeId.
qint64 firstFreePointee(const LiveSetElement& set)
{
    return std::max(liveSetInteger(set.value(QStringLiteral("NextPointeeId")), 0), largestPointeeId(set) + 1);
}

// The root as the release writes it: Live 11.0 has no SchemaChangeCount.
void rootElement(LiveSetXmlWriter& out, const LiveVersionHeader& header)
{
    const QByteArray minor = header.minorVersion.toUtf8();
    const QByteArray creator = header.creator.toUtf8();
    const QByteArray revision = header.revision.toUtf8();
    if (header.schemaChangeCount) {
        out.open("Ableton",
            { { "MajorVersion", "5" }, { "MinorVersion", minor },
                { "SchemaChangeCount", LiveSetNumber(*header.schemaChangeCount) }, { "Creator", creator },
                { "Revision", revision } });
    } else {
        out.open("Ableton",
            { { "MajorVersion", "5" }, { "MinorVersion", minor }, { "Creator", creator }, { "Revision", revision } });
    }
}

// A set of ours: the major's skeleton with the plan's tracks, tempo, meter and locators in it.
class SetComposer {
public:
    SetComposer(const LiveSetPlan& plan, const LiveSetRelease& release)
        : plan_(plan)
        , release_(release)
        , skeleton_(liveSetSkeleton(release.major))
        , tracks_(plan, release, firstFreePointee(skeleton_),
              static_cast<int>(skeleton_.child(QStringLiteral("Scenes"))->children.size()))
    {
        spliceSkeleton();
    }

    // The set's XML, or with `compressed` its .als file: compressed as it is written, so that only
    // the compressed set is ever held whole.
    QByteArray write(bool compressed)
    {
        std::optional<LiveSetGzipPieces> pieces;
        if (compressed) {
            pieces.emplace();
        }
        LiveSetGzipPieces* sink = pieces ? &*pieces : nullptr;
        // The tracks come first in the file but draw their Ids from the shared counter, and
        // NextPointeeId precedes them: they are written first, into a piece of their own.
        const int tracksPiece = pieces ? pieces->begin() : 0;
        LiveSetXmlWriter tracks(2, sink);
        writeTracks(tracks);
        tracks.finish();

        const int headPiece = pieces ? pieces->begin() : 0;
        LiveSetXmlWriter head(0, sink);
        writeHead(head);
        head.finish();

        const int restPiece = pieces ? pieces->begin() : 0;
        LiveSetXmlWriter rest(2, sink);
        writeRest(rest);
        rest.finish();

        if (pieces) {
            const int order[] = { headPiece, tracksPiece, restPiece };
            return pieces->file(order);
        }
        QByteArray xml;
        xml.reserve(static_cast<qsizetype>(head.text().size() + tracks.text().size() + rest.text().size()));
        for (const std::string_view part : { head.text(), tracks.text(), rest.text() }) {
            xml.append(part.data(), static_cast<qsizetype>(part.size()));
        }
        return xml;
    }

    // The same set as an element tree.
    LiveSetElement tree()
    {
        LiveSetElement tracks;
        LiveSetXmlWriter tracksOut(tracks);
        writeTracks(tracksOut);
        LiveSetElement root;
        LiveSetXmlWriter out(root);
        writeHead(out);
        out.adopt(std::move(tracks));
        writeRest(out);
        return root;
    }

private:
    std::vector<LiveSetElement>::const_iterator tracksAt() const
    {
        return std::find_if(skeleton_.children.begin(), skeleton_.children.end(),
            [](const LiveSetElement& child) { return child.name == QLatin1String("Tracks"); });
    }

    // Up to the tracks: the declaration, the root and the LiveSet's first children.
    void writeHead(LiveSetXmlWriter& out)
    {
        out.declaration();
        rootElement(out, release_.header);
        out.open("LiveSet");
        for (auto child = skeleton_.children.begin(); child != tracksAt(); ++child) {
            out.tree(*child, splices_);
        }
    }

    // After the tracks, to the end.
    void writeRest(LiveSetXmlWriter& out)
    {
        for (auto child = tracksAt() + 1; child < skeleton_.children.end(); ++child) {
            out.tree(*child, splices_);
        }
        out.close("LiveSet");
        out.close("Ableton");
    }

    // A set without tracks has an empty `Tracks`, as Live writes every empty list.
    void writeTracks(LiveSetXmlWriter& out)
    {
        if (plan_.tracks.empty() && plan_.midiTracks.empty()) {
            out.empty("Tracks");
            return;
        }
        out.open("Tracks");
        qint64 trackId = firstTrackId;
        for (const PlacedTrack& track : plan_.tracks) {
            tracks_.audioTrack(out, track, trackId++);
        }
        for (const PlacedMidiTrack& track : plan_.midiTracks) {
            tracks_.midiTrack(out, track, trackId++);
        }
        out.close("Tracks");
    }

    // What of the skeleton the plan decides: the pointee count, the header's protection number,
    // the main track's tempo and meter (values and envelopes) and the locators.
    void spliceSkeleton()
    {
        const auto splice = [this](const LiveSetElement* element, std::function<void(LiveSetXmlWriter&)> write) {
            if (element == nullptr) {
                throw std::logic_error("a Live set skeleton lacks an element the writer fills");
            }
            splices_.emplace(element, std::move(write));
        };
        splice(skeleton_.child(QStringLiteral("NextPointeeId")),
            [this](LiveSetXmlWriter& out) { out.value("NextPointeeId", tracks_.nextPointee()); });
        splice(skeleton_.child(QStringLiteral("OverwriteProtectionNumber")), [this](LiveSetXmlWriter& out) {
            out.value("OverwriteProtectionNumber", release_.header.overwriteProtectionNumber);
        });
        const LiveSetElement* mainElement = skeleton_.child(QString::fromLatin1(release_.mainTrack));
        if (mainElement == nullptr) {
            throw std::logic_error("a Live set skeleton has no main track");
        }
        const LiveTrackView main(*mainElement);
        splice(main.mixerParameter(QStringLiteral("Tempo/Manual")),
            [this](LiveSetXmlWriter& out) { out.value("Manual", plan_.tempos.front().bpm); });
        splice(main.mixerParameter(QStringLiteral("TimeSignature/Manual")),
            [this](LiveSetXmlWriter& out) { out.value("Manual", plan_.meters.front().encoded); });
        splice(main.mixerAutomation(QStringLiteral("Tempo")),
            [this](LiveSetXmlWriter& out) { tracks_.tempoEvents(out); });
        splice(main.mixerAutomation(QStringLiteral("TimeSignature")),
            [this](LiveSetXmlWriter& out) { tracks_.meterEvents(out); });
        splice(skeleton_.find(QStringLiteral("Locators/Locators")),
            [this](LiveSetXmlWriter& out) { tracks_.locators(out); });
    }

    const LiveSetPlan& plan_;
    const LiveSetRelease& release_;
    const LiveSetElement& skeleton_;
    LiveSetTrackWriter tracks_;
    LiveSetSplices splices_;
};

} // namespace

QByteArray LiveSetWriter::toXml(const LiveSetDocument& document)
{
    return toXml(document, liveSetRelease(document.version));
}

QByteArray LiveSetWriter::toXml(const LiveSetDocument& document, const LiveSetRelease& release)
{
    const LiveSetPlan plan = planLiveSet(document, release);
    return SetComposer(plan, release).write(false);
}

LiveSetElement LiveSetWriter::toTree(const LiveSetDocument& document, const LiveSetRelease& release)
{
    const LiveSetPlan plan = planLiveSet(document, release);
    return SetComposer(plan, release).tree();
}

void LiveSetWriter::writeFile(const LiveSetDocument& document, const QString& path, const LiveSetFileWrite& write)
{
    writeNewLiveSetFile(fileBytes(document), path, write);
}

QByteArray LiveSetWriter::fileBytes(const LiveSetDocument& document)
{
    const LiveSetRelease& release = liveSetRelease(document.version);
    const LiveSetPlan plan = planLiveSet(document, release);
    return SetComposer(plan, release).write(true);
}

} // namespace cvl::helper
