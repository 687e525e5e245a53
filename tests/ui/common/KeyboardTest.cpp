// The shared controls under the keyboard alone: a focused button presses on Return and Enter as on
// Space, a sheet's default button takes Return from anywhere in it but the fields that keep it,
// the pull-down menus and pop-up pickers open, move, choose and close by keys, giving the focus
// back to their button, and whatever Tab reaches in a scrolling area comes into view.

#include "UiTestSupport.h"
#include "testing/ui/LayoutCheck.h"
#include "testing/ui/QmlHarness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QWindow>
#include <QTest>

#include <string>
#include <utility>

#include <gtest/gtest.h>

using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::ui::testing::QmlHarness;
using namespace Qt::Literals::StringLiterals;

namespace {

// Finds `name` in the window: popups' items live in the overlay, outside the root.
QQuickItem* item(QmlHarness& harness, const QString& name)
{
    QQuickItem* found = findItem(harness.rootObject(), name);
    return found != nullptr ? found : findItem(harness.window()->contentItem(), name);
}

void press(QmlHarness& harness, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(harness.window(), key, modifiers);
    harness.settle();
}

QQuickItem* focused(QmlHarness& harness)
{
    return harness.window()->activeFocusItem();
}

TEST(Keyboard, AFocusedButtonPressesOnReturnEnterAndSpaceButNotWhileDisabled)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            width: 300; height: 100; color: "black"
            property int presses: 0
            property int offPresses: 0
            property int segmentPresses: 0
            Row {
                AppButton { objectName: "button"; text: "Go"; onClicked: presses++ }
                AppButton { objectName: "off"; text: "No"; enabled: false; onClicked: offPresses++ }
                SegmentedPicker {
                    options: [{ text: "All", value: "all" }, { text: "Mine", value: "mine" }]
                    onActivated: (value) => { if (value === "mine") segmentPresses++ }
                }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    for (const auto& [name, count] : { std::pair { u"button"_s, "presses" }, std::pair { u"segment.mine"_s, "segmentPresses" } }) {
        item(harness, name)->forceActiveFocus();
        for (const Qt::Key key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
            SCOPED_TRACE(name.toStdString() + " " + std::to_string(key));
            const int before = root->property(count).toInt();
            press(harness, key);
            EXPECT_EQ(root->property(count).toInt(), before + 1);
        }
    }

    // A disabled button cannot hold the focus, and a key never presses it.
    item(harness, u"off"_s)->forceActiveFocus();
    press(harness, Qt::Key_Return);
    EXPECT_EQ(root->property("offPresses").toInt(), 0);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

const QByteArray kSheet = R"(
    import QtQuick
    import Corvalune.Common
    Rectangle {
        id: root
        width: 520; height: 700; color: "black"
        property var log: []
        property alias canAdd: add.enabled
        function note(what) { log = log.concat([what]) }
        Sheet {
            objectName: "sheet"
            isPresented: true
            width: 320
            initialFocusItem: title
            defaultButton: add
            Column {
                padding: 16
                spacing: 8
                AppTextField { id: title; objectName: "title"; width: 200 }
                AppTextField { objectName: "secret"; width: 200; returnKeyInert: true }
                MenuPicker { objectName: "picker"; width: 100; model: ["C", "D", "E"]; selectedIndex: 0; onActivated: (index) => root.note("picked " + index) }
                Row {
                    spacing: 8
                    AppButton { objectName: "cancel"; text: "Cancel"; onClicked: root.note("cancel") }
                    AppButton { id: add; objectName: "add"; text: "Add"; onClicked: root.note("add " + title.text) }
                }
            }
        }
    })";

TEST(Keyboard, ASheetsDefaultButtonTakesReturnFromAnywhereButTheFieldsThatKeepIt)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(kSheet)) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    const auto log = [root] { return root->property("log").toStringList(); };
    const auto clearLog = [root] { root->setProperty("log", QStringList {}); };

    // The sheet opens with its first field focused: typing goes there, Return presses Add.
    EXPECT_EQ(focused(harness), item(harness, u"title"_s));
    cvl::test::ui::typeText(harness.window(), u"Way Maker"_s);
    press(harness, Qt::Key_Return);
    EXPECT_EQ(log(), QStringList { u"add Way Maker"_s });

    const struct {
        const char* where;
        QString focus;
        Qt::Key key;
        QStringList expected;
    } cases[] = {
        { "Enter in the field", u"title"_s, Qt::Key_Enter, { u"add Way Maker"_s } },
        { "a field that keeps Return", u"secret"_s, Qt::Key_Return, {} },
        { "a field that keeps Enter", u"secret"_s, Qt::Key_Enter, {} },
        { "the closed picker", u"picker"_s, Qt::Key_Return, { u"add Way Maker"_s } },
        { "another focused button presses itself", u"cancel"_s, Qt::Key_Return, { u"cancel"_s } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        clearLog();
        item(harness, c.focus)->forceActiveFocus();
        press(harness, c.key);
        EXPECT_EQ(log(), c.expected);
    }

    // A disabled default button is not pressed.
    clearLog();
    root->setProperty("canAdd", false);
    item(harness, u"title"_s)->forceActiveFocus();
    press(harness, Qt::Key_Return);
    EXPECT_TRUE(log().isEmpty());
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST(Keyboard, APopUpPickerOpensByKeysAndPicksWhatTheArrowsReach)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(kSheet)) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    QQuickItem* picker = item(harness, u"picker"_s);
    QObject* popup = picker->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    picker->forceActiveFocus();

    // Down opens the menu without changing the choice unseen; Down and Return pick the next one.
    press(harness, Qt::Key_Down);
    EXPECT_TRUE(popup->property("visible").toBool());
    EXPECT_EQ(picker->property("currentIndex").toInt(), 0);
    press(harness, Qt::Key_Down);
    press(harness, Qt::Key_Return);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(root->property("log").toStringList(), QStringList { u"picked 1"_s }) << "Return chose, Add was not pressed";

    // Space opens it too; Escape closes only the menu, not the sheet.
    press(harness, Qt::Key_Space);
    EXPECT_TRUE(popup->property("visible").toBool());
    press(harness, Qt::Key_Escape);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_TRUE(root->findChild<QObject*>(u"sheet"_s)->property("visible").toBool());
    EXPECT_EQ(focused(harness), picker);
    EXPECT_EQ(root->property("log").toStringList(), QStringList { u"picked 1"_s });
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

const QByteArray kMenu = R"(
    import QtQuick
    import Corvalune.Common
    Rectangle {
        id: root
        width: 520; height: 400; color: "black"
        property var chosen: []
        Column {
            x: 20; y: 20
            AppButton { objectName: "before"; text: "Before" }
            MenuButton {
                objectName: "menu"
                text: "Language"
                items: [{ text: "English", value: "en", checked: true },
                        { text: "Español", value: "es" },
                        { text: "Português", value: "pt", section: "More" }]
                onChosen: (value) => root.chosen = root.chosen.concat([value])
            }
            AppButton { objectName: "after"; text: "After" }
        }
    })";

TEST(Keyboard, APullDownMenuOpensMovesChoosesAndClosesByKeysAndGivesTheFocusBack)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(kMenu)) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    QQuickItem* menu = item(harness, u"menu"_s);
    const auto chosen = [root] { return root->property("chosen").toStringList(); };
    const auto isOpen = [menu] { return menu->property("menuOpen").toBool(); };
    const auto highlighted = [menu] { return menu->property("highlightedIndex").toInt(); };

    // Tab reaches the button; each opening key opens the menu on the checked entry, which then
    // holds the keys: Tab does not leave it.
    item(harness, u"before"_s)->forceActiveFocus();
    press(harness, Qt::Key_Tab);
    ASSERT_EQ(focused(harness), menu);
    for (const Qt::Key key : { Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter, Qt::Key_Down, Qt::Key_Up }) {
        SCOPED_TRACE(key);
        press(harness, key);
        ASSERT_TRUE(isOpen());
        EXPECT_EQ(highlighted(), 0);
        EXPECT_NE(focused(harness), menu) << "the open menu holds the keys";
        press(harness, Qt::Key_Tab);
        EXPECT_TRUE(isOpen());
        press(harness, Qt::Key_Escape);
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(focused(harness), menu);
    }
    EXPECT_TRUE(chosen().isEmpty()) << "Escape chooses nothing";

    // The arrows move within the entries (stopping at the ends), Home and End jump; Return, Enter
    // and Space choose.
    const struct {
        QList<Qt::Key> keys;
        QString value;
    } cases[] = {
        { { Qt::Key_Down, Qt::Key_Return }, u"es"_s },
        { { Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Enter }, u"pt"_s },
        { { Qt::Key_End, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Space }, u"en"_s },
        { { Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Return }, u"es"_s },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        root->setProperty("chosen", QStringList {});
        press(harness, Qt::Key_Space);
        for (const Qt::Key key : c.keys) {
            press(harness, key);
        }
        EXPECT_EQ(chosen(), QStringList { c.value });
        EXPECT_FALSE(isOpen());
        EXPECT_EQ(focused(harness), menu) << "the focus is back on the button";
    }

    // From the button, Tab goes on to the next control.
    press(harness, Qt::Key_Tab);
    EXPECT_EQ(focused(harness), item(harness, u"after"_s));
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST(Keyboard, AMenuInASheetClosesAloneOnEscapeAndItsChoiceIsNotTheSheetsReturn)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            id: root
            width: 520; height: 700; color: "black"
            property var log: []
            Sheet {
                objectName: "sheet"
                isPresented: true
                width: 320; height: 200
                initialFocusItem: menu
                defaultButton: done
                Column {
                    MenuButton {
                        id: menu
                        objectName: "menu"
                        text: "Source"
                        items: [{ text: "Folder…", value: "folder" }, { text: "Live Set…", value: "liveSet" }]
                        onChosen: (value) => root.log = root.log.concat([value])
                    }
                    AppButton { id: done; text: "Done"; onClicked: root.log = root.log.concat(["done"]) }
                }
            }
        })"))
        << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    QObject* sheet = root->findChild<QObject*>(u"sheet"_s);
    QQuickItem* menu = item(harness, u"menu"_s);
    ASSERT_EQ(focused(harness), menu);

    press(harness, Qt::Key_Down);
    ASSERT_TRUE(menu->property("menuOpen").toBool());
    press(harness, Qt::Key_Escape);
    EXPECT_FALSE(menu->property("menuOpen").toBool());
    EXPECT_TRUE(sheet->property("visible").toBool()) << "Escape closed the menu only";
    EXPECT_EQ(focused(harness), menu);

    press(harness, Qt::Key_Return);
    press(harness, Qt::Key_Down);
    press(harness, Qt::Key_Return);
    EXPECT_EQ(root->property("log").toStringList(), QStringList { u"liveSet"_s });
    EXPECT_TRUE(sheet->property("visible").toBool());
    EXPECT_EQ(focused(harness), menu);
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

// Buttons in a scrolling area, with a second area inside it, the lot in a sheet or on the window
// itself. The area asks for `areaHeight` (the window is 300 high): a sheet larger than its window
// keeps within it, its area scrolling.
QByteArray scrollingControls(bool inSheet, int areaHeight = 240)
{
    QByteArray controls = R"(
        ScrollArea {
            objectName: "outer"
            implicitWidth: 260; implicitHeight: %1
            Column {
                width: parent.width
                spacing: 40
                Repeater { model: 6; AppButton { objectName: "outer" + index; text: "Outer " + index } }
                ScrollArea {
                    objectName: "inner"
                    implicitWidth: 200; implicitHeight: 110
                    Column {
                        width: parent.width
                        spacing: 40
                        Repeater { model: 5; AppButton { objectName: "inner" + index; text: "Inner " + index } }
                    }
                }
                AppButton { objectName: "last"; text: "Last"; onClicked: root.clicks++ }
            }
        })";
    controls.replace("%1", QByteArray::number(areaHeight));
    return "import QtQuick\nimport Corvalune.Common\nRectangle {\nid: root\nwidth: 300; height: 300; color: \"black\"\n"
        "property int clicks: 0\n"
        + (inSheet ? "Sheet { objectName: \"sheet\"; isPresented: true\ncontentItem: " + controls + "\n}" : controls) + "\n}";
}

TEST(Keyboard, TabBringsEachControlItReachesIntoViewThroughNestedScrollingAreas)
{
    const struct {
        const char* name;
        bool inSheet;
        int areaHeight;
    } cases[] = {
        { "on the window", false, 240 },
        { "in a sheet", true, 240 },
        { "in a sheet taller than the window", true, 500 },
    };
    for (const auto& [name, inSheet, areaHeight] : cases) {
        SCOPED_TRACE(name);
        QmlHarness harness;
        ASSERT_TRUE(harness.loadData(scrollingControls(inSheet, areaHeight))) << joined(harness.warnings()).toStdString();
        QQuickItem* root = inSheet ? item(harness, u"outer"_s)->parentItem() : harness.window()->contentItem();
        const auto walk = cvl::ui::testing::walkTabChain(harness.window(), root, [&] { harness.settle(); });
        EXPECT_EQ(walk.stops.size(), 12);
        EXPECT_TRUE(walk.problems.isEmpty()) << joined(walk.problems).toStdString();

        // The walk ends back on the first button; Backtab goes round to the last and back up through
        // the inner area, each control again in view.
        ASSERT_EQ(focused(harness), item(harness, u"outer0"_s));
        for (const QString& name : { u"last"_s, u"inner4"_s, u"inner3"_s }) {
            press(harness, Qt::Key_Backtab);
            ASSERT_EQ(focused(harness), item(harness, name));
            EXPECT_EQ(cvl::ui::testing::focusOutOfSight(harness.window()), QString());
        }
        EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
    }
}

TEST(Keyboard, AControlTakingTheFocusByAClickStaysUnderThePointer)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(scrollingControls(false))) << joined(harness.warnings()).toStdString();
    QQuickItem* outer = item(harness, u"outer"_s);
    QQuickItem* last = item(harness, u"last"_s);
    // Scrolled so that the last button shows only its upper part at the area's foot.
    const qreal lastTop = last->mapToItem(outer->property("contentItem").value<QQuickItem*>(), QPointF()).y();
    outer->setProperty("contentY", lastTop - 240 + 8);
    harness.settle();
    const qreal before = outer->property("contentY").toReal();

    QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier,
        last->mapToScene(QPointF(last->width() / 2, 4)).toPoint());
    harness.settle();
    EXPECT_EQ(focused(harness), last);
    EXPECT_EQ(outer->property("contentY").toReal(), before);
    EXPECT_EQ(harness.rootObject()->property("clicks").toInt(), 1) << "pressed and released on the button";
}

} // namespace

namespace {

// The ring drawn for `control`: the FocusRing among its children.
QQuickItem* ringOf(QQuickItem* control)
{
    for (QQuickItem* child : control->childItems()) {
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"FocusRing"_s)) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

// A control reached by Tab that its screen disables for a moment (the plans' filter while the list
// reloads, a button while a request runs) gets the keys back when enabled again, and one that
// opened a chooser in a window of its own gets them back when that window goes: both with no
// reason a ring shows for. Its ring stays, or a keyboard user loses track of where Tab goes next.
// A click still shows none.
TEST(Keyboard, AKeyboardFocusedControlKeepsItsRingThroughAMomentDisabledOrAChoosersWindow)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.loadData(R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            width: 300; height: 100; color: "black"
            property bool busy: false
            Row {
                AppButton { objectName: "first"; text: "First" }
                SegmentedPicker {
                    objectName: "filter"
                    enabled: !parent.parent.busy
                    options: [{ text: "Upcoming", value: "upcoming" }, { text: "Past", value: "past" }]
                    currentValue: "upcoming"
                    onActivated: (value) => currentValue = value
                }
            }
        })")) << joined(harness.warnings()).toStdString();
    QObject* root = harness.rootObject();
    QQuickItem* past = item(harness, u"segment.past"_s);
    ASSERT_NE(past, nullptr);
    QQuickItem* ring = ringOf(past);
    ASSERT_NE(ring, nullptr);

    past->forceActiveFocus(Qt::TabFocusReason);
    harness.settle();
    ASSERT_TRUE(ring->isVisible());
    root->setProperty("busy", true);
    harness.settle();
    EXPECT_FALSE(ring->isVisible()) << "no ring on a control without the keys";
    root->setProperty("busy", false);
    harness.settle();
    ASSERT_EQ(focused(harness), past);
    EXPECT_TRUE(ring->isVisible());
    press(harness, Qt::Key_Backtab);
    EXPECT_EQ(focused(harness), item(harness, u"segment.upcoming"_s)) << "Tab goes on from it";

    QQuickItem* first = item(harness, u"first"_s);
    press(harness, Qt::Key_Backtab);
    ASSERT_EQ(focused(harness), first);
    {
        QWindow chooser;
        chooser.resize(100, 100);
        chooser.show();
        chooser.requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&chooser));
        EXPECT_FALSE(ringOf(first)->isVisible());
    }
    harness.window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(harness.window()));
    harness.settle();
    ASSERT_EQ(focused(harness), first);
    EXPECT_TRUE(ringOf(first)->isVisible()) << "back from another window";

    QTest::mouseClick(harness.window(), Qt::LeftButton, Qt::NoModifier, past->mapToScene(QPointF(4, 4)).toPoint());
    harness.settle();
    root->setProperty("busy", true);
    harness.settle();
    root->setProperty("busy", false);
    harness.settle();
    EXPECT_FALSE(ring->isVisible()) << "focus taken by a click shows no ring, also after a moment disabled";
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}
