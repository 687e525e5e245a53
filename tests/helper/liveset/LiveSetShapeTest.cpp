// The writer's set against the reference listings of what Live 11.1 and 12.3 write.
#include "LiveSetTestSupport.h"

#include "common/TestSupport.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cvl::helper;
using namespace Qt::StringLiterals;
using cvl::test::fixtureTree;
using cvl::test::treeDifferences;

namespace {

class LiveSetShapeTest : public testing::TestWithParam<LiveVersion> {
protected:
    bool live12() const { return GetParam() == LiveVersion::live12; }
    QString prefix() const { return live12() ? QStringLiteral("live12-") : QStringLiteral("live11-"); }
    LiveSetElement writtenTree() const
    {
        return LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(GetParam())));
    }
};

TEST_P(LiveSetShapeTest, LiveSetChildrenAreThoseOfOneLiveRelease)
{
    const LiveSetElement root = writtenTree();
    QStringList children;
    for (const LiveSetElement& child : root.child(QStringLiteral("LiveSet"))->children) {
        children << child.name;
    }
    const QStringList expected = QString::fromUtf8(cvl::test::readFixture(QStringLiteral("liveset/") + prefix()
                                                       + QStringLiteral("liveset-children.txt")))
                                     .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(children, expected);
}

// Each major's set carries the header of the earliest release of it whose whole header the format
// notes know (an older Live refuses a newer MinorVersion), with the OverwriteProtectionNumber that
// goes with it (256 * major + minor), and the elements that release writes.
TEST(LiveSetHeader, EachMajorIsWrittenAsItsEarliestKnownRelease)
{
    struct Case {
        LiveVersion version;
        std::vector<std::pair<QString, QString>> attributes;
        const char* overwriteProtection;
        std::vector<const char*> absent; // written only by later releases of the major
    };
    const std::vector<Case> cases {
        { LiveVersion::live10,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"10.0_377"_s }, { u"SchemaChangeCount"_s, u"3"_s },
                { u"Creator"_s, u"Ableton Live 10.1.7"_s },
                { u"Revision"_s, u"f7eb4c8e0a49802359f4e078b341fdfb9d547a77"_s } },
            "2561", { "MpeSettings", "ResetNonautomatedMidiControllersOnClipStarts", "TakeLanes", "TakeId" } },
        { LiveVersion::live11,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"11.0_433"_s },
                { u"Creator"_s, u"Ableton Live 11.0"_s },
                { u"Revision"_s, u"9dc150af94686f816d2cf27815fcf2907d4b86f8"_s } },
            "2816", { "MpeSettings", "ResetNonautomatedMidiControllersOnClipStarts", "SourceHint" } },
        { LiveVersion::live12,
            { { u"MajorVersion"_s, u"5"_s }, { u"MinorVersion"_s, u"12.0_12203"_s }, { u"SchemaChangeCount"_s, u"3"_s },
                { u"Creator"_s, u"Ableton Live 12.2.6"_s },
                { u"Revision"_s, u"54fbddc6d0dc7047766a6a04b12063b5f6fe4b68"_s } },
            "3074", { "SourceHint" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(liveVersionName(c.version).toStdString());
        const QByteArray xml = LiveSetWriter::toXml(cvl::test::oneClipDocument(c.version));
        const LiveSetElement root = LiveSetReader::elementTree(xml);
        EXPECT_EQ(root.attributes, c.attributes);
        EXPECT_EQ(root.value(u"LiveSet/OverwriteProtectionNumber"_s), QString::fromUtf8(c.overwriteProtection));
        for (const char* element : c.absent) {
            EXPECT_FALSE(xml.contains(QByteArray("<") + element)) << element;
        }
        // Mixers and sequencers carry ViewData from Live 12.3 on: in no release written here.
        int viewData = 0;
        root.visit([&viewData](const LiveSetElement& node) {
            if (node.name == u"Mixer"_s || node.name.endsWith(u"Sequencer"_s)) {
                viewData += node.child(u"ViewData"_s) != nullptr ? 1 : 0;
            }
        });
        EXPECT_EQ(viewData, 0);
        EXPECT_EQ(LiveSetReader::readXml(xml).liveVersion, c.version == LiveVersion::live10 ? 10
                : c.version == LiveVersion::live11                                           ? 11
                                                                                             : 12);
    }
}

// Live 12.2 on folds MIDI at -99 where Live 11 writes 0.
TEST(LiveSetHeader, LiveSetDefaultsAreThoseOfTheHeadersRelease)
{
    EXPECT_EQ(LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(LiveVersion::live12)))
                  .value(u"LiveSet/MidiFoldMode"_s),
        u"-99"_s);
    EXPECT_EQ(LiveSetReader::elementTree(LiveSetWriter::toXml(cvl::test::oneClipDocument(LiveVersion::live11)))
                  .value(u"LiveSet/MidiFoldMode"_s),
        u"0"_s);
}

TEST_P(LiveSetShapeTest, AudioTrackAndClipMatchTheReferenceListing)
{
    const LiveSetElement root = writtenTree();
    const LiveSetElement* track = root.find(QStringLiteral("LiveSet/Tracks/AudioTrack"));
    ASSERT_NE(track, nullptr);
    const QStringList differences = treeDifferences(fixtureTree(prefix() + QStringLiteral("audio-track.xml")), *track);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}

TEST_P(LiveSetShapeTest, MainTrackCarriesTempoAndMeterAsManualValuesAndStepEnvelopes)
{
    const LiveSetElement root = writtenTree();
    const LiveSetElement* main = root.find(live12() ? QStringLiteral("LiveSet/MainTrack") : QStringLiteral("LiveSet/MasterTrack"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(root.find(live12() ? QStringLiteral("LiveSet/MasterTrack") : QStringLiteral("LiveSet/MainTrack")), nullptr);
    const QStringList differences = treeDifferences(fixtureTree(prefix() + QStringLiteral("main-track.xml")), *main);
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();
}

TEST_P(LiveSetShapeTest, LocatorsHaveLiveShapeAndAreEmptyAsLiveWritesThem)
{
    const LiveSetElement root = writtenTree();
    const QStringList differences
        = treeDifferences(fixtureTree(QStringLiteral("locators.xml")), *root.find(QStringLiteral("LiveSet/Locators")));
    EXPECT_TRUE(differences.isEmpty()) << differences.join(u'\n').toStdString();

    LiveSetDocument none = cvl::test::oneClipDocument(GetParam());
    none.locators.clear();
    const QByteArray xml = LiveSetWriter::toXml(none);
    EXPECT_TRUE(xml.contains("\t\t<Locators>\n\t\t\t<Locators />\n\t\t</Locators>\n"));
}

TEST_P(LiveSetShapeTest, TextFollowsLiveRules)
{
    const QByteArray xml = LiveSetWriter::toXml(cvl::test::threeSongDocument(GetParam()));
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ableton MajorVersion=\"5\" "));
    EXPECT_TRUE(xml.contains("\n\t<LiveSet>\n\t\t<NextPointeeId Value=\""));
    EXPECT_TRUE(xml.endsWith("\t</LiveSet>\n</Ableton>\n"));
    EXPECT_FALSE(xml.contains("\"/>")) << "empty elements end in \" />\"";
    // Free text: escaped markup, raw UTF-8, no control characters.
    EXPECT_TRUE(xml.contains("<Name Value=\"Holy &amp; &lt;Anointed&gt;\" />"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<Name Value=\"Été &quot;Live&quot; 🎸\" />").toUtf8()));
    EXPECT_TRUE(xml.contains("<UserName Value=\"Bass &amp; &quot;Sub&quot;\" />"));
    EXPECT_TRUE(xml.contains("<Name Value=\"BridgeOut\" />"));
    for (const char c : xml) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 || c == '\n' || c == '\t') << "control byte " << int(byte);
    }
    // Every number as Live writes it: no "448.0", no decimal comma, no "-0".
    const QRegularExpression numeric(QStringLiteral(R"re(\b(Value|Time|SecTime|BeatTime|Id)="([^"]*)")re"));
    const QRegularExpression number(QStringLiteral(R"(^-?\d+(\.\d+)?(e[-+]?\d+)?$)"));
    int checked = 0;
    for (auto it = numeric.globalMatch(QString::fromUtf8(xml)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value = match.captured(2);
        if (!value.isEmpty() && (value.front().isDigit() || value.front() == u'-') && !value.contains(u'/')) {
            ++checked;
            EXPECT_TRUE(number.match(value).hasMatch()) << value.toStdString();
            EXPECT_FALSE(value.endsWith(QLatin1String(".0")) || value == QLatin1String("-0")) << value.toStdString();
        }
    }
    EXPECT_GT(checked, 100); // the pattern did find the numbers
    EXPECT_TRUE(xml.contains("<FloatEvent Id=\"4\" Time=\"672\" Value=\"96.5\" />"));
}

INSTANTIATE_TEST_SUITE_P(Versions, LiveSetShapeTest, testing::Values(LiveVersion::live11, LiveVersion::live12),
    [](const auto& info) { return liveVersionName(info.param).toStdString(); });

} // namespace
