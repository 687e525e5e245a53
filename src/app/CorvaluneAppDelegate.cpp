#include "app/CorvaluneAppDelegate.h"

#include "app/IncomingURLRouter.h"
#include "platform/linux/SingleInstanceGuard.h"
#include "platform/linux/WindowActivation.h"

#include <QCoreApplication>

std::function<void()>& CorvaluneAppDelegate::onWillTerminate()
{
    static std::function<void()> hook;
    return hook;
}

CorvaluneAppDelegate::CorvaluneAppDelegate(
    IncomingURLRouter& router, std::function<bool()> bringToFront, QObject* parent)
    : QObject(parent)
    , m_router(router)
    , m_bringToFront(bringToFront ? std::move(bringToFront) : std::function<bool()>(&cvl::WindowActivation::bringAppToFront))
{
}

void CorvaluneAppDelegate::openURLs(const QList<QUrl>& urls)
{
    QMetaObject::invokeMethod(
        this,
        [this, urls] {
            for (const QUrl& url : urls) {
                m_router.route(url);
            }
        },
        Qt::QueuedConnection);
}

void CorvaluneAppDelegate::applicationWillTerminate()
{
    if (m_terminated) {
        return;
    }
    m_terminated = true;
    if (const auto& hook = onWillTerminate()) {
        hook();
    }
}

bool CorvaluneAppDelegate::applicationShouldHandleReopen(bool /*hasVisibleWindows*/)
{
    return m_bringToFront();
}

void CorvaluneAppDelegate::connectTo(cvl::SingleInstanceGuard& guard)
{
    connect(&guard, &cvl::SingleInstanceGuard::activationRequested, this, [this](const QList<QUrl>& urls) {
        if (urls.isEmpty()) {
            applicationShouldHandleReopen(true);
        } else {
            openURLs(urls);
        }
    });
}

void CorvaluneAppDelegate::runHookWhenQuitting()
{
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
        &CorvaluneAppDelegate::applicationWillTerminate);
}
