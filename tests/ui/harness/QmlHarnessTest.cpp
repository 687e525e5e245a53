#include "app/AppShell.h"
#include "ui/testing/QmlHarness.h"

#include <QColor>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using cvl::ui::testing::QmlHarness;

namespace {

QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Pixels of `image` whose colour differs clearly from `background`.
int inkedPixels(const QImage& image, QColor background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                    + std::abs(pixel.blue() - background.blue())
                > 60) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace

TEST(AppRoot, MainWindowLoadsWithoutWarningsAndDrawsItsContent)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(cvl::app::AppShell::rootUrl())) << joined(harness.warnings()).toStdString();

    auto* window = qobject_cast<QQuickWindow*>(harness.rootObject());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Corvalune"));
    EXPECT_EQ(window->size(), QSize(520, 700));

    const QImage image = harness.grab();
    ASSERT_EQ(image.size(), QSize(520, 700));
    const QColor backdrop = image.pixelColor(2, 2);
    EXPECT_EQ(backdrop, window->color());
    EXPECT_LT(backdrop.lightnessF(), 0.2) << "the backdrop is meant to be dark";
    // The placeholder draws in the middle and leaves the edges alone.
    EXPECT_GT(inkedPixels(image.copy(160, 250, 200, 200), backdrop), 100);
    EXPECT_EQ(inkedPixels(image.copy(0, 0, 520, 100), backdrop), 0);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST(Theme, SingletonResolvesWithADarkPaletteAndTheDesignedScale)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Item {
            readonly property var fontSizes: [Theme.titleSize, Theme.headlineSize, Theme.bodySize,
                                              Theme.calloutSize, Theme.captionSize]
            readonly property var spacings: [Theme.spacingXS, Theme.spacingS, Theme.spacingM,
                                             Theme.spacingL, Theme.spacingXL]
            readonly property var radii: [Theme.radiusS, Theme.radiusM, Theme.radiusL]
            readonly property color background: Theme.background
            readonly property color surface: Theme.surface
            readonly property color elevatedSurface: Theme.elevatedSurface
            readonly property color textPrimary: Theme.textPrimary
            readonly property color textSecondary: Theme.textSecondary
            readonly property var signals: [Theme.accent, Theme.success, Theme.warning,
                                            Theme.danger, Theme.separator]
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();

    EXPECT_EQ(root->property("fontSizes").toList(), (QVariantList {22, 17, 13, 12, 11}));
    EXPECT_EQ(root->property("spacings").toList(), (QVariantList {4, 8, 12, 16, 24}));
    EXPECT_EQ(root->property("radii").toList(), (QVariantList {6, 10, 14}));

    const auto colour = [root](const char* name) { return root->property(name).value<QColor>(); };
    // Surfaces rise in lightness, text stands out against all of them.
    EXPECT_LT(colour("background").lightnessF(), colour("surface").lightnessF());
    EXPECT_LT(colour("surface").lightnessF(), colour("elevatedSurface").lightnessF());
    EXPECT_LT(colour("elevatedSurface").lightnessF(), colour("textSecondary").lightnessF());
    EXPECT_LT(colour("textSecondary").lightnessF(), colour("textPrimary").lightnessF());
    for (const QVariant& value : root->property("signals").toList()) {
        EXPECT_TRUE(value.value<QColor>().isValid());
    }
}

TEST(Symbols, EveryNameTheScreensUseIsDrawn)
{
    const QStringList names {
        QStringLiteral("checkmark.circle.fill"), QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("folder"), QStringLiteral("music.note.list"), QStringLiteral("gearshape"),
        QStringLiteral("xmark.circle.fill"), QStringLiteral("arrow.clockwise"), QStringLiteral("play.fill"),
        QStringLiteral("stop.fill"), QStringLiteral("person.crop.circle"),
        QStringLiteral("square.and.arrow.up"), QStringLiteral("magnifyingglass"), QStringLiteral("waveform"),
        QStringLiteral("doc"), QStringLiteral("chevron.right"), QStringLiteral("plus"), QStringLiteral("minus"),
        QStringLiteral("trash"), QStringLiteral("info.circle"), QStringLiteral("questionmark.circle"),
    };
    const QByteArray swatch = R"(
        import QtQuick
        import Corvalune.Theme
        Rectangle {
            id: root
            required property string name
            width: 48
            height: 48
            color: "black"
            Symbol { anchors.fill: parent; name: root.name; color: "white" }
        })";

    QmlHarness harness;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(harness.loadData(swatch, {{QStringLiteral("name"), name}}))
            << joined(harness.warnings()).toStdString();
        const int inked = inkedPixels(harness.grab(), Qt::black);
        // Drawn, and not a runaway fill of the whole square.
        EXPECT_GT(inked, 48 * 48 / 20);
        EXPECT_LT(inked, 48 * 48 * 9 / 10);
    }
}

TEST(Symbols, UnknownNameIsReportedAsAWarning)
{
    QmlHarness harness;
    EXPECT_FALSE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Theme
        Symbol { name: "no.such.symbol" })"));
    EXPECT_TRUE(harness.warnings().join(QLatin1Char('\n')).contains(QStringLiteral("no.such.symbol")))
        << joined(harness.warnings()).toStdString();
}

struct BrokenSnippet
{
    const char* what;
    const char* qml;
    const char* expectedInWarnings;
};

TEST(QmlHarness, CatchesEveryKindOfBrokenQml)
{
    const BrokenSnippet cases[] = {
        {"syntax error", "import QtQuick\nItem { width: }", "Inline.qml"},
        {"unknown type", "import QtQuick\nItem { Rectangl {} }", "Rectangl"},
        {"unknown module", "import Corvalune.Nowhere\nItem {}", "Corvalune.Nowhere"},
        {"required property left unset", "import QtQuick\nItem { required property string title }", "title"},
        {"value of the wrong type", "import QtQuick\nItem { property int count: \"many\" }", "int expected"},
        {"reference to nothing", "import QtQuick\nItem { width: missingThing.width }", "missingThing"},
        {"console warning", "import QtQuick\nItem { Component.onCompleted: console.warn(\"careful now\") }",
         "careful now"},
        {"warning from a running animation",
         "import QtQuick\nItem { NumberAnimation on width { to: 10; duration: 100;"
         " onFinished: console.error(\"finished badly\") } }",
         "finished badly"},
    };
    for (const BrokenSnippet& broken : cases) {
        SCOPED_TRACE(broken.what);
        QmlHarness harness;
        EXPECT_FALSE(harness.loadData(broken.qml));
        EXPECT_FALSE(harness.isClean());
        EXPECT_TRUE(joined(harness.warnings()).contains(QLatin1String(broken.expectedInWarnings)))
            << joined(harness.warnings()).toStdString();
    }
}

TEST(QmlHarness, KeepsListeningAfterTheLoad)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        Item { function poke() { console.warn("poked") } })"));
    ASSERT_TRUE(harness.isClean());

    QMetaObject::invokeMethod(harness.rootObject(), "poke");

    EXPECT_EQ(harness.warnings().size(), 1);
    EXPECT_TRUE(joined(harness.warnings()).contains(QStringLiteral("poked")));
}

TEST(QmlHarness, AnimationsMoveOnlyWithTheHarnessClock)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        Item {
            property real level: 0
            Behavior on level { NumberAnimation { duration: 1000 } }
        })"));
    QObject* root = harness.rootObject();

    root->setProperty("level", 100.0);
    harness.advanceAnimations(500);
    const double halfway = root->property("level").toDouble();
    EXPECT_GT(halfway, 10.0);
    EXPECT_LT(halfway, 90.0);

    harness.settle();
    EXPECT_DOUBLE_EQ(root->property("level").toDouble(), 100.0);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
