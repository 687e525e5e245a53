#include "UiTestSupport.h"
#include "common/TestSupport.h"
#include "ui/common/QmlDialogService.h"
#include "testing/ui/QmlHarness.h"

#include <QCoro/QCoroTask>
#include <QQuickWindow>
#include <QScreen>

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::QmlDialogService;
using cvl::ui::testing::QmlHarness;

namespace {

// The service of a test: installed for QML while it lives, and awaited through the dialog seam
// as the objects it is handed to await it.
struct InstalledService
{
    QmlDialogService service {nullptr};
    DialogService& dialogs = service;
    InstalledService() { QmlDialogService::setInstance(&service); }
    ~InstalledService() { QmlDialogService::setInstance(nullptr); }
};

const QByteArray kWindow = R"(
    import QtQuick
    import Corvalune.Common
    Rectangle {
        width: 520; height: 700; color: "black"
        DialogPresenter { objectName: "presenter" }
    })";

// Starts `task` and keeps its result for the test to read once it ends.
template <typename T>
struct Started
{
    std::optional<std::optional<T>> result;
};

template <typename T>
void start(QCoro::Task<std::optional<T>> task, Started<T>& into)
{
    [](QCoro::Task<std::optional<T>> running, Started<T>& target) -> QCoro::Task<> {
        target.result = co_await std::move(running);
    }(std::move(task), into);
}

} // namespace

TEST(DialogPresenter, AnswersAnAlertAwaitedFromCxx)
{
    InstalledService installed;
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(kWindow)) << joined(harness.warnings()).toStdString();

    AlertRequest request;
    request.style = AlertStyle::critical;
    request.messageText = QStringLiteral("Remove this library?");
    request.buttons = {QStringLiteral("Remove"), QStringLiteral("Cancel")};
    request.returnKeyButton = 1;
    Started<int> alert;
    start(installed.dialogs.runAlert(request), alert);
    harness.settle();
    ASSERT_FALSE(alert.result.has_value()) << "waits for the user";

    QObject* dialog = harness.rootObject()->findChild<QObject*>(QStringLiteral("dialogPresenterAlert"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->property("opened").toBool());
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Remove this library?"));
    QQuickItem* remove = findItem(dialog->property("contentItem").value<QObject*>(), QStringLiteral("alertButton0"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->property("text").toString(), QStringLiteral("Remove"));
    // Drawing the window runs the layouts' pending polish: until then the repeater's new buttons
    // may all sit at one place, and a click there reaches the last of them.
    harness.grab();
    click(remove);
    harness.settle();

    ASSERT_TRUE(alert.result.has_value());
    EXPECT_EQ(*alert.result, std::optional<int>(0));
    EXPECT_EQ(installed.service.current(), nullptr);
    EXPECT_FALSE(dialog->property("opened").toBool());

    // The next alert shows in the same window; Escape without a cancel button answers "closed".
    Started<int> second;
    start(installed.dialogs.runAlert(request), second);
    harness.settle();
    EXPECT_TRUE(dialog->property("opened").toBool());
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(*second.result, std::nullopt);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// The chooser itself is tested in tests/ui/chooser; here its program is not beside the test's, and
// the open panel is answered without a hang.
TEST(DialogPresenter, WithoutTheChooserProgramAnOpenPanelIsAnsweredAsCancelled)
{
    InstalledService installed;
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(kWindow)) << joined(harness.warnings()).toStdString();

    OpenPanelRequest request;
    request.prompt = QStringLiteral("Choose");
    request.directory = QDir::tempPath();
    Started<QString> panel;
    start(installed.dialogs.runOpenPanel(request), panel);
    ASSERT_TRUE(cvl::test::spinUntil([&panel] { return panel.result.has_value(); }));
    EXPECT_EQ(*panel.result, std::nullopt);
    EXPECT_EQ(installed.service.current(), nullptr) << "the next request is not held up";
}

TEST(DialogPresenter, WithoutAWindowRequestsAreAnsweredAsCancelled)
{
    InstalledService installed;
    const auto alert = cvl::test::runTask(installed.dialogs.runAlert(AlertRequest {}));
    EXPECT_EQ(alert, std::nullopt);

    // A window that goes away cancels what it showed (its chooser: tests/ui/chooser).
    Started<int> shown;
    {
        QmlHarness harness;
        ASSERT_TRUE(harness.loadData(kWindow)) << joined(harness.warnings()).toStdString();
        AlertRequest request;
        request.buttons = {QStringLiteral("OK")};
        start(installed.dialogs.runAlert(request), shown);
        harness.settle();
        ASSERT_FALSE(shown.result.has_value());
    }
    ASSERT_TRUE(cvl::test::spinUntil([&shown] { return shown.result.has_value(); }));
    EXPECT_EQ(*shown.result, std::nullopt);
}

TEST(Sheet, FollowsItsFlagAndWritesFalseBackWhenClosed)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            id: root
            width: 520; height: 700; color: "black"
            property QtObject state: QtObject { property bool isShowingHistory: false }
            Sheet {
                objectName: "sheet"
                flagTarget: root.state
                flagName: "isShowingHistory"
                width: 300; height: 200
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* flags = harness.rootObject()->property("state").value<QObject*>();
    QObject* sheet = harness.rootObject()->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_TRUE(flags && sheet);

    flags->setProperty("isShowingHistory", true);
    harness.settle();
    EXPECT_TRUE(sheet->property("opened").toBool());

    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_FALSE(flags->property("isShowingHistory").toBool()) << "closing writes false back";

    // Opens again from the flag, and closes when the flag drops.
    flags->setProperty("isShowingHistory", true);
    harness.settle();
    EXPECT_TRUE(sheet->property("opened").toBool());
    flags->setProperty("isShowingHistory", false);
    harness.settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// A keyboard user goes on from the control that opened a sheet or a dialog: when it closes, that
// control has the keys again (not the window, where Tab would start over at the first control).
// The controls stand on a plain window, or on a screen that a Loader shows in the application
// window, as the app's screens are: there Qt gives the keys back through the Loader's focus scope
// on its own, as a popup's focus rather than the keyboard's.
class SheetFocus : public ::testing::TestWithParam<bool> {};

TEST_P(SheetFocus, ASheetOrAnAlertGivesTheKeysBackToTheControlThatOpenedIt)
{
    const QByteArray controls = R"(
        Column {
            AppButton { objectName: "first"; text: "First" }
            AppButton { objectName: "opener"; text: "Open"; onClicked: root.showing = true }
        })";
    const QByteArray dialogs = R"(
        Sheet {
            objectName: "sheet"
            flagTarget: root
            flagName: "showing"
            width: 300; height: 200
            initialFocusItem: inside
            AppButton { id: inside; objectName: "inside"; text: "Inside"; onClicked: root.showing = false }
        }
        DialogPresenter { objectName: "presenter" })";
    const QByteArray inApplicationWindow = "import QtQuick.Controls\nApplicationWindow {\nid: root\n"
        "width: 520; height: 700; visible: true\nproperty bool showing: false\n"
        "Loader { anchors.fill: parent; focus: true; sourceComponent: Component {\n" + controls + "\n} }\n"
        + dialogs + "\n}";
    const QByteArray onPlainWindow = "Rectangle {\nid: root\nwidth: 520; height: 700; color: \"black\"\n"
        "property bool showing: false\n" + controls + "\n" + dialogs + "\n}";
    InstalledService installed;
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Common\n" + (GetParam() ? inApplicationWindow : onPlainWindow)))
        << joined(harness.warnings()).toStdString();
    QQuickItem* opener = findItem(harness.rootItem(), QStringLiteral("opener"));
    ASSERT_NE(opener, nullptr);
    const auto focused = [&] { return harness.window()->activeFocusItem(); };

    opener->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_TRUE(harness.rootObject()->property("showing").toBool());
    EXPECT_NE(focused(), opener) << "the sheet has the keys while it is up";
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_FALSE(harness.rootObject()->property("showing").toBool());
    EXPECT_EQ(focused(), opener);
    // Reached by Tab, it shows its ring again: the keys came back, not only the focus.
    EXPECT_TRUE(opener->property("visualFocus").toBool());

    // The same when the sheet's own button closes it through its flag.
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_TRUE(harness.rootObject()->property("showing").toBool());
    QTest::keyClick(harness.window(), Qt::Key_Space);
    harness.settle();
    EXPECT_FALSE(harness.rootObject()->property("showing").toBool());
    EXPECT_EQ(focused(), opener);
    EXPECT_TRUE(opener->property("visualFocus").toBool());

    // The alert on its own: the opener reached afresh by Tab.
    findItem(harness.rootItem(), QStringLiteral("first"))->forceActiveFocus(Qt::TabFocusReason);
    opener->forceActiveFocus(Qt::TabFocusReason);
    AlertRequest request;
    request.messageText = QStringLiteral("Couldn't Show the Project");
    request.buttons = { QStringLiteral("OK") };
    Started<int> alert;
    start(installed.dialogs.runAlert(request), alert);
    harness.settle();
    EXPECT_NE(focused(), opener);
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    ASSERT_TRUE(alert.result.has_value());
    harness.settle();
    EXPECT_EQ(focused(), opener);
    EXPECT_TRUE(opener->property("visualFocus").toBool());

    // Focused by a click, it takes the keys back without a ring, as the click left it.
    findItem(harness.rootItem(), QStringLiteral("first"))->forceActiveFocus(Qt::MouseFocusReason);
    opener->forceActiveFocus(Qt::MouseFocusReason);
    ASSERT_FALSE(opener->property("visualFocus").toBool());
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_TRUE(harness.rootObject()->property("showing").toBool());
    QTest::keyClick(harness.window(), Qt::Key_Escape);
    harness.settle();
    EXPECT_EQ(focused(), opener);
    EXPECT_FALSE(opener->property("visualFocus").toBool());
}

// When the control that had the keys is gone by the time the alert goes (the answer replaced the
// screen it stood on), the first control of the window takes them: with none, Tab started over
// from nowhere and Return or Space reached nothing.
TEST_P(SheetFocus, AnAlertWhoseOpenerWentGivesTheKeysToTheFirstControl)
{
    const QByteArray controls = R"(
        Column {
            AppButton { objectName: "first"; text: "First" }
            AppButton { objectName: "opener"; text: "Open"; visible: !root.gone }
        })";
    const QByteArray inApplicationWindow = "import QtQuick.Controls\nApplicationWindow {\nid: root\n"
        "width: 520; height: 700; visible: true\nproperty bool gone: false\n"
        "Loader { anchors.fill: parent; focus: true; sourceComponent: Component {\n" + controls + "\n} }\n"
        "DialogPresenter {}\n}";
    const QByteArray onPlainWindow = "Rectangle {\nid: root\nwidth: 520; height: 700; color: \"black\"\n"
        "property bool gone: false\n" + controls + "\nDialogPresenter {}\n}";
    InstalledService installed;
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData("import QtQuick\nimport Corvalune.Common\n" + (GetParam() ? inApplicationWindow : onPlainWindow)))
        << joined(harness.warnings()).toStdString();
    QQuickItem* opener = findItem(harness.rootItem(), QStringLiteral("opener"));
    ASSERT_NE(opener, nullptr);
    opener->forceActiveFocus(Qt::TabFocusReason);

    AlertRequest request;
    request.messageText = QStringLiteral("Switch accounts?");
    request.buttons = { QStringLiteral("OK") };
    Started<int> alert;
    start(installed.dialogs.runAlert(request), alert);
    harness.settle();
    harness.rootObject()->setProperty("gone", true);
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    ASSERT_TRUE(alert.result.has_value());
    harness.settle();
    EXPECT_EQ(harness.window()->activeFocusItem(), findItem(harness.rootItem(), QStringLiteral("first")));
}

INSTANTIATE_TEST_SUITE_P(Sheet, SheetFocus, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "ScreenInALoader" : "PlainWindow"; });

TEST(AlertDialog, RolesDecideWhatReturnAndEscapePress)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            id: root
            width: 520; height: 700; color: "black"
            property var log: []
            AlertDialog {
                id: alert
                objectName: "alert"
                title: "Remove?"
                buttons: [
                    { text: "Remove", role: "destructive", action: () => root.log = root.log.concat(["remove"]) },
                    { text: "Keep", role: "default", action: () => root.log = root.log.concat(["keep"]) },
                    { text: "Cancel", role: "cancel", action: () => root.log = root.log.concat(["cancel"]) }
                ]
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* alert = harness.rootObject()->findChild<QObject*>(QStringLiteral("alert"));
    const auto showAndPress = [&](Qt::Key key) {
        alert->setProperty("isPresented", true);
        harness.settle();
        QTest::keyClick(harness.window(), key);
        harness.settle();
    };
    showAndPress(Qt::Key_Escape);
    showAndPress(Qt::Key_Return);
    alert->setProperty("isPresented", true);
    harness.settle();
    click(findItem(alert->property("contentItem").value<QObject*>(), QStringLiteral("alertButton0")));
    harness.settle();

    EXPECT_EQ(harness.rootObject()->property("log").toStringList(),
              (QStringList {QStringLiteral("cancel"), QStringLiteral("keep"), QStringLiteral("remove")}));
    EXPECT_FALSE(alert->property("isPresented").toBool());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// The "Couldn't Open the Project" alert has one OK button, marked as the cancel button: Return
// answers it like Escape does, also after Tab moved the focus onto the button, which then shows
// the focus ring.
TEST(AlertDialog, ReturnPressesALoneButtonAndTabShowsTheFocusRing)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            id: root
            width: 520; height: 700; color: "black"
            property int presses: 0
            AlertDialog {
                objectName: "alert"
                title: "Couldn't Open the Project"
                buttons: [{ text: "OK", role: "cancel", action: () => root.presses += 1 }]
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* alert = harness.rootObject()->findChild<QObject*>(QStringLiteral("alert"));
    ASSERT_NE(alert, nullptr);

    alert->setProperty("isPresented", true);
    harness.settle();
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 1);
    EXPECT_FALSE(alert->property("isPresented").toBool());

    alert->setProperty("isPresented", true);
    harness.settle();
    QQuickItem* button = findItem(alert->property("contentItem").value<QObject*>(), QStringLiteral("alertButton0"));
    ASSERT_NE(button, nullptr);
    QTest::keyClick(harness.window(), Qt::Key_Tab);
    harness.settle();
    EXPECT_TRUE(button->hasActiveFocus());
    QQuickItem* ring = nullptr;
    for (QQuickItem* child : button->childItems()) {
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QStringLiteral("FocusRing"))) {
            ring = child;
        }
    }
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    QTest::keyClick(harness.window(), Qt::Key_Return);
    harness.settle();
    EXPECT_EQ(harness.rootObject()->property("presses").toInt(), 2);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// Two buttons stand side by side while their labels fit; longer ones (the Spanish "Iniciar sesión
// con el enlace" / "Seguir con esta sesión") ran into each other, and now stack, each label whole.
TEST(AlertDialog, TwoButtonsStackWhenTheirLabelsDoNotFitSideBySide)
{
    struct Case {
        const char* first;
        const char* second;
        bool stacked;
    };
    for (const Case& c : { Case { "Sign In with Link", "Stay Signed In", false },
             Case { "Iniciar sesión con el enlace", "Seguir con esta sesión", true } }) {
        SCOPED_TRACE(c.first);
        QmlHarness harness;
        ASSERT_TRUE(harness.loadData(QStringLiteral(R"(
            import QtQuick
            import Corvalune.Common
            Rectangle {
                width: 480; height: 640; color: "black"
                AlertDialog {
                    objectName: "alert"
                    title: "?"
                    buttons: [{ text: "%1", role: "" }, { text: "%2", role: "default" }]
                }
            })").arg(QString::fromUtf8(c.first), QString::fromUtf8(c.second)).toUtf8()))
            << joined(harness.warnings()).toStdString();
        QObject* alert = harness.rootObject()->findChild<QObject*>(QStringLiteral("alert"));
        ASSERT_NE(alert, nullptr);
        alert->setProperty("isPresented", true);
        harness.settle();
        auto* content = alert->property("contentItem").value<QObject*>();
        QQuickItem* first = findItem(content, QStringLiteral("alertButton0"));
        QQuickItem* second = findItem(content, QStringLiteral("alertButton1"));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const QRectF a = first->mapRectToScene(QRectF(0, 0, first->width(), first->height()));
        const QRectF b = second->mapRectToScene(QRectF(0, 0, second->width(), second->height()));
        EXPECT_FALSE(a.intersects(b));
        EXPECT_EQ(b.top() >= a.bottom(), c.stacked);
        for (QQuickItem* button : { first, second }) {
            EXPECT_GE(button->width() + 0.5, button->implicitWidth()) << "a label is cut";
        }
        EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
    }
}

// A sheet designed larger than the window grows the window while it is up (as far as the screen
// allows) and gives its place and size back on closing, unless the user resized the window
// meanwhile.
TEST(Sheet, GrowsASmallWindowWhileUpAndGivesTheSizeBack)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import QtQuick.Window
        import Corvalune.Common
        Window {
            width: 520; height: 500; visible: true
            Sheet {
                objectName: "sheet"
                growsWindow: true
                wantedWidth: 640
                wantedHeight: 400
                Item { implicitWidth: 640; implicitHeight: 400 }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QQuickWindow* window = harness.window();
    QObject* sheet = harness.rootObject()->findChild<QObject*>(QStringLiteral("sheet"));
    ASSERT_TRUE(window && sheet);
    const int screenWidth = window->screen()->availableGeometry().width();
    ASSERT_GE(screenWidth, 672) << "the offscreen screen is wide enough for the sheet";

    sheet->setProperty("isPresented", true);
    harness.settle();
    EXPECT_EQ(window->width(), 672) << "the sheet and its margins";
    EXPECT_EQ(window->height(), 500) << "tall enough already: never shrunk";
    sheet->setProperty("isPresented", false);
    harness.settle();
    EXPECT_EQ(window->width(), 520);

    sheet->setProperty("isPresented", true);
    harness.settle();
    window->setWidth(700);
    sheet->setProperty("isPresented", false);
    harness.settle();
    EXPECT_EQ(window->width(), 700) << "the user's own size stays";
    window->setWidth(520);

    // Made smaller by the user while the sheet is up: that size stays too.
    sheet->setProperty("isPresented", true);
    harness.settle();
    window->setWidth(600);
    sheet->setProperty("isPresented", false);
    harness.settle();
    EXPECT_EQ(window->width(), 600) << "the size the user gave it stays";
    window->setWidth(520);

    // Each time it closes, the window is where it was and as large, however often it is opened:
    // at the screen's edge too, which holds the window back as it grows about its centre.
    const QRect screen = window->screen()->availableGeometry();
    for (const QPoint place : { screen.topLeft(), screen.topLeft() + QPoint(200, 150) }) {
        window->setPosition(place);
        const QRect before = window->geometry();
        for (int round = 1; round <= 3; ++round) {
            sheet->setProperty("isPresented", true);
            harness.settle();
            EXPECT_EQ(window->width(), 672);
            EXPECT_GE(window->x(), screen.left()) << "kept on the screen";
            sheet->setProperty("isPresented", false);
            harness.settle();
            EXPECT_EQ(window->geometry(), before) << "round " << round << " from " << place.x() << "," << place.y();
        }
    }
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
