/*
 * Checks a message card from two sides: the QML item as it is drawn, and the C++ value type that
 * names its styles, turns itself into QML properties and runs its actions. Most tests load the
 * card through a QmlHarness, find its parts by objectName, then read properties or grabbed pixels.
 * After each load the root object is fetched anew, so no pointer from an earlier load is used. The
 * last test needs no QML: it follows an action from the C++ card into the property map and back
 * through its id.
 */
#include "UiTestSupport.h"
#include "ui/common/CVLMessageCard.h"
#include "testing/ui/QmlHarness.h"

#include <gtest/gtest.h>

using cvl::test::ui::click;
using cvl::test::ui::findItem;
using cvl::test::ui::joined;
using cvl::test::ui::near;
using cvl::ui::CVLMessageCard;
using cvl::ui::testing::QmlHarness;

namespace {

const QUrl kCard(QStringLiteral("qrc:/qt/qml/Corvalune/Common/CVLMessageCard.qml"));

// Channels run from 0 to 1, while `near` compares them as 0 to 255: 0.722 becomes 184. Callers
// pass a tolerance of 1 to absorb that rounding.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// A part that was never created counts as not shown, just like a hidden one. isVisible() is also
// false when an ancestor is hidden, so true means the whole chain above the part is visible.
bool shown(QObject* card, const char* name)
{
    QQuickItem* item = findItem(card, QString::fromLatin1(name));
    return item != nullptr && item->isVisible();
}

} // namespace

TEST(CVLMessageCard, EachStyleHasItsSymbolAndAccent)
{
    struct Case
    {
        CVLMessageCard::Style style;
        const char* symbol;
        QColor accent;
    };
    // Hold and confirmation share one accent, as do question and success, so only the symbol tells
    // those pairs apart.
    const Case cases[] = {
        {CVLMessageCard::Style::hold, "hand.raised.fill", rgb(1, 0.722, 0.192)},
        {CVLMessageCard::Style::question, "questionmark.circle.fill", rgb(0, 0.816, 0.518)},
        {CVLMessageCard::Style::confirmation, "exclamationmark.triangle.fill", rgb(1, 0.722, 0.192)},
        {CVLMessageCard::Style::error, "xmark.octagon.fill", rgb(1, 0.302, 0.302)},
        {CVLMessageCard::Style::info, "info.circle.fill", rgb(0.38, 0.62, 1)},
        {CVLMessageCard::Style::success, "checkmark.circle.fill", rgb(0, 0.816, 0.518)},
    };
    QmlHarness harness;
    for (const Case& test : cases) {
        const QString name = CVLMessageCard::styleName(test.style);
        SCOPED_TRACE(name.toStdString());
        // The name must lead back to the same style; an empty optional compares unequal to any
        // style, so an unknown name fails here.
        EXPECT_EQ(CVLMessageCard::styleFromName(name), test.style);
        ASSERT_TRUE(harness.load(kCard, {{QStringLiteral("style"), name}, {QStringLiteral("title"), QStringLiteral("T")}}))
            << joined(harness.warnings()).toStdString();
        QObject* card = harness.rootObject();
        EXPECT_EQ(card->property("symbolName").toString(), QLatin1String(test.symbol));
        EXPECT_TRUE(near(card->property("accentColor").value<QColor>(), test.accent, 1));
        // The icon tile is the accent at 14 % over the card's grey.
        QQuickItem* tile = findItem(card, QStringLiteral("iconTile"));
        const QColor tileFill = tile->property("color").value<QColor>();
        // Only the alpha is compared; the hue is covered by the accentColor check above.
        EXPECT_NEAR(tileFill.alphaF(), 0.14, 0.01);
    }
    // An unknown name gives an empty optional, not some default style.
    EXPECT_FALSE(CVLMessageCard::styleFromName(QStringLiteral("warning")).has_value());
}

TEST(CVLMessageCard, ShowsOnlyThePartsItIsGiven)
{
    QmlHarness harness;
    // Header only: no status row, no message line, no bullets, no actions.
    ASSERT_TRUE(harness.load(kCard, {{QStringLiteral("style"), QStringLiteral("error")},
                                     {QStringLiteral("title"), QStringLiteral("We hit a build error")}}))
        << joined(harness.warnings()).toStdString();
    QObject* card = harness.rootObject();
    EXPECT_TRUE(shown(card, "header"));
    for (const char* part : {"statusRow", "message", "bullets", "actions"}) {
        EXPECT_FALSE(shown(card, part)) << part;
    }
    // Measured now, because the harness is loaded again below with the full card.
    const qreal headerOnlyHeight = harness.rootItem()->implicitHeight();

    // Every part given.
    CVLMessageCard full;
    full.style = CVLMessageCard::Style::hold;
    full.title = QStringLiteral("Some songs need a guide track first");
    full.message = QStringLiteral("Add guide audio.");
    full.reassurance = QStringLiteral("Your project is safe");
    full.statusLabel = QStringLiteral("Needs Your Input");
    full.bullets = {QStringLiteral("Way Maker")};
    full.bulletsTitle = QStringLiteral("songs");
    full.overflowNote = QStringLiteral("and 2 more");
    // The empty last field is the handler; this test never presses the button.
    full.actions = {{QUuid::createUuid(), QStringLiteral("Try Again"), CVLMessageCard::Action::Role::primary, {}}};
    ASSERT_TRUE(harness.load(kCard, full.toQmlProperties())) << joined(harness.warnings()).toStdString();
    card = harness.rootObject();
    for (const char* part : {"statusRow", "header", "message", "bullets", "actions"}) {
        // The same names as in the header-only check must be found here, which shows that the
        // absences there were not due to a misspelt objectName.
        EXPECT_TRUE(shown(card, part)) << part;
    }
    // Visible parts must also take up room: a part drawn with no height would pass the visibility
    // checks but not this one.
    EXPECT_GT(harness.rootItem()->implicitHeight(), headerOnlyHeight + 100);

    // The status label is shown in upper case; the reassurance chip is green on any style.
    QStringList texts;
    for (QQuickItem* item : card->findChildren<QQuickItem*>()) {
        if (item->isVisible() && item->metaObject()->indexOfProperty("text") >= 0) {
            texts.append(item->property("text").toString());
        }
    }
    // The text property itself must hold the capitals; a font setting that only draws them would
    // leave "Needs Your Input" here.
    EXPECT_TRUE(texts.contains(QStringLiteral("NEEDS YOUR INPUT"))) << joined(texts).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("SONGS")));
    for (QQuickItem* item : card->findChildren<QQuickItem*>()) {
        if (item->property("text").toString() == QStringLiteral("Your project is safe")) {
            // The card has the hold style, whose accent is rgb(1, 0.722, 0.192), so a chip that
            // took the card's accent would fail.
            EXPECT_TRUE(near(item->property("color").value<QColor>(), rgb(0, 0.816, 0.518), 1));
        }
    }

    // An empty message leaves the title alone, as does a message of nothing at all.
    card->setProperty("message", QString());
    // The message was visible until the property changed, so its visibility has to follow the
    // value without a reload.
    EXPECT_FALSE(shown(card, "message"));
}

TEST(CVLMessageCard, IconOverrideKeepsTheAccent)
{
    QmlHarness harness;
    ASSERT_TRUE(harness.load(kCard, {{QStringLiteral("style"), QStringLiteral("error")},
                                     {QStringLiteral("title"), QStringLiteral("T")},
                                     {QStringLiteral("iconOverride"), QStringLiteral("waveform.path.ecg")}}))
        << joined(harness.warnings()).toStdString();
    EXPECT_EQ(harness.rootObject()->property("symbolName").toString(), QStringLiteral("waveform.path.ecg"));
    EXPECT_TRUE(near(harness.rootObject()->property("accentColor").value<QColor>(), rgb(1, 0.302, 0.302), 1));
}

TEST(CVLMessageCard, ActionsAreDrawnByRoleAndRunTheirHandlerOnce)
{
    // The handlers are script functions, so the actions are written in QML. Each handler assigns a
    // new array made by concat, and the order of the presses can be read from the root afterwards.
    // "Other" and "Cancel" have no handler.
    const QByteArray document = R"(
        import QtQuick
        import Corvalune.Common
        Rectangle {
            id: root
            required property string cardStyle
            property var pressed: []
            width: 520; height: 200; color: "black"
            CVLMessageCard {
                objectName: "card"
                width: parent.width
                style: root.cardStyle
                title: "T"
                actions: [
                    { title: "Go", role: "primary", handler: () => root.pressed = root.pressed.concat(["go"]) },
                    { title: "Other", role: "secondary" },
                    { title: "Delete", role: "destructive", handler: () => root.pressed = root.pressed.concat(["delete"]) },
                    { title: "Cancel", role: "cancel" }
                ]
            }
        })";
    const QColor green = rgb(0, 0.816, 0.518);
    const QColor blue = rgb(0.38, 0.62, 1);
    struct Case
    {
        const char* style;
        QColor primary;
    };
    // Blue only on info; green on every other style, the error card included.
    const Case cases[] = {{"info", blue}, {"error", green}, {"hold", green}, {"success", green}};
    QmlHarness harness;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.style);
        ASSERT_TRUE(harness.loadData(document, {{QStringLiteral("cardStyle"), QString::fromLatin1(test.style)}}))
            << joined(harness.warnings()).toStdString();
        QObject* card = findItem(harness.rootObject(), QStringLiteral("card"));
        const QImage image = harness.grab();
        const auto fillOf = [&](const char* name) {
            QQuickItem* button = findItem(card, QString::fromLatin1(name));
            // Three units in from the left edge at half height lies on the fill, clear of the
            // centred label. The scene point is used directly as an image pixel, which holds while
            // one scene unit is one pixel.
            return image.pixelColor(button->mapToScene(QPointF(3, button->height() / 2)).toPoint());
        };
        EXPECT_TRUE(near(fillOf("action0"), test.primary)) << fillOf("action0").name().toStdString();
        // Secondary and destructive share the faint fill; the destructive label is red.
        EXPECT_TRUE(near(fillOf("action1"), fillOf("action2"), 2));
        // Lightness is a whole number, so "greater than one less" means at least as light as the
        // pixel near the bottom left corner.
        EXPECT_GT(fillOf("action2").lightness(), image.pixelColor(5, 190).lightness() - 1);
    }
    // The harness still holds the last case, success; label colours and presses are checked on
    // that card only.
    QObject* card = findItem(harness.rootObject(), QStringLiteral("card"));
    const auto labelColour = [card](const char* name) {
        QQuickItem* button = findItem(card, QString::fromLatin1(name));
        return button->property("contentItem").value<QQuickItem*>()->property("color").value<QColor>();
    };
    EXPECT_TRUE(near(labelColour("action0"), rgb(0.02, 0.02, 0.03), 1));
    EXPECT_TRUE(near(labelColour("action1"), Qt::white, 1));
    EXPECT_TRUE(near(labelColour("action2"), rgb(1, 0.302, 0.302), 1));
    EXPECT_TRUE(near(labelColour("action3"), rgb(0.55, 0.55, 0.55), 1));

    click(findItem(card, QStringLiteral("action0")));
    click(findItem(card, QStringLiteral("action1")));
    click(findItem(card, QStringLiteral("action2")));
    // Three presses leave two entries: "Other" adds nothing, and a handler that ran twice would
    // show up as a repeated entry.
    EXPECT_EQ(harness.rootObject()->property("pressed").toStringList(),
              (QStringList {QStringLiteral("go"), QStringLiteral("delete")}));
    // Checked after the presses, so warnings they raise count too, including those from pressing
    // an action without a handler.
    EXPECT_TRUE(harness.isClean()) << joined(harness.warnings()).toStdString();
}

TEST(CVLMessageCard, CxxActionsRunThroughTheirIds)
{
    int runs = 0;
    CVLMessageCard card;
    card.title = QStringLiteral("T");
    // The handler holds a reference to `runs`, which is declared before the card and so outlives
    // it.
    card.actions = {{QUuid::createUuid(), QStringLiteral("Retry"), CVLMessageCard::Action::Role::primary,
                     [&runs] { ++runs; }}};
    const QVariantList actions = card.toQmlProperties().value(QStringLiteral("actions")).toList();
    // Stops the test here if the list is empty, since first() needs an element.
    ASSERT_EQ(actions.size(), 1);
    const QVariantMap action = actions.first().toMap();
    EXPECT_EQ(action.value(QStringLiteral("role")).toString(), QStringLiteral("primary"));
    EXPECT_EQ(action.value(QStringLiteral("title")).toString(), QStringLiteral("Retry"));

    // The id travels as text: the string read from the map is enough for the card to find the
    // action and run its C++ handler.
    EXPECT_TRUE(card.trigger(action.value(QStringLiteral("id")).toString()));
    EXPECT_FALSE(card.trigger(QUuid::createUuid().toString()));
    // Counted after both calls, so it also shows that the unknown id ran nothing.
    EXPECT_EQ(runs, 1);
}
