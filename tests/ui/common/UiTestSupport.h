// Small helpers of the interface tests: pressing items, reading pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

namespace cvl::test::ui {

inline QString joined(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

// Clicks the middle of `item` in its window, as a user would.
inline void click(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Types `text` (plain ASCII) into the window's focused item, key by key.
inline void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

// The first item below `root` (itself included) whose objectName is `name`.
inline QQuickItem* findItem(QObject* root, const QString& name)
{
    if (root == nullptr) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return qobject_cast<QQuickItem*>(root);
    }
    if (auto* found = root->findChild<QQuickItem*>(name)) {
        return found;
    }
    // Items made by repeaters are only children in the item tree.
    if (auto* item = qobject_cast<QQuickItem*>(root)) {
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findItem(child, name)) {
                return found;
            }
        }
    }
    return nullptr;
}

// Every item in the item tree below `root` (itself included) whose objectName is `name`, in tree
// order.
inline QList<QQuickItem*> findItems(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (root == nullptr) {
        return found;
    }
    if (root->objectName() == name) {
        found.append(root);
    }
    for (QQuickItem* child : root->childItems()) {
        found.append(findItems(child, name));
    }
    return found;
}

inline bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace cvl::test::ui
