#pragma once

// A check of a laid-out screen that a picture alone does not make:
// - every control (an item that takes focus, such as a button, a field or a picker) lies wholly on
//   the card it belongs to, and covers no text of that card other than its own;
// - no control or text lies over another text, on a card or off any card (the window's content and
//   each popup are judged on their own);
// - no control reaches past a clipping parent that is not a scrolling area;
// - no text is cut short (elided, or past its last allowed line) or set smaller to fit while a row
//   it lies in leaves at least the width it lacks free: the room went to an empty stretch.
// A squeezed row that pushes a picker over its title, a long name that pushes a button off the
// card, or a title cut beside an empty stretch shows up as a problem here at once.
//
//     harness.load(url, {}, QSize(464, 584));
//     EXPECT_EQ(layoutProblems(harness.window()->contentItem()), QStringList());
//
// A card is an item of a QML type whose name ends in "Card" (Card, SettingsCard, WorkspaceCard,
// FolderCard, ...). A card within a card starts a card of its own. What is hidden, transparent, of
// no size or cut away by a clipping parent is left out, so a control scrolled out of view is not a
// problem.

#include <QList>
#include <QStringList>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace cvl::ui::testing {

[[nodiscard]] QStringList layoutProblems(QQuickItem* root);

// The keyboard's path through the shown controls under `root`, Tab after Tab from the first: each
// next control must come later in reading order (lower down, or on the same line further right).
// Lists each step that jumps back.
[[nodiscard]] QStringList tabOrderProblems(QQuickItem* root);

// The keyboard's walk through `window` as a user makes it: Tab pressed again and again from
// wherever the focus is, `settle` run after each press, until the focus comes round to the first
// control it reached (at most `limit` presses).
struct TabWalk {
    /// The controls the focus stopped on, in order.
    QList<QQuickItem*> stops;
    /// One line for each stop that is not in view (outside the window, or outside the view of a
    /// scrolling area or clipping item around it), each stop that is not shown, a Tab that leaves
    /// the focus where it was or nowhere, and each control under `root` that a mouse can press
    /// (a button, an editable field, a picker, a pointing-hand click area; shown, enabled and in
    /// `root`'s layer) that no stop reached.
    QStringList problems;
};

// Why the control holding the keyboard focus in `window` is out of sight (outside the window, or
// outside the view of a scrolling area or clipping item around it); empty when it is in view.
[[nodiscard]] QString focusOutOfSight(QQuickWindow* window);

[[nodiscard]] TabWalk walkTabChain(QQuickWindow* window, QQuickItem* root, const std::function<void()>& settle,
    int limit = 400);

} // namespace cvl::ui::testing
