// The layout check on small documents that each hold one fault, or the near miss that is no fault.

#include "testing/ui/LayoutCheck.h"
#include "testing/ui/QmlHarness.h"

#include <QQuickWindow>

#include <algorithm>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using cvl::ui::testing::QmlHarness;

namespace {

struct Case {
    const char* name;
    const char* body; // the content of a 300 x 200 window
    const char* problem; // a part of a problem expected; empty for none
};

TEST(LayoutCheck, FindsCutTextsOverlapsAndClippedControls)
{
    const Case cases[] = {
        { "a title elided beside an empty stretch",
            R"(RowLayout { width: 300
                   Text { Layout.preferredWidth: 60; text: "Hope Restored — Sunday Morning"; elide: Text.ElideRight }
                   Text { Layout.fillWidth: true; text: "May 4" } })",
            "is cut by" },
        { "a path elided in a full row",
            R"(RowLayout { width: 300
                   Text { Layout.fillWidth: true; text: "/home/ana/Music/Stems/Library/Hope Restored/Sunday Morning/Stems"; elide: Text.ElideMiddle }
                   Button { text: "Choose" } })",
            "" },
        { "a button's title shrunk to fit while the footer has room",
            R"(RowLayout { width: 300
                   Button { text: "Back" }
                   Item { Layout.fillWidth: true }
                   Button { implicitWidth: 60
                       contentItem: Text { text: "Generate Project"; font.pixelSize: 13; fontSizeMode: Text.HorizontalFit; minimumPixelSize: 6 } } })",
            "is shrunk by" },
        { "a text under another text",
            R"(Item { width: 300; height: 100
                   Text { text: "I understand the folder naming rules" }
                   Text { x: 40; text: "I Understand →" } })",
            "overlaps the text" },
        { "a control over a text outside any card",
            R"(Item { width: 300; height: 100
                   Text { text: "I understand the folder naming rules" }
                   Button { x: 40; text: "I Understand →" } })",
            "covers the text" },
        { "a text that scrolls clear of a floating button",
            R"(Flickable { id: area; width: 300; height: 200; clip: true; contentHeight: 300
                   Text { y: 170; text: "I understand the folder naming rules" } }
               Button { y: 160; width: 300; height: 40; text: "I Understand →" })",
            "" },
        { "a text that stays under a floating button at the end of its scrolling",
            R"(Flickable { width: 300; height: 200; clip: true; contentHeight: 210
                   Text { y: 170; text: "I understand the folder naming rules" } }
               Button { y: 160; width: 300; height: 40; text: "I Understand →" })",
            "covers the text" },
        { "a control half out of a clipping parent",
            R"(Item { width: 100; height: 60; clip: true
                   Button { x: 50; width: 100; text: "Continue" } })",
            "cut off by its clipping parent" },
        { "a control half out of a scrolling area",
            R"(Flickable { width: 100; height: 60; clip: true; contentWidth: 200
                   Button { x: 50; width: 100; text: "Continue" } })",
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QmlHarness harness;
        const QByteArray document = "import QtQuick\nimport QtQuick.Controls.Basic\nimport QtQuick.Layouts\n"
                                    "Item { width: 300; height: 200\n"
            + QByteArray(c.body) + "\n}";
        ASSERT_TRUE(harness.loadData(document, {}, QSize(300, 200))) << harness.warnings().join(u'\n').toStdString();
        harness.settle();
        const QStringList problems = cvl::ui::testing::layoutProblems(harness.window()->contentItem());
        if (QByteArray(c.problem).isEmpty()) {
            EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
        } else {
            const QString expected = QString::fromUtf8(c.problem);
            EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [&](const QString& problem) {
                return problem.contains(expected);
            })) << problems.join(u'\n').toStdString();
        }
    }
}

} // namespace
