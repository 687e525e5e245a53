#include "testing/ui/QmlHarness.h"

#include "testing/ui/SettlingAnimationDriver.h"
#include "ui/theme/IconFont.h"
#include "ui/theme/TextFallbacks.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace cvl::ui::testing {

namespace {

// Messages are logged from anywhere, so the capture is process-wide; one harness listens at a time.
struct MessageCapture
{
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    QStringList* sink = nullptr;
};

MessageCapture& capture()
{
    static MessageCapture instance;
    return instance;
}

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    MessageCapture& state = capture();
    QtMessageHandler previous = nullptr;
    {
        QMutexLocker lock(&state.mutex);
        previous = state.previous;
        const bool isWarning =
            type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
        if (isWarning && state.sink != nullptr) {
            const QLatin1String category(context.category != nullptr ? context.category : "default");
            state.sink->append(category == QLatin1String("default")
                                   ? message
                                   : QStringLiteral("%1: %2").arg(category, message));
        }
    }
    if (previous != nullptr) {
        previous(type, context, message);
    }
}

} // namespace

QmlHarness::QmlHarness()
    : m_engine(std::make_unique<QQmlEngine>())
    , m_animationDriver(std::make_unique<SettlingAnimationDriver>())
{
    // The style can only be chosen before the first Controls import of the process.
    static const bool styleChosen = [] {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        return true;
    }();
    Q_UNUSED(styleChosen);
    // Where qt_add_qml_module serves the project's modules (Qt 6.4 does not search it itself).
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine->setOutputWarningsToStandardError(false);
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(),
                     [this](const QList<QQmlError>& errors) {
                         QMutexLocker lock(&capture().mutex);
                         for (const QQmlError& error : errors) {
                             m_warnings.append(error.toString());
                         }
                     });

    {
        MessageCapture& state = capture();
        QMutexLocker lock(&state.mutex);
        Q_ASSERT_X(state.sink == nullptr, "QmlHarness", "only one harness may exist at a time");
        state.sink = &m_warnings;
        state.previous = qInstallMessageHandler(captureMessage);
    }
    // Outside the lock: installing may log, and logging takes the lock.
    m_animationDriver->install();
    // As at the app's start-up; a missing font fails every document instead of drawing blanks.
    if (const auto iconFont = IconFont::load(); !iconFont.ok()) {
        QMutexLocker lock(&capture().mutex);
        m_warnings.append(iconFont.error);
    }
    installTextFallbacks();
}

QmlHarness::~QmlHarness()
{
    destroyRoot();
    m_animationDriver->uninstall();
    m_engine.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    MessageCapture& state = capture();
    QMutexLocker lock(&state.mutex);
    qInstallMessageHandler(state.previous);
    state.previous = nullptr;
    state.sink = nullptr;
}

QQmlEngine& QmlHarness::engine()
{
    return *m_engine;
}

bool QmlHarness::load(const QUrl& url, const QVariantMap& initialProperties, QSize size)
{
    return create(url, nullptr, initialProperties, size);
}

bool QmlHarness::loadData(const QByteArray& qml, const QVariantMap& initialProperties, QSize size)
{
    return create(QUrl(QStringLiteral("qrc:/corvalune/testing/Inline.qml")), &qml,
                  initialProperties, size);
}

bool QmlHarness::create(const QUrl& url, const QByteArray* data,
                        const QVariantMap& initialProperties, QSize size)
{
    destroyRoot();
    QQmlComponent component(m_engine.get());
    if (data != nullptr) {
        component.setData(*data, url);
    } else {
        component.loadUrl(url, QQmlComponent::PreferSynchronous);
    }
    QObject* root = nullptr;
    if (component.isReady()) {
        // Not createWithInitialProperties: when a required property is left unset it answers
        // nullptr but keeps what it made alive for good. Begun here, the object stays ours to delete.
        root = component.beginCreate(m_engine->rootContext());
        if (root != nullptr) {
            component.setInitialProperties(root, initialProperties);
            component.completeCreate();
            if (component.isError()) {
                delete root;
                root = nullptr;
            }
        }
    }
    {
        QMutexLocker lock(&capture().mutex);
        for (const QQmlError& error : component.errors()) {
            m_warnings.append(error.toString());
        }
        if (component.isLoading()) {
            m_warnings.append(QStringLiteral("%1: still loading; only local and resource "
                                                "documents can be loaded")
                                     .arg(url.toString()));
        }
    }
    if (root == nullptr) {
        return false;
    }
    m_root = root;
    show(size);
    settle();
    return isClean();
}

void QmlHarness::show(QSize size)
{
    if (auto* window = qobject_cast<QQuickWindow*>(m_root.data())) {
        m_window = window;
        m_ownsWindow = false;
        if (!size.isEmpty()) {
            window->resize(size);
        }
        window->show();
        return;
    }
    auto* item = qobject_cast<QQuickItem*>(m_root.data());
    if (item == nullptr) {
        return;
    }
    if (size.isEmpty()) {
        size = QSize(qRound(item->width()), qRound(item->height()));
    }
    if (size.isEmpty()) {
        size = QSize(qRound(item->implicitWidth()), qRound(item->implicitHeight()));
    }
    if (size.isEmpty()) {
        size = kDefaultItemSize;
    }
    auto* window = new QQuickWindow;
    m_window = window;
    m_ownsWindow = true;
    // The window owns the item from here, as a view would.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setParent(window->contentItem());
    item->setParentItem(window->contentItem());
    item->setSize(size);
    window->resize(size);
    window->show();
}

void QmlHarness::destroyRoot()
{
    if (m_ownsWindow) {
        delete m_window.data();
    } else {
        delete m_root.data();
    }
    m_root.clear();
    m_window.clear();
    m_ownsWindow = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QObject* QmlHarness::rootObject() const
{
    return m_root.data();
}

QQuickItem* QmlHarness::rootItem() const
{
    if (auto* item = qobject_cast<QQuickItem*>(m_root.data())) {
        return item;
    }
    return m_window != nullptr ? m_window->contentItem() : nullptr;
}

QQuickWindow* QmlHarness::window() const
{
    return m_window.data();
}

QStringList QmlHarness::warnings() const
{
    QMutexLocker lock(&capture().mutex);
    return m_warnings;
}

bool QmlHarness::isClean() const
{
    return warnings().isEmpty();
}

void QmlHarness::clearWarnings()
{
    QMutexLocker lock(&capture().mutex);
    m_warnings.clear();
}

namespace {

// Starting an animation takes a couple of queued hops before the clock sees it.
void deliverPendingEvents()
{
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
    }
}

} // namespace

void QmlHarness::advanceAnimations(qint64 milliseconds)
{
    deliverPendingEvents();
    m_animationDriver->advanceBy(milliseconds);
    deliverPendingEvents();
    finishLayout();
}

void QmlHarness::settle()
{
    // A finished animation may start the next one (sequences, state changes), and a layout may
    // change what animates, hence a few rounds.
    for (int round = 0; round < 3; ++round) {
        deliverPendingEvents();
        finishLayout();
        m_animationDriver->settle();
    }
    deliverPendingEvents();
    finishLayout();
}

void QmlHarness::finishLayout()
{
    // Layouts and positioners place their children when the window polishes, on its next frame,
    // which a timer of the platform asks for: events alone leave items where they were, so a test
    // would read, and point at, places the screen has already left.
    if (m_window != nullptr && m_window->isExposed() && QQuickTest::qIsPolishScheduled(m_window.data())) {
        QQuickTest::qWaitForPolish(m_window.data());
    }
}

QImage QmlHarness::grab()
{
    if (m_window == nullptr) {
        return {};
    }
    return m_window->grabWindow();
}

} // namespace cvl::ui::testing
