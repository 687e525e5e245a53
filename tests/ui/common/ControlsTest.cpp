#include "UiTestSupport.h"
#include "common/TestSupport.h"
#include "testing/ui/QmlHarness.h"
#include "testing/ui/QmlRenderer.h"

#include <QDir>
#include <QQuickWindow>
#include <QSignalSpy>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::test::ui::near;
using cvl::ui::testing::QmlHarness;
using cvl::ui::testing::QmlRenderer;
using cvl::ui::testing::QmlRenderRequest;

TEST(Gallery, EveryDocumentRendersCleanlyInEveryState)
{
    const QDir gallery(cvl::test::fixturePath(QStringLiteral("ui/gallery")));
    const QStringList documents = gallery.entryList({QStringLiteral("*.qml")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(documents.isEmpty());
    for (const QString& document : documents) {
        QmlRenderRequest request;
        request.source = QUrl::fromLocalFile(gallery.absoluteFilePath(document));
        QStringList problems;
        const QStringList states = QStringList {QString()} + QmlRenderer::stateNames(request.source, &problems);
        EXPECT_TRUE(problems.isEmpty()) << document.toStdString() << ": " << joined(problems).toStdString();
        for (const QString& state : states) {
            SCOPED_TRACE((document + QLatin1Char(' ') + state).toStdString());
            request.state = state;
            const auto result = QmlRenderer::render(request);
            EXPECT_FALSE(result.image.isNull());
            EXPECT_TRUE(result.problems.isEmpty()) << joined(result.problems).toStdString();
        }
    }
}

TEST(AppButton, DrawsEachLookAndTakesClicksOnlyWhileEnabled)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        import Corvalune.Common
        Rectangle {
            width: 300; height: 60; color: "black"
            property int clicks: 0
            Row {
                x: 10; y: 10; spacing: 10
                AppButton { objectName: "prominent"; look: "borderedProminent"; text: "Go"; onClicked: clicks++ }
                AppButton { objectName: "link"; look: "link"; text: "Help"; onClicked: clicks++ }
                AppButton { objectName: "off"; look: "borderedProminent"; text: "No"; enabled: false; onClicked: clicks++ }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* prominent = findItem(root, QStringLiteral("prominent"));
    auto* link = findItem(root, QStringLiteral("link"));
    auto* off = findItem(root, QStringLiteral("off"));
    ASSERT_TRUE(prominent && link && off);

    const QColor green = QColor::fromRgbF(0, 0.816f, 0.518f);
    const auto colourAt = [&harness](QQuickItem* item, qreal x, qreal y) {
        return harness.grab().pixelColor(item->mapToScene(QPointF(x, y)).toPoint());
    };
    EXPECT_TRUE(near(colourAt(prominent, 3, prominent->height() / 2), green)) << "filled with the accent green";
    EXPECT_EQ(link->property("labelColor").value<QColor>(), QColor::fromRgbF(0.298f, 0.62f, 1));
    EXPECT_TRUE(near(colourAt(link, 1, 1), Qt::black)) << "the link look has no chrome";
    // Disabled: drawn faded, so its fill is darker than an enabled one's.
    EXPECT_LT(colourAt(off, 3, off->height() / 2).green(), 140);

    prominent->setProperty("down", true);
    EXPECT_LT(colourAt(prominent, 3, prominent->height() / 2).green(), green.green() - 20) << "pressed darkens";
    prominent->setProperty("down", QVariant());

    click(prominent);
    click(link);
    click(off);
    EXPECT_EQ(root->property("clicks").toInt(), 2);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST(AppButton, UnknownLookOrSizeWarns)
{
    for (const char* assignment : {"look: \"fancy\"", "controlSize: \"huge\""}) {
        SCOPED_TRACE(assignment);
        QmlHarness harness;
        EXPECT_FALSE(harness.loadData(
            QByteArray("import QtQuick\nimport Corvalune.Common\nAppButton { text: \"x\"; ") + assignment + " }"));
    }
}

TEST(SegmentedPicker, ReportsPicksSoAScreenCanBindBothWays)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Item {
            width: 300; height: 50
            property string filter: "upcoming"
            SegmentedPicker {
                id: picker
                objectName: "picker"
                width: 240
                options: [{ text: "Upcoming", value: "upcoming" }, { text: "Past", value: "past" },
                          { text: "All", value: "all" }]
                currentValue: filter
                onActivated: (value) => filter = value
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* picker = findItem(root, QStringLiteral("picker"));
    ASSERT_NE(picker, nullptr);
    const auto clickSegment = [&](int index) {
        const QPointF point = picker->mapToScene(QPointF(picker->width() * (index + 0.5) / 3, picker->height() / 2));
        QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, point.toPoint());
    };

    clickSegment(2);
    EXPECT_EQ(root->property("filter").toString(), QStringLiteral("all"));
    EXPECT_EQ(picker->property("currentValue").toString(), QStringLiteral("all"));

    root->setProperty("filter", QStringLiteral("past"));
    EXPECT_EQ(picker->property("currentValue").toString(), QStringLiteral("past")) << "still bound after a pick";

    picker->setProperty("enabled", false);
    clickSegment(0);
    EXPECT_EQ(root->property("filter").toString(), QStringLiteral("past")) << "a disabled picker takes no picks";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// No segment's label is cut, however narrow the picker: equal segments where the widest label fits
// each, else each as wide as its own label, else labels wrapped with the picker grown taller for
// them; the segments always fill the picker side by side, and a click lands on the segment under it.
TEST(SegmentedPicker, NoLabelIsCutAtAnyWidth)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"qml(
        import QtQuick
        import Corvalune.Common
        Item {
            width: 720; height: 120
            property string picked: ""
            SegmentedPicker {
                objectName: "picker"
                width: 460
                options: [{ text: "Stereo", value: "stereo" }, { text: "AutoPan", value: "autopan" },
                          { text: "MultiOut (placeholder)", value: "multiout" }]
                currentValue: "stereo"
                onActivated: (value) => picked = value
            }
        })qml"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* picker = findItem(root, QStringLiteral("picker"));
    ASSERT_NE(picker, nullptr);
    const QStringList values { QStringLiteral("stereo"), QStringLiteral("autopan"), QStringLiteral("multiout") };
    for (const int width : { 700, 460, 300, 230, 160 }) {
        SCOPED_TRACE(width);
        picker->setWidth(width);
        picker->setHeight(picker->implicitHeight());
        harness.settle();
        qreal reached = 2;
        QList<qreal> widths;
        for (const QString& value : values) {
            auto* segment = findItem(picker, QStringLiteral("segment.") + value);
            ASSERT_NE(segment, nullptr);
            auto* label = segment->property("contentItem").value<QQuickItem*>();
            ASSERT_NE(label, nullptr);
            const QString text = label->property("text").toString();
            EXPECT_FALSE(label->property("truncated").toBool()) << text.toStdString();
            EXPECT_LE(label->property("contentWidth").toReal(), label->width() + 0.5) << text.toStdString();
            EXPECT_LE(label->property("contentHeight").toReal(), label->height() + 0.5) << text.toStdString();
            EXPECT_LE(label->height(), picker->height()) << text.toStdString();
            EXPECT_NEAR(segment->x(), reached - 2, 0.5) << "side by side";
            reached += segment->width();
            widths << segment->width();
        }
        EXPECT_NEAR(reached + 2, width, 0.5) << "the segments fill the picker";
        if (width == 700) {
            EXPECT_NEAR(widths.first(), widths.last(), 0.5) << "equal where the widest label fits each";
        }
    }
    // At the narrowest the long label wraps: the picker is taller than one line.
    EXPECT_GT(picker->implicitHeight(), 24);

    for (const QString& value : { QStringLiteral("autopan"), QStringLiteral("multiout"), QStringLiteral("stereo") }) {
        click(findItem(picker, QStringLiteral("segment.") + value));
        EXPECT_EQ(root->property("picked").toString(), value);
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A menu picker shows the owner's choice whatever happens to it: its options given again in other
// words (as a language switch does, which puts a plain combo box back on its first option), a pick
// the owner takes, and a pick the owner refuses.
TEST(MenuPicker, AlwaysShowsTheOwnersChoice)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Item {
            width: 300; height: 200
            property string mode: "off"
            property string words: "en"
            property bool refuses: false
            readonly property var options: [
                { value: "regular", text: words === "en" ? "Regular" : "Normal" },
                { value: "off", text: words === "en" ? "Off" : "Apagado" }
            ]
            MenuPicker {
                objectName: "picker"
                width: 160
                model: parent.options
                textRole: "text"
                valueRole: "value"
                selectedIndex: parent.options.findIndex(option => option.value === parent.mode)
                onActivated: (index) => { if (!parent.refuses) parent.mode = parent.options[index].value; }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    auto* picker = findItem(root, QStringLiteral("picker"));
    ASSERT_NE(picker, nullptr);
    const auto shown = [&] { return picker->property("displayText").toString(); };
    const auto pick = [&](Qt::Key key) {
        picker->forceActiveFocus();
        for (const Qt::Key each : { Qt::Key_Down, key, Qt::Key_Return }) {
            QTest::keyClick(harness.window(), each);
            harness.settle();
        }
    };
    EXPECT_EQ(shown(), QStringLiteral("Off"));

    root->setProperty("words", QStringLiteral("es"));
    EXPECT_EQ(shown(), QStringLiteral("Apagado")) << "new words for the same choice";

    pick(Qt::Key_Up);
    EXPECT_EQ(root->property("mode").toString(), QStringLiteral("regular"));
    EXPECT_EQ(shown(), QStringLiteral("Normal"));
    root->setProperty("words", QStringLiteral("en"));
    EXPECT_EQ(shown(), QStringLiteral("Regular"));

    root->setProperty("refuses", true);
    pick(Qt::Key_Down);
    EXPECT_EQ(root->property("mode").toString(), QStringLiteral("regular"));
    EXPECT_EQ(shown(), QStringLiteral("Regular")) << "a refused pick is not shown";
    root->setProperty("mode", QStringLiteral("off"));
    EXPECT_EQ(shown(), QStringLiteral("Off")) << "still bound after a pick";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A field with the focus shows it by more than its caret, in either look: the rounded field's
// outline turns green, a plain one (whose card draws the outline) gets the ring.
TEST(AppTextField, AFocusedFieldShowsARing)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Column {
            width: 300
            AppTextField { objectName: "plain"; look: "plain"; width: 200 }
            AppTextField { objectName: "rounded"; width: 200 }
        })"))
        << joined(harness.warnings()).toStdString();
    QQuickItem* plain = findItem(harness.rootObject(), QStringLiteral("plain"));
    QQuickItem* ring = findItem(plain, QStringLiteral("textField.focusRing"));
    ASSERT_NE(ring, nullptr);
    EXPECT_FALSE(ring->isVisible());
    plain->forceActiveFocus();
    harness.settle();
    ASSERT_TRUE(plain->hasActiveFocus());
    EXPECT_TRUE(ring->isVisible());
    EXPECT_GT(ring->property("border").value<QObject*>()->property("width").toReal(), 0);

    QQuickItem* rounded = findItem(harness.rootObject(), QStringLiteral("rounded"));
    rounded->forceActiveFocus();
    harness.settle();
    EXPECT_FALSE(ring->isVisible());
    EXPECT_FALSE(findItem(rounded, QStringLiteral("textField.focusRing"))->isVisible()) << "its outline shows it";
}

TEST(AppTextField, SecureEntryHidesWhatIsTyped)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        AppTextField { secure: true; text: "s3cret" })"))
        << joined(harness.warnings()).toStdString();
    const QString shown = harness.rootObject()->property("displayText").toString();
    EXPECT_EQ(shown.size(), 6);
    EXPECT_FALSE(shown.contains(QStringLiteral("s3cret")));

    harness.rootObject()->setProperty("secure", false);
    EXPECT_EQ(harness.rootObject()->property("displayText").toString(), QStringLiteral("s3cret"));
}
