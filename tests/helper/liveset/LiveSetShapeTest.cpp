// The writer's set against the reference listings of what Live 11.1 and 12.3 write.
#include "LiveSetTestSupport.h"

#include "common/TestSupport.h"
#include "helper/liveset/LiveSetReader.h"
#include "helper/liveset/LiveSetWriter.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace cvl::helper;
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

TEST_P(LiveSetShapeTest, HeaderAndLiveSetChildrenAreThoseOfOneLiveRelease)
{
    const LiveSetElement root = writtenTree();
    const LiveVersionHeader header = liveVersionHeader(GetParam());
    ASSERT_EQ(root.attributes.size(), 5u);
    EXPECT_EQ(root.attributes[0], std::make_pair(QStringLiteral("MajorVersion"), QStringLiteral("5")));
    EXPECT_EQ(root.attributes[1], std::make_pair(QStringLiteral("MinorVersion"), header.minorVersion));
    EXPECT_EQ(root.attributes[2],
        std::make_pair(QStringLiteral("SchemaChangeCount"), QString::number(header.schemaChangeCount)));
    EXPECT_EQ(root.attributes[3], std::make_pair(QStringLiteral("Creator"), header.creator));
    EXPECT_EQ(root.attributes[4], std::make_pair(QStringLiteral("Revision"), header.revision));
    EXPECT_EQ(header.creator, live12() ? QStringLiteral("Ableton Live 12.3.2") : QStringLiteral("Ableton Live 11.1.5"));
    // 256 * major + minor of the release named by Creator.
    EXPECT_EQ(root.value(QStringLiteral("LiveSet/OverwriteProtectionNumber")), live12() ? QStringLiteral("3075") : QStringLiteral("2817"));

    QStringList children;
    for (const LiveSetElement& child : root.child(QStringLiteral("LiveSet"))->children) {
        children << child.name;
    }
    const QStringList expected = QString::fromUtf8(cvl::test::readFixture(QStringLiteral("liveset/") + prefix()
                                                       + QStringLiteral("liveset-children.txt")))
                                     .split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(children, expected);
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
