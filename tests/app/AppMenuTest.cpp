// The app menu as the main window shows it: a command that cannot run now is drawn dimmed, and the
// keys pass over it.

#include "ui/common/UiTestSupport.h"

#include "services/LocalizationManager.h"
#include "testing/ui/QmlHarness.h"

#include <QDir>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;

namespace {

const QUrl kMain(u"qrc:/qt/qml/Corvalune/App/Main.qml"_s);

// The brightest grey drawn inside `item`: the ink of its label.
int brightestInk(const QImage& picture, QQuickItem* item)
{
    const QRect area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
    int brightest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (picture.rect().contains(x, y)) {
                brightest = std::max(brightest, qGray(picture.pixel(x, y)));
            }
        }
    }
    return brightest;
}

// Shows the window's menu bar (hidden without the app's services) and opens the app menu from it
// with a click, as a user does.
QObject* openAppMenu(QmlHarness& harness)
{
    QObject* bar = harness.rootObject()->findChild<QObject*>(u"appMenuBar"_s);
    QObject* menu = harness.rootObject()->findChild<QObject*>(u"appMenu"_s);
    if (bar == nullptr || menu == nullptr) {
        return nullptr;
    }
    bar->setProperty("visible", true);
    QQmlProperty(harness.rootObject(), u"menuBar"_s).write(QVariant::fromValue(bar));
    harness.settle();
    QQuickItem* title = nullptr;
    QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, title), Q_ARG(int, 0));
    if (title == nullptr) {
        return nullptr;
    }
    harness.grab();
    cvl::test::ui::click(title);
    harness.settle();
    return menu;
}

} // namespace

TEST(AppMenu, ACommandThatCannotRunLooksDimmedAndTheKeysPassOverIt)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(kMain)) << joined(harness.warnings()).toStdString();
    QObject* menu = openAppMenu(harness);
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(menu->property("opened").toBool());

    // Without the updater, "Check for Updates…" cannot run; the next command can.
    QQuickItem* checkUpdates = nullptr;
    QQuickItem* playback = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, checkUpdates), Q_ARG(int, 0));
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, playback), Q_ARG(int, 1));
    ASSERT_TRUE(checkUpdates && playback);
    ASSERT_FALSE(checkUpdates->isEnabled());
    ASSERT_TRUE(playback->isEnabled());

    const QImage picture = harness.grab();
    const int dimmed = brightestInk(picture, checkUpdates);
    const int plain = brightestInk(picture, playback);
    EXPECT_GT(plain, 200) << "an enabled command is written in white";
    EXPECT_LT(dimmed, 160) << "a disabled command is faded";

    // Opened by the click above, then by F10 (as on the Linux desktops): Down highlights the first
    // command that can run; Escape closes the menu.
    for (const bool byF10 : { false, true }) {
        SCOPED_TRACE(byF10 ? "F10" : "click");
        if (byF10) {
            QTest::keyClick(harness.window(), Qt::Key_F10);
            harness.settle();
            ASSERT_TRUE(menu->property("opened").toBool());
        }
        QTest::keyClick(harness.window(), Qt::Key_Down);
        harness.settle();
        EXPECT_EQ(menu->property("currentIndex").toInt(), 1);
        QTest::keyClick(harness.window(), Qt::Key_Escape);
        harness.settle();
        EXPECT_FALSE(menu->property("visible").toBool());
    }

    // Pictures of the open menu in each language and size, when asked for.
    if (const QString folder = qEnvironmentVariable("CORVALUNE_RENDER_DIR"); !folder.isEmpty()) {
        for (const AppLanguage language : { AppLanguage::english, AppLanguage::spanish }) {
            LocalizationManager::shared().setSelectedLanguage(language);
            LocalizationManager::shared().applyLanguage();
            for (const QSize size : { QSize(520, 700), QSize(480, 640), QSize(1100, 900) }) {
                harness.window()->resize(size);
                harness.settle();
                ASSERT_NE(openAppMenu(harness), nullptr);
                harness.grab().save(QDir(folder).filePath(u"app-menu-%1-%2x%3.png"_s.arg(
                    language == AppLanguage::english ? u"en"_s : u"es"_s).arg(size.width()).arg(size.height())));
                QTest::keyClick(harness.window(), Qt::Key_Escape);
                harness.settle();
            }
        }
        LocalizationManager::shared().setSelectedLanguage(AppLanguage::english);
        LocalizationManager::shared().applyLanguage();
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
