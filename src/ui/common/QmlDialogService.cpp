/*
 * Queues open panels and alerts so that one at a time is current, and lets coroutines wait for
 * their answers. A run method wraps its request in a DialogRequest and enqueues it; the presenter
 * shows the front one and answers it through choose, press or cancel. The answered signal then
 * both drops the request from the queue and wakes the waiting coroutine, which reads the result
 * and disposes of the request. A presenter must be attached beforehand, otherwise requests are
 * cancelled at once.
 */
#include "ui/common/QmlDialogService.h"

#include "services/L10n.h"
#include "support/log/Logger.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <QCoro/QCoroSignal>

using namespace Qt::Literals::StringLiterals;

namespace cvl::ui {

namespace {

const Logger& log()
{
    static const Logger logger(u"Dialogs"_s);
    return logger;
}

// Not owned here: setInstance fills it in, and the destructor of that same service clears it.
QmlDialogService* g_instance = nullptr;

} // namespace

DialogRequest::DialogRequest(OpenPanelRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
{
}

DialogRequest::DialogRequest(AlertRequest request, QObject* parent)
    : QObject(parent)
    , m_request(std::move(request))
{
}

QString DialogRequest::kind() const
{
    return std::holds_alternative<OpenPanelRequest>(m_request) ? u"openPanel"_s : u"alert"_s;
}

namespace {

// Lets the getters be called on either kind of request: when the variant holds the other kind, the
// reader is not run and the fallback is returned, such as an empty string, false or 0.
template <typename Request, typename Value, typename Read>
Value read(const std::variant<OpenPanelRequest, AlertRequest>& request, Read reader, Value fallback = {})
{
    if (const auto* typed = std::get_if<Request>(&request)) {
        return reader(*typed);
    }
    return fallback;
}

} // namespace

bool DialogRequest::choosesDirectories() const
{
    // A panel that may choose folders opens as a folder picker; files only as a file picker.
    return read<OpenPanelRequest, bool>(m_request, [](const auto& r) { return r.canChooseDirectories || !r.canChooseFiles; });
}

bool DialogRequest::canCreateDirectories() const
{
    return read<OpenPanelRequest, bool>(m_request, [](const auto& r) { return r.canCreateDirectories; });
}

QString DialogRequest::prompt() const
{
    return read<OpenPanelRequest, QString>(m_request, [](const auto& r) { return r.prompt; });
}

QString DialogRequest::message() const
{
    return read<OpenPanelRequest, QString>(m_request, [](const auto& r) { return r.message; });
}

QUrl DialogRequest::directory() const
{
    return read<OpenPanelRequest, QUrl>(m_request, [](const auto& r) {
        return r.directory ? QUrl::fromLocalFile(*r.directory) : QUrl();
    });
}

QStringList DialogRequest::nameFilters() const
{
    return read<OpenPanelRequest, QStringList>(m_request, [](const auto& r) {
        if (r.allowedFileExtensions.isEmpty()) {
            return QStringList();
        }
        QStringList patterns;
        for (const QString& extension : r.allowedFileExtensions) {
            patterns.append(u"*."_s + extension);
        }
        return QStringList {L10n::format(u"file_picker.files_filter"_s, patterns.join(u' '))};
    });
}

QString DialogRequest::alertStyle() const
{
    return read<AlertRequest, QString>(m_request, [](const auto& r) {
        switch (r.style) {
        case AlertStyle::informational:
            return u"informational"_s;
        case AlertStyle::warning:
            return u"warning"_s;
        case AlertStyle::critical:
            return u"critical"_s;
        }
        // Reached only by a value outside the enumerators.
        return u"warning"_s;
    });
}

QString DialogRequest::messageText() const
{
    return read<AlertRequest, QString>(m_request, [](const auto& r) { return r.messageText; });
}

QString DialogRequest::informativeText() const
{
    return read<AlertRequest, QString>(m_request, [](const auto& r) { return r.informativeText; });
}

QStringList DialogRequest::buttons() const
{
    return read<AlertRequest, QStringList>(m_request, [](const auto& r) { return r.buttons; });
}

// When the request names no button, the first one, index 0, is reported.
int DialogRequest::returnKeyButton() const
{
    return read<AlertRequest, int>(m_request, [](const auto& r) { return r.returnKeyButton.value_or(0); });
}

void DialogRequest::choose(const QUrl& url)
{
    // The first answer stands: later calls, and calls meant for the other kind of request, do
    // nothing.
    if (m_answered || kind() != u"openPanel"_s) {
        return;
    }
    // Only a local file or folder is an answer; anything else counts as no selection.
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) {
        // Stored before finish(), because listeners to the signal read the result.
        m_path = url.toLocalFile();
    }
    finish();
}

void DialogRequest::press(int index)
{
    if (m_answered || kind() != u"alert"_s) {
        return;
    }
    // An index outside the list still answers the request, but leaves no button recorded, which
    // reads like a cancel.
    if (index >= 0 && index < buttons().size()) {
        m_button = index;
    }
    finish();
}

void DialogRequest::cancel()
{
    if (!m_answered) {
        finish();
    }
}

void DialogRequest::finish()
{
    // Set before the signal goes out: advance() finds answered requests by this flag, and a
    // listener that calls cancel() again must not cause a second signal.
    m_answered = true;
    Q_EMIT answered();
}

QmlDialogService::QmlDialogService(QObject* parent)
    : QObject(parent)
{
}

QmlDialogService::~QmlDialogService()
{
    // Done while the queue and the requests still exist; those made by the run methods are
    // children of this service and are deleted after this body.
    cancelAll();
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

void QmlDialogService::setInstance(QmlDialogService* service)
{
    g_instance = service;
}

QmlDialogService* QmlDialogService::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/)
{
    // The registered service belongs to C++, so the engine is told not to delete it. Without one,
    // the engine gets a service of its own as its child, which is not entered in g_instance.
    if (g_instance != nullptr) {
        QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
        return g_instance;
    }
    return new QmlDialogService(engine);
}

DialogRequest* QmlDialogService::current() const
{
    return m_queue.empty() ? nullptr : m_queue.front().data();
}

void QmlDialogService::attachPresenter(QObject* presenter)
{
    m_presenter = presenter;
}

void QmlDialogService::detachPresenter(QObject* presenter)
{
    // Only the presenter now attached can detach; a late call from one already replaced leaves the
    // new one and its queue alone.
    if (m_presenter == presenter) {
        // Cleared before cancelling, so that a request made in response to a cancellation is
        // refused by enqueue() instead of waiting for a presenter that is gone.
        m_presenter.clear();
        cancelAll();
    }
}

DialogRequest* QmlDialogService::enqueue(DialogRequest* request)
{
    // Such a request never enters the queue, and its signal has already fired when this returns,
    // so callers must look at isAnswered() before waiting.
    if (m_presenter == nullptr) {
        log().error(u"[dialogs] no window shows dialogs; %1 answered as cancelled"_s.arg(request->kind()));
        request->cancel();
        return request;
    }
    connect(request, &DialogRequest::answered, this, &QmlDialogService::advance);
    m_queue.emplace_back(request);
    // Only a request that lands at the front changes what is current; later ones wait silently
    // until advance() reaches them.
    if (m_queue.size() == 1) {
        Q_EMIT currentChanged();
    }
    return request;
}

void QmlDialogService::advance()
{
    // Must be worked out before the erase, which removes the evidence. With A and B queued,
    // answering B removes it without a signal, while answering A makes B current and announces it.
    const bool frontAnswered = !m_queue.empty() && (m_queue.front() == nullptr || m_queue.front()->isAnswered());
    std::erase_if(m_queue, [](const QPointer<DialogRequest>& request) {
        return request == nullptr || request->isAnswered();
    });
    if (frontAnswered) {
        Q_EMIT currentChanged();
    }
}

void QmlDialogService::cancelAll()
{
    // Works on a copy, since each cancel() leads through the signal to advance(), which erases
    // from m_queue during the loop.
    const auto pending = m_queue;
    for (const auto& request : pending) {
        if (request != nullptr) {
            request->cancel();
        }
    }
}

QCoro::Task<std::optional<QString>> QmlDialogService::runOpenPanel(OpenPanelRequest request)
{
    QPointer<DialogRequest> pending = enqueue(new DialogRequest(std::move(request), this));
    // Waiting for a signal that has already been sent would never end, so an answered request
    // skips the wait.
    if (!pending->isAnswered()) {
        co_await qCoro(pending.data(), &DialogRequest::answered);
    }
    // The request may have been destroyed during the wait; the QPointer is then null and the
    // result is the same as for a cancel.
    std::optional<QString> path = pending != nullptr ? pending->chosenPath() : std::nullopt;
    if (pending != nullptr) {
        // Deferred, because the request may still be in the middle of emitting the signal that led
        // here.
        pending->deleteLater();
    }
    co_return path;
}

// Runs the same course as runOpenPanel, giving the index of the pressed button, or nothing after a
// cancel.
QCoro::Task<std::optional<int>> QmlDialogService::runAlert(AlertRequest request)
{
    QPointer<DialogRequest> pending = enqueue(new DialogRequest(std::move(request), this));
    if (!pending->isAnswered()) {
        co_await qCoro(pending.data(), &DialogRequest::answered);
    }
    std::optional<int> button = pending != nullptr ? pending->pressedButton() : std::nullopt;
    if (pending != nullptr) {
        pending->deleteLater();
    }
    co_return button;
}

} // namespace cvl::ui
