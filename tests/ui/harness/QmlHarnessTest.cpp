#include "app/AppShell.h"
#include "ui/common/UiTestSupport.h"
#include "testing/ui/QmlHarness.h"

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

    // Without services the root view shows its first screen, the sign-in screen, over the window.
    QQuickItem* screen = cvl::test::ui::findItem(window->contentItem(), QStringLiteral("connectScreen"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->size(), QSizeF(520, 700));

    const QImage image = harness.grab();
    ASSERT_EQ(image.size(), QSize(520, 700));
    const QColor base = window->color();
    EXPECT_LT(base.lightnessF(), 0.2) << "the backdrop is meant to be dark";
    // The title in the header band, the light Google button below it, and nothing drawn in the
    // empty stretch between the form and the footer but the backdrop's faint glow.
    EXPECT_GT(inkedPixels(image.copy(24, 20, 300, 40), base), 200);
    EXPECT_GT(inkedPixels(image.copy(24, 170, 472, 40), base), 10000);
    EXPECT_EQ(inkedPixels(image.copy(24, 500, 472, 80), base), 0);
    const QColor glow = image.pixelColor(442, 560);
    EXPECT_GT(glow.green(), base.green() + 4) << "the green glow low on the right";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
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

TEST(QmlHarness, SettledItemsStandWhereTheirLayoutPutsThem)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import QtQuick.Layouts
        ColumnLayout {
            spacing: 0
            function swap() { rows.move(0, 2, 1) }
            ListModel { id: rows; ListElement { name: "a" } ListElement { name: "b" } ListElement { name: "c" } }
            Repeater {
                model: rows
                Rectangle { required property string name; objectName: name; implicitWidth: 50; implicitHeight: 40 }
            }
        })"));
    const auto row = [&](const QString& name) -> QQuickItem* {
        for (QQuickItem* child : harness.rootItem()->childItems()) {
            if (child->objectName() == name) {
                return child;
            }
        }
        return nullptr;
    };
    QQuickItem* first = row(QStringLiteral("a"));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->y(), 0.0);

    QMetaObject::invokeMethod(harness.rootObject(), "swap");
    harness.settle();

    EXPECT_EQ(first->y(), 80.0);
    EXPECT_EQ(row(QStringLiteral("b"))->y(), 0.0);
}
