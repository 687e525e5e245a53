#pragma once

// Holds the receiver of incoming URLs (links the desktop opens with the app) and keeps the URLs
// that arrive before the receiver is installed, in arrival order. The composition root installs
// the receiver once and then hands over the queue; under the test harness no receiver is
// installed and URLs stay queued.
//
// Main thread only.

#include <QList>
#include <QUrl>

#include <functional>

class IncomingURLRouter {
public:
    using Handler = std::function<void(const QUrl&)>;

    // The process-wide router, made on first use and never released.
    [[nodiscard]] static IncomingURLRouter& shared();

    IncomingURLRouter() = default;
    IncomingURLRouter(const IncomingURLRouter&) = delete;
    IncomingURLRouter& operator=(const IncomingURLRouter&) = delete;

    // The receiver; empty until installed.
    Handler handler;
    // URLs that arrived while there was no receiver, oldest first.
    QList<QUrl> pendingURLs;

    // Hands the URL to the receiver, or queues it.
    void route(const QUrl& url);
};
