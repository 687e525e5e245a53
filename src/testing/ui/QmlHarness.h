// Loads a QML document offscreen the way the app would (same import paths, same Controls style)
// and records every warning raised meanwhile, so tests can insist on a warning-free load and the
// render tool can refuse to pass off a broken screen as a picture.
#pragma once

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace cvl::ui::testing {

class SettlingAnimationDriver;

class QmlHarness
{
public:
    /// Size given to an item root that has no size of its own (the main window's).
    static constexpr QSize kDefaultItemSize {520, 700};

    QmlHarness();
    ~QmlHarness();
    QmlHarness(const QmlHarness&) = delete;
    QmlHarness& operator=(const QmlHarness&) = delete;

    [[nodiscard]] QQmlEngine& engine();

    /// Creates the document at `url` and shows it: a window root as it is (resized to `size` when
    /// given), an item root inside a window of `size` (else its own size, else its implicit size,
    /// else kDefaultItemSize). `initialProperties` are set before the root completes, so required
    /// properties can be given. Animations are settled afterwards. Returns whether the document
    /// loaded and nothing warned.
    bool load(const QUrl& url, const QVariantMap& initialProperties = {}, QSize size = {});

    /// As load(), for QML source text.
    bool loadData(const QByteArray& qml, const QVariantMap& initialProperties = {}, QSize size = {});

    /// The created root object, or nullptr when loading failed.
    [[nodiscard]] QObject* rootObject() const;
    /// The root when it is an item, else the window's content item.
    [[nodiscard]] QQuickItem* rootItem() const;
    /// The window showing the root.
    [[nodiscard]] QQuickWindow* window() const;

    /// Every error and warning since the harness was made (or last cleared): errors of the
    /// document, warnings of the QML engine, and any warning-level message logged meanwhile.
    [[nodiscard]] QStringList warnings() const;
    [[nodiscard]] bool isClean() const;
    void clearWarnings();

    /// Delivers pending events, moves the animation clock by `milliseconds`, and lets the window
    /// lay its items out.
    void advanceAnimations(qint64 milliseconds);
    /// Delivers pending events, runs every finite animation to its end and lets the window lay its
    /// items out, so that every item stands where the screen now puts it.
    void settle();

    /// Renders the window as it is now (a null image when the root has no window).
    [[nodiscard]] QImage grab();

private:
    bool create(const QUrl& url, const QByteArray* data, const QVariantMap& initialProperties,
                QSize size);
    void show(QSize size);
    void finishLayout();
    void destroyRoot();

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<SettlingAnimationDriver> m_animationDriver;
    QPointer<QObject> m_root;
    QPointer<QQuickWindow> m_window;
    bool m_ownsWindow = false;
    QStringList m_warnings; // guarded by the message capture's mutex
};

} // namespace cvl::ui::testing
