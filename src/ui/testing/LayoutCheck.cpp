/*
 * Inspects a live Qt Quick item tree and returns the layout faults it finds as readable sentences.
 * layoutProblems() gathers controls and texts by card, then compares their visible rectangles;
 * tabOrderProblems() follows the focus chain and compares each counted control with the one before
 * it. Both share the helpers that classify and describe items. They use the geometry of the
 * moment, so the tree must be laid out before the call.
 */
#include "ui/testing/LayoutCheck.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QRectF>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace cvl::ui::testing {

namespace {

// The QML type names of an item, most derived first ("SettingsCard", "Card").
QStringList qmlTypeNames(const QObject* object)
{
    QStringList names;
    for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass()) {
        const QString name = QString::fromLatin1(meta->className());
        // Types defined in QML carry this marker in their class name: "SettingsCard_QMLTYPE_12"
        // yields "SettingsCard". C++ classes lack it and are skipped, but the walk continues to
        // their bases.
        const qsizetype marker = name.indexOf(QStringLiteral("_QMLTYPE_"));
        if (marker > 0) {
            names.append(name.left(marker));
        }
    }
    return names;
}

bool isCard(const QQuickItem* item)
{
    const QStringList names = qmlTypeNames(item);
    // The whole type chain is searched, so a type derived from "Card" counts even if its own name
    // ends differently.
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return name.endsWith(QStringLiteral("Card")); });
}

bool isControl(const QQuickItem* item)
{
    if (item->inherits("QQuickTextInput") || item->activeFocusOnTab()) {
        return true;
    }
    // A card may itself be built on a control type. It is then the surface to check against, not a
    // control on it, unless it is a tab stop and was accepted above.
    if (!item->inherits("QQuickControl") || isCard(item)) {
        return false;
    }
    // Read by name through the meta-object; an item without the property gives an invalid variant
    // and is no control.
    const QVariant policy = item->property("focusPolicy");
    return policy.isValid() && policy.toInt() != Qt::NoFocus;
}

bool isText(const QQuickItem* item)
{
    return item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty();
}

QString describe(const QQuickItem* item)
{
    QString name = item->objectName();
    if (name.isEmpty()) {
        const QStringList types = qmlTypeNames(item);
        name = types.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : types.first();
    }
    const QString text = item->property("text").toString();
    if (!text.isEmpty()) {
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    }
    return name;
}

QString describe(const QRectF& rect)
{
    return QStringLiteral("(%1,%2 %3x%4)")
        .arg(qRound(rect.x()))
        .arg(qRound(rect.y()))
        .arg(qRound(rect.width()))
        .arg(qRound(rect.height()));
}

struct Entry {
    QQuickItem* item;
    QRectF visible; // in scene coordinates, cut by every clipping parent
};

// One card and what lies on it. An item goes to its innermost card, so a nested card opens its own
// group and its content is not compared with the outer card.
struct Group {
    QQuickItem* card = nullptr;
    std::vector<Entry> controls;
    std::vector<Entry> texts;
};

// Walks the tree, gathering the shown controls and texts of each card; `group` is the index of the
// card the item lies on, or -1.
void gather(QQuickItem* item, qreal opacity, std::optional<QRectF> clip, qsizetype group, std::vector<Group>& groups)
{
    // Opacity multiplies down the tree, as it does when drawn: 0.05 inside 0.1 gives 0.005, which
    // is below the limit, so the whole branch is skipped.
    opacity *= item->opacity();
    if (!item->isVisible() || opacity < 0.01) {
        return;
    }
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (isCard(item)) {
        groups.push_back(Group { item, {}, {} });
        // An index is passed down rather than a pointer, because a later push_back may move the
        // groups in memory.
        group = qsizetype(groups.size()) - 1;
    }
    const auto visiblePart = [&clip](QRectF rect) { return clip ? rect.intersected(*clip) : rect; };
    if (group >= 0 && item->width() > 0 && item->height() > 0) {
        if (isControl(item)) {
            groups[group].controls.push_back({ item, visiblePart(area) });
        } else if (isText(item)) {
            // The text as drawn: an overflowing text reaches past its item.
            groups[group].texts.push_back({ item, visiblePart(item->mapRectToScene(item->boundingRect())) });
        }
    }
    if (item->clip()) {
        // Takes effect from the children on. The clip is passed by value, so it narrows with depth
        // and doesn't reach the item's siblings.
        clip = clip ? clip->intersected(area) : area;
    }
    for (QQuickItem* child : item->childItems()) {
        gather(child, opacity, clip, group, groups);
    }
}

// An item counts as inside itself, because the walk starts at the item and not at its parent.
bool isInside(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* parent = item; parent != nullptr; parent = parent->parentItem()) {
        if (parent == ancestor) {
            return true;
        }
    }
    return false;
}

} // namespace

QStringList layoutProblems(QQuickItem* root)
{
    if (root == nullptr) {
        return { QStringLiteral("no item to check") };
    }
    std::vector<Group> groups;
    gather(root, 1.0, std::nullopt, -1, groups);
    QStringList problems;
    // Slack for rounding: the card is widened by it on each side, and an overlap must exceed it in
    // both directions. On a card from x 100 to 200, a control from 99 to 201 passes and one from
    // 98 to 201 is reported.
    constexpr qreal tolerance = 1.0;
    for (const Group& group : groups) {
        const QRectF card = group.card->mapRectToScene(QRectF(0, 0, group.card->width(), group.card->height()))
                                .adjusted(-tolerance, -tolerance, tolerance, tolerance);
        for (const Entry& control : group.controls) {
            // Clipped away entirely, such as scrolled out of view, so it can neither leave the
            // card nor cover a text visibly.
            if (control.visible.isEmpty()) {
                continue;
            }
            if (!card.contains(control.visible)) {
                problems.append(QStringLiteral("%1 %2 leaves its card %3 %4")
                                    .arg(describe(control.item), describe(control.visible), describe(group.card),
                                        describe(card)));
            }
            for (const Entry& text : group.texts) {
                // A control's own label lies over it by design, so pairs where one contains the
                // other are not compared.
                if (isInside(text.item, control.item) || isInside(control.item, text.item)) {
                    continue;
                }
                const QRectF overlap = control.visible.intersected(text.visible);
                if (overlap.width() > tolerance && overlap.height() > tolerance) {
                    problems.append(QStringLiteral("%1 %2 covers the text %3 %4")
                                        .arg(describe(control.item), describe(control.visible), describe(text.item),
                                            describe(text.visible)));
                }
            }
        }
    }
    return problems;
}

namespace {

// The scrolling areas an item lies in, outermost first.
std::vector<QQuickItem*> flickablesAround(QQuickItem* item)
{
    std::vector<QQuickItem*> found;
    for (QQuickItem* parent = item->parentItem(); parent != nullptr; parent = parent->parentItem()) {
        if (parent->inherits("QQuickFlickable")) {
            // The walk goes outward, so each area is put in front; readingRects() compares the
            // lists from the outermost area inward.
            found.insert(found.begin(), parent);
        }
    }
    return found;
}

// Where two items lie for reading order, in one frame: the content of the innermost scrolling area
// they share (so scrolling does not matter), and for an item inside a further scrolling area of its
// own, that area's place (its content is read where the area is).
std::pair<QRectF, QRectF> readingRects(QQuickItem* a, QQuickItem* b)
{
    const std::vector<QQuickItem*> aAreas = flickablesAround(a);
    const std::vector<QQuickItem*> bAreas = flickablesAround(b);
    size_t shared = 0;
    // Counts the outer areas both have in common. With a in page and list, and b in page alone,
    // the count is 1: the frame is the page's content, a is placed where the list lies, and b at
    // its own place.
    while (shared < aAreas.size() && shared < bAreas.size() && aAreas[shared] == bAreas[shared]) {
        ++shared;
    }
    // Without a common area the frame stays null and both places are given in scene coordinates.
    QQuickItem* frame = shared == 0 ? nullptr : aAreas[shared - 1]->property("contentItem").value<QQuickItem*>();
    const auto place = [&](QQuickItem* item, const std::vector<QQuickItem*>& areas) {
        QQuickItem* shown = shared < areas.size() ? areas[shared] : item;
        const QRectF rect(0, 0, shown->width(), shown->height());
        return frame != nullptr ? shown->mapRectToItem(frame, rect) : shown->mapRectToScene(rect);
    };
    return { place(a, aAreas), place(b, bAreas) };
}

} // namespace

QStringList tabOrderProblems(QQuickItem* root)
{
    QStringList problems;
    if (root == nullptr) {
        return problems;
    }
    // Uses the same opacity limit as gather(), but multiplies upward from the item, as the focus
    // chain doesn't pass through the parents. A disabled item doesn't count as shown.
    const auto shown = [](const QQuickItem* item) {
        qreal opacity = 1.0;
        for (const QQuickItem* it = item; it != nullptr; it = it->parentItem()) {
            if (!it->isVisible()) {
                return false;
            }
            opacity *= it->opacity();
        }
        return opacity >= 0.01 && item->width() > 0 && item->height() > 0 && item->isEnabled();
    };
    // The chain wraps around; start from the first shown control under the root.
    QQuickItem* first = root->nextItemInFocusChain(true);
    std::vector<QQuickItem*> path;
    // Stops at any item already met, not just the first, since a chain may close on a later one.
    // The cap of 500 bounds the walk in any case.
    for (QQuickItem* item = first; item != nullptr && path.size() < 500;) {
        if (std::find(path.begin(), path.end(), item) != path.end()) {
            break;
        }
        path.push_back(item);
        item = item->nextItemInFocusChain(true);
    }
    QQuickItem* previous = nullptr;
    for (QQuickItem* item : path) {
        // The chain can lead outside the root. Items that don't count are passed over without
        // touching `previous`, so the comparison spans the gap.
        if (!isInside(item, root) || !shown(item) || !isControl(item)) {
            continue;
        }
        if (previous != nullptr) {
            const auto [before, after] = readingRects(previous, item);
            // On one line when they share some height (a field and the small stepper beside it).
            const bool sameLine = after.top() < before.bottom() - 0.5 && after.bottom() > before.top() + 0.5;
            // On one line the next centre must not lie more than about a unit to the left;
            // otherwise it must lie lower. Fields at y 10 to 40 and y 39.8 to 70 overlap by less
            // than half a unit, so they count as two lines.
            const bool forward = sameLine ? after.center().x() > before.center().x() - 1
                                          : after.center().y() > before.center().y();
            if (!forward) {
                problems.append(QStringLiteral("Tab goes back from %1 %2 to %3 %4")
                                    .arg(describe(previous), describe(before), describe(item), describe(after)));
            }
        }
        // Moves on even after a backward step, so the next control is judged against this one.
        previous = item;
    }
    return problems;
}

} // namespace cvl::ui::testing
