// The Id spaces of a written set: unique where Live keeps them unique, NextPointeeId above them all,
// the object model's LomIds at 0.
#include "LiveSetTestSupport.h"

#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

using namespace cvl::helper;

namespace {

void visit(const LiveSetElement& element, const std::function<void(const LiveSetElement&)>& f)
{
    f(element);
    for (const LiveSetElement& child : element.children) {
        visit(child, f);
    }
}

// Ids of the element's direct children that carry one, with any repeat reported.
void expectUniqueChildIds(const LiveSetElement& list, const char* what)
{
    QSet<QString> seen;
    for (const LiveSetElement& child : list.children) {
        if (child.hasAttribute(QStringLiteral("Id"))) {
            const QString id = child.attribute(QStringLiteral("Id"));
            EXPECT_FALSE(seen.contains(id)) << what << " Id " << id.toStdString() << " repeats in <" << list.name.toStdString() << ">";
            seen.insert(id);
        }
    }
}

class LiveSetIdTest : public testing::TestWithParam<LiveVersion> { };

TEST_P(LiveSetIdTest, EveryIdSpaceHoldsWhatLiveRequires)
{
    const QByteArray xml = LiveSetWriter::toXml(cvl::test::threeSongDocument(GetParam()));
    const LiveSetElement root = LiveSetReader::elementTree(xml);
    const LiveSetReading reading = LiveSetReader::readXml(xml);

    // The shared pointee space: each Id once, all below NextPointeeId, the main track's fixed ones kept.
    QMap<qint64, int> pointees;
    for (const qint64 id : reading.pointeeIds) {
        pointees[id] += 1;
    }
    for (auto it = pointees.cbegin(); it != pointees.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << "pointee Id " << it.key() << " repeats";
    }
    // 27 on the main and pre-hear tracks plus 12 more of theirs, and each of 2 stem tracks' own.
    const std::size_t perTrack = GetParam() == LiveVersion::live12 ? 32 : 26;
    const std::size_t fixed = GetParam() == LiveVersion::live12 ? 27 + 8 + 3 + 3 : 27 + 8 + 3;
    EXPECT_EQ(reading.pointeeIds.size(), fixed + 2 * perTrack);
    ASSERT_TRUE(reading.nextPointeeId.has_value());
    EXPECT_GT(*reading.nextPointeeId, pointees.lastKey());
    EXPECT_GE(pointees.firstKey(), 1);

    // Every envelope points at exactly one automation target: tempo 8 and meter 10 on the main track.
    QMap<QString, int> automationTargets;
    visit(root, [&](const LiveSetElement& e) {
        if (e.name == QLatin1String("AutomationTarget")) {
            automationTargets[e.attribute(QStringLiteral("Id"))] += 1;
        }
    });
    QStringList envelopeTargets;
    visit(root, [&](const LiveSetElement& e) {
        if (e.name == QLatin1String("EnvelopeTarget")) {
            envelopeTargets << e.value(QStringLiteral("PointeeId"));
            EXPECT_EQ(automationTargets.value(envelopeTargets.back()), 1);
        }
    });
    EXPECT_EQ(envelopeTargets, (QStringList { QStringLiteral("10"), QStringLiteral("8") }));

    // Per-list spaces: tracks, clips of one track, locators, scenes, clip slots, events, warp markers.
    visit(root, [&](const LiveSetElement& e) {
        if (e.name == QLatin1String("Tracks") || e.name == QLatin1String("Events") || e.name == QLatin1String("Locators")
            || e.name == QLatin1String("Scenes") || e.name == QLatin1String("ClipSlotList")
            || e.name == QLatin1String("WarpMarkers") || e.name == QLatin1String("Envelopes")) {
            expectUniqueChildIds(e, "list");
        }
    });
    // One clip slot per scene in both sequencers of every track.
    const int scenes = static_cast<int>(root.find(QStringLiteral("LiveSet/Scenes"))->children.size());
    for (const LiveSetElement* track : root.find(QStringLiteral("LiveSet/Tracks"))->childrenNamed(QStringLiteral("AudioTrack"))) {
        for (const QString& sequencer : { QStringLiteral("MainSequencer"), QStringLiteral("FreezeSequencer") }) {
            EXPECT_EQ(track->find(QStringLiteral("DeviceChain/") + sequencer + QStringLiteral("/ClipSlotList"))->children.size(),
                static_cast<std::size_t>(scenes));
        }
        // abletoolz finds a track's clips through the first Sample: the main sequencer's.
        QStringList order;
        for (const LiveSetElement& child : track->child(QStringLiteral("DeviceChain"))->children) {
            order << child.name;
        }
        EXPECT_LT(order.indexOf(QStringLiteral("MainSequencer")), order.indexOf(QStringLiteral("FreezeSequencer")));
    }
    EXPECT_EQ(root.find(QStringLiteral("LiveSet/SendsPre"))->children.size(), 0u); // no return tracks

    // The object model's Ids are all 0.
    visit(root, [](const LiveSetElement& e) {
        if (e.name == QLatin1String("LomId") || e.name == QLatin1String("LomIdView")) {
            EXPECT_EQ(e.attribute(QStringLiteral("Value")), QStringLiteral("0"));
        }
        if (e.name.endsWith(QLatin1String("ListWrapper"))) {
            EXPECT_EQ(e.attribute(QStringLiteral("LomId")), QStringLiteral("0")) << e.name.toStdString();
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Versions, LiveSetIdTest, testing::Values(LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return liveVersionName(info.param).toStdString(); });

} // namespace
