#include "testing/ui/LayoutCheck.h"

#include <QColor>
#include <QFont>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>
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
    return std::any_of(names.begin(), names.end(), [](const QString& name) { return name.endsWith(QStringLiteral("Card")); });
}

bool isControl(const QQuickItem* item)
{
    if (item->inherits("QQuickTextInput") || item->activeFocusOnTab()) {
        return true;
    }
    if (!item->inherits("QQuickControl") || isCard(item)) {
        return false;
    }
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

// A popup, or an item that says it lies over the screen as a layer of its own (the guided tour).
bool isLayer(const QQuickItem* item)
{
    return item->inherits("QQuickPopupItem") || item->property("isOverlayLayer").toBool();
}

const QQuickItem* layerOf(const QQuickItem* item)
{
    for (const QQuickItem* parent = item; parent != nullptr; parent = parent->parentItem()) {
        if (isLayer(parent)) {
            return parent;
        }
    }
    return nullptr;
}

struct Entry {
    QQuickItem* item;
    QRectF visible; // in scene coordinates, cut by every clipping parent
};

struct Group {
    QQuickItem* card = nullptr;
    // A card, or the window's content or a popup's item (judged for overlaps only).
    bool isCard = true;
    std::vector<Entry> controls;
    std::vector<Entry> texts;
};

// Walks the tree, gathering the shown controls and texts of each card; `group` is the index of the
// card the item lies on, or of the window's content or popup it lies in.
void gather(QQuickItem* item, qreal opacity, std::optional<QRectF> clip, qsizetype group, std::vector<Group>& groups)
{
    opacity *= item->opacity();
    if (!item->isVisible() || opacity < 0.01) {
        return;
    }
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (isCard(item)) {
        groups.push_back(Group { item, true, {}, {} });
        group = qsizetype(groups.size()) - 1;
    } else if (group < 0 || isLayer(item)) {
        groups.push_back(Group { item, false, {}, {} });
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
        clip = clip ? clip->intersected(area) : area;
    }
    for (QQuickItem* child : item->childItems()) {
        gather(child, opacity, clip, group, groups);
    }
}

bool isInside(const QQuickItem* item, const QQuickItem* ancestor)
{
    for (const QQuickItem* parent = item; parent != nullptr; parent = parent->parentItem()) {
        if (parent == ancestor) {
            return true;
        }
    }
    return false;
}

// The glyph of an icon, drawn in a box a little larger than the icon's so that it fills it.
bool isSymbolGlyph(const QQuickItem* text)
{
    const QQuickItem* parent = text->parentItem();
    return parent != nullptr && qmlTypeNames(parent).contains(QStringLiteral("Symbol"));
}

// The horizontal extent of what an item draws, in `frame`'s coordinates: a text its laid-out lines,
// a filled or bordered rectangle, a picture or a control its whole box, any other item what its
// children draw. None for what draws nothing.
std::optional<std::pair<qreal, qreal>> drawnSpan(QQuickItem* item, QQuickItem* frame)
{
    if (!item->isVisible() || item->opacity() < 0.01 || item->width() <= 0) {
        return std::nullopt;
    }
    const auto span = [&](const QRectF& local) -> std::optional<std::pair<qreal, qreal>> {
        if (local.width() <= 0) {
            return std::nullopt;
        }
        const QRectF mapped = item->mapRectToItem(frame, local);
        return std::pair { mapped.left(), mapped.right() };
    };
    const QRectF box(0, 0, item->width(), item->height());
    if (item->inherits("QQuickText")) {
        if (item->property("text").toString().trimmed().isEmpty()) {
            return std::nullopt;
        }
        // A cut text takes its whole box: the room its elision leaves is no room to grow.
        return span(item->property("truncated").toBool() ? box : item->boundingRect());
    }
    if (item->inherits("QQuickControl") || item->inherits("QQuickImageBase") || item->inherits("QQuickShape")
        || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit") || item->inherits("QQuickCanvasItem")) {
        return span(box);
    }
    if (item->inherits("QQuickRectangle")) {
        const QColor fill = item->property("color").value<QColor>();
        const QObject* border = item->property("border").value<QObject*>();
        if (fill.alphaF() > 0.01 || (border != nullptr && border->property("width").toReal() > 0)) {
            return span(box);
        }
    }
    std::optional<std::pair<qreal, qreal>> result;
    for (QQuickItem* child : item->childItems()) {
        if (const auto childSpan = drawnSpan(child, frame)) {
            result = result ? std::pair { std::min(result->first, childSpan->first),
                                  std::max(result->second, childSpan->second) }
                            : *childSpan;
        }
    }
    return result;
}

bool isRow(const QQuickItem* item)
{
    return item->inherits("QQuickRow") || item->inherits("QQuickRowLayout") || item->inherits("QQuickGridLayout")
        || item->inherits("QQuickFlow");
}

// The width of `row` that none of its children draws on, `cut` counted at the width it has.
qreal freeWidth(QQuickItem* row)
{
    std::vector<std::pair<qreal, qreal>> spans;
    for (QQuickItem* child : row->childItems()) {
        if (auto childSpan = drawnSpan(child, row)) {
            childSpan->first = std::clamp(childSpan->first, 0.0, row->width());
            childSpan->second = std::clamp(childSpan->second, 0.0, row->width());
            spans.push_back(*childSpan);
        }
    }
    std::sort(spans.begin(), spans.end());
    qreal covered = 0;
    qreal reached = 0;
    for (const auto& [from, to] : spans) {
        const qreal start = std::max(from, reached);
        if (to > start) {
            covered += to - start;
            reached = to;
        }
    }
    // The spacing between members is no room either.
    const QVariant spacing = row->property(row->inherits("QQuickGridLayout") ? "columnSpacing" : "spacing");
    const qreal gaps = spans.size() > 1 ? spacing.toReal() * qreal(spans.size() - 1) : 0.0;
    return row->width() - covered - gaps;
}

// A text cut short (elided, or past its last allowed line) or set smaller than its size to fit,
// while a row it lies in has the width it lacks free: a layout that gives the room to an empty
// stretch instead of the words. A text cut in a full row is left alone.
QString cutTextProblem(QQuickItem* text)
{
    const bool truncated = text->property("truncated").toBool();
    const bool fitted = text->property("fontSizeMode").toInt() != 0;
    // A text fitted to its box reports the width it was fitted to; what it needs is that of its
    // own size.
    const qreal natural = fitted
        ? QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(text->property("text").toString())
        : text->implicitWidth();
    const int lines = std::max(1, text->property("lineCount").toInt());
    const qreal lacking = natural - text->width() * lines;
    if ((!truncated && !fitted) || lacking <= 1.0) {
        return {};
    }
    // The row the text lies in, and for a control's label also the row the control lies in: the
    // room of a row further out belongs to its other members.
    const auto rowAbove = [](QQuickItem* item) -> QQuickItem* {
        for (QQuickItem* row = item->parentItem(); row != nullptr && !isCard(row); row = row->parentItem()) {
            if (isRow(row)) {
                return row;
            }
        }
        return nullptr;
    };
    QQuickItem* control = text->parentItem();
    while (control != nullptr && !isCard(control) && !control->inherits("QQuickControl")) {
        control = control->parentItem();
    }
    const bool inControl = control != nullptr && control->inherits("QQuickControl") && !isCard(control);
    for (QQuickItem* row : { rowAbove(text), inControl ? rowAbove(control) : nullptr }) {
        if (row == nullptr) {
            continue;
        }
        const qreal free = freeWidth(row);
        if (free >= lacking) {
            return QStringLiteral("the text %1 %2 is %3 by %4 points while its row %5 %6 has %7 free")
                .arg(describe(text), describe(text->mapRectToScene(QRectF(0, 0, text->width(), text->height()))),
                    truncated ? QStringLiteral("cut") : QStringLiteral("shrunk"))
                .arg(qRound(lacking))
                .arg(describe(row), describe(row->mapRectToScene(QRectF(0, 0, row->width(), row->height()))))
                .arg(qRound(free));
        }
    }
    return {};
}

// A control that reaches past the nearest parent that clips it is drawn cut off; a scrolling area
// clips on purpose and is left out.
QString clippedControlProblem(QQuickItem* control)
{
    for (QQuickItem* parent = control->parentItem(); parent != nullptr; parent = parent->parentItem()) {
        if (!parent->clip()) {
            continue;
        }
        if (parent->inherits("QQuickFlickable")) {
            return {};
        }
        const QRectF bounds = parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        const QRectF area = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
        const QRectF shown = area.intersected(bounds);
        if (!shown.isEmpty() && !bounds.adjusted(-1, -1, 1, 1).contains(area)) {
            return QStringLiteral("%1 %2 is cut off by its clipping parent %3 %4")
                .arg(describe(control), describe(area), describe(parent), describe(bounds));
        }
        return {};
    }
    return {};
}

// Whether the scrolling area that holds `item` (and not `other`) can move it, within the area's
// view, clear of `otherRect`: content that scrolls beneath a floating bar is read by scrolling.
bool scrollsClear(QQuickItem* item, QQuickItem* other, const QRectF& otherRect)
{
    QQuickItem* area = item->parentItem();
    while (area != nullptr && (!area->inherits("QQuickFlickable") || isInside(other, area))) {
        area = area->parentItem();
    }
    if (area == nullptr) {
        return false;
    }
    const QRectF full = item->mapRectToScene(
        item->inherits("QQuickText") ? item->boundingRect() : QRectF(0, 0, item->width(), item->height()));
    const qreal contentY = area->property("contentY").toReal();
    const qreal lowest = std::max(0.0, area->property("contentHeight").toReal() - area->height());
    const QRectF view = area->mapRectToScene(QRectF(0, 0, area->width(), area->height())).adjusted(-1, -1, 1, 1);
    // Scrolled to either end, or just far enough to lift it above the other item.
    for (const qreal y : { 0.0, lowest, std::clamp(contentY + full.bottom() - otherRect.top(), 0.0, lowest) }) {
        const QRectF moved = full.translated(0, contentY - y);
        if (view.contains(moved) && !moved.intersects(otherRect)) {
            return true;
        }
    }
    return false;
}

bool overlapsForGood(QQuickItem* a, const QRectF& aRect, QQuickItem* b, const QRectF& bRect)
{
    constexpr qreal tolerance = 1.0;
    const QRectF overlap = aRect.intersected(bRect);
    if (overlap.width() <= tolerance || overlap.height() <= tolerance) {
        return false;
    }
    return !scrollsClear(a, b, bRect) && !scrollsClear(b, a, aRect);
}

// Shown as a user sees it: every item up to the window visible, not faded out, of some size, and
// (for a control) enabled.
bool isShown(const QQuickItem* item)
{
    qreal opacity = 1.0;
    for (const QQuickItem* it = item; it != nullptr; it = it->parentItem()) {
        if (!it->isVisible()) {
            return false;
        }
        opacity *= it->opacity();
    }
    return opacity >= 0.01 && item->width() > 0 && item->height() > 0 && item->isEnabled();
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
    constexpr qreal tolerance = 1.0;
    for (const Group& group : groups) {
        const QRectF card = group.card->mapRectToScene(QRectF(0, 0, group.card->width(), group.card->height()))
                                .adjusted(-tolerance, -tolerance, tolerance, tolerance);
        for (const Entry& control : group.controls) {
            if (control.visible.isEmpty()) {
                continue;
            }
            if (group.isCard && !card.contains(control.visible)) {
                problems.append(QStringLiteral("%1 %2 leaves its card %3 %4")
                                    .arg(describe(control.item), describe(control.visible), describe(group.card),
                                        describe(card)));
            }
            for (const Entry& text : group.texts) {
                if (isInside(text.item, control.item) || isInside(control.item, text.item)) {
                    continue;
                }
                if (overlapsForGood(control.item, control.visible, text.item, text.visible)) {
                    problems.append(QStringLiteral("%1 %2 covers the text %3 %4")
                                        .arg(describe(control.item), describe(control.visible), describe(text.item),
                                            describe(text.visible)));
                }
            }
            if (const QString cut = clippedControlProblem(control.item); !cut.isEmpty()) {
                problems.append(cut);
            }
        }
        for (size_t i = 0; i < group.texts.size(); ++i) {
            const Entry& text = group.texts[i];
            if (const QString cut = cutTextProblem(text.item); !cut.isEmpty()) {
                problems.append(cut);
            }
            for (size_t j = i + 1; j < group.texts.size(); ++j) {
                const Entry& other = group.texts[j];
                if (isInside(text.item, other.item) || isInside(other.item, text.item) || isSymbolGlyph(text.item)
                    || isSymbolGlyph(other.item)) {
                    continue;
                }
                if (overlapsForGood(text.item, text.visible, other.item, other.visible)) {
                    problems.append(QStringLiteral("the text %1 %2 overlaps the text %3 %4")
                                        .arg(describe(text.item), describe(text.visible), describe(other.item),
                                            describe(other.visible)));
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
    while (shared < aAreas.size() && shared < bAreas.size() && aAreas[shared] == bAreas[shared]) {
        ++shared;
    }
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
    // The chain wraps around; start from the first shown control under the root.
    QQuickItem* first = root->nextItemInFocusChain(true);
    std::vector<QQuickItem*> path;
    for (QQuickItem* item = first; item != nullptr && path.size() < 500;) {
        if (std::find(path.begin(), path.end(), item) != path.end()) {
            break;
        }
        path.push_back(item);
        item = item->nextItemInFocusChain(true);
    }
    QQuickItem* previous = nullptr;
    for (QQuickItem* item : path) {
        if (!isInside(item, root) || !isShown(item) || !isControl(item)) {
            continue;
        }
        if (previous != nullptr && layerOf(previous) == layerOf(item)) {
            const auto [before, after] = readingRects(previous, item);
            // On one line when they share some height (a field and the small stepper beside it).
            const bool sameLine = after.top() < before.bottom() - 0.5 && after.bottom() > before.top() + 0.5;
            const bool forward = sameLine ? after.center().x() > before.center().x() - 1
                                          : after.center().y() > before.center().y();
            if (!forward) {
                problems.append(QStringLiteral("Tab goes back from %1 %2 to %3 %4")
                                    .arg(describe(previous), describe(before), describe(item), describe(after)));
            }
        }
        previous = item;
    }
    return problems;
}

namespace {

// What a mouse can press: a button, an editable field, a control that takes the focus on a click
// (a picker), or a click area that shows the pointing hand. A drag handle is dragged, not pressed.
bool isPressable(const QQuickItem* item)
{
    if (item->inherits("QQuickAbstractButton")) {
        return true;
    }
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) {
        return !item->property("readOnly").toBool();
    }
    if (item->inherits("QQuickMouseArea")) {
        const QObject* drag = item->property("drag").value<QObject*>();
        const bool drags = drag != nullptr && drag->property("target").value<QObject*>() != nullptr;
        return !drags && item->property("cursorShape").toInt() == Qt::PointingHandCursor;
    }
    if (item->inherits("QQuickControl") && !isCard(item) && !isLayer(item)) {
        const QVariant policy = item->property("focusPolicy");
        return policy.isValid() && (policy.toInt() & Qt::ClickFocus) != 0;
    }
    return false;
}

// Whether a clipping item other than a scrolling area hides all of `item`: nothing to press there.
bool isClippedAway(const QQuickItem* item)
{
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* parent = item->parentItem(); parent != nullptr; parent = parent->parentItem()) {
        if (parent->clip() && !parent->inherits("QQuickFlickable")
            && !parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height())).intersects(area)) {
            return true;
        }
    }
    return false;
}

void gatherPressable(QQuickItem* item, const QQuickItem* layer, QList<QQuickItem*>& found)
{
    if (!item->isVisible()) {
        return;
    }
    if (isPressable(item) && layerOf(item) == layer && isShown(item) && !isClippedAway(item)) {
        found.append(item);
    }
    for (QQuickItem* child : item->childItems()) {
        gatherPressable(child, layer, found);
    }
}

// Whether `inner` lies within `outer` (a box larger than `outer` along one direction need only
// start within it there).
bool liesWithin(const QRectF& inner, const QRectF& outer)
{
    constexpr qreal tolerance = 1.0;
    const auto along = [](qreal start, qreal end, qreal from, qreal to) {
        if (end - start > to - from) {
            return start >= from - tolerance && start <= to;
        }
        return start >= from - tolerance && end <= to + tolerance;
    };
    return along(inner.left(), inner.right(), outer.left(), outer.right())
        && along(inner.top(), inner.bottom(), outer.top(), outer.bottom());
}

// Why the focused `item` is out of sight, or nothing.
QString outOfViewProblem(const QQuickItem* item, const QQuickWindow* window)
{
    const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    if (!liesWithin(rect, QRectF(0, 0, window->width(), window->height()))) {
        return QStringLiteral("%1 %2 lies outside the window").arg(describe(item), describe(rect));
    }
    for (const QQuickItem* parent = item->parentItem(); parent != nullptr; parent = parent->parentItem()) {
        if (!parent->clip() && !parent->inherits("QQuickFlickable")) {
            continue;
        }
        const QRectF view = parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        if (!liesWithin(rect, view)) {
            return QStringLiteral("%1 %2 lies outside the view of %3 %4")
                .arg(describe(item), describe(rect), describe(parent), describe(view));
        }
    }
    return {};
}

void pressTab(QQuickWindow* window)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QCoreApplication::sendEvent(window, &release);
}

} // namespace

QString focusOutOfSight(QQuickWindow* window)
{
    QQuickItem* focused = window != nullptr ? window->activeFocusItem() : nullptr;
    if (focused == nullptr) {
        return QStringLiteral("nothing has the focus");
    }
    return outOfViewProblem(focused, window);
}

TabWalk walkTabChain(QQuickWindow* window, QQuickItem* root, const std::function<void()>& settle, int limit)
{
    TabWalk walk;
    if (window == nullptr || root == nullptr) {
        walk.problems.append(QStringLiteral("no window to walk"));
        return walk;
    }
    for (int press = 0; press < limit; ++press) {
        QQuickItem* before = window->activeFocusItem();
        pressTab(window);
        if (settle) {
            settle();
        }
        QQuickItem* focused = window->activeFocusItem();
        if (focused == nullptr || focused == window->contentItem()) {
            walk.problems.append(QStringLiteral("Tab leaves the focus nowhere"));
            break;
        }
        if (!walk.stops.isEmpty() && focused == walk.stops.first()) {
            break;
        }
        if (focused == before || walk.stops.contains(focused)) {
            walk.problems.append(QStringLiteral("Tab goes from %1 to %2, not on round the controls")
                                     .arg(describe(before != nullptr ? before : window->contentItem()), describe(focused)));
            break;
        }
        walk.stops.append(focused);
        if (!isShown(focused)) {
            walk.problems.append(QStringLiteral("Tab reaches %1, which is not shown").arg(describe(focused)));
        } else if (const QString problem = outOfViewProblem(focused, window); !problem.isEmpty()) {
            walk.problems.append(QStringLiteral("Tab reaches ") + problem);
        }
    }
    QList<QQuickItem*> pressable;
    gatherPressable(root, layerOf(root), pressable);
    for (QQuickItem* item : pressable) {
        const bool reached = std::any_of(walk.stops.begin(), walk.stops.end(),
            [item](const QQuickItem* stop) { return isInside(stop, item) || isInside(item, stop); });
        if (!reached) {
            walk.problems.append(QStringLiteral("Tab never reaches %1 %2")
                                     .arg(describe(item),
                                         describe(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))));
        }
    }
    return walk;
}

} // namespace cvl::ui::testing
