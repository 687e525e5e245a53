#pragma once

// Holds the receiver of incoming URLs (links the desktop opens with the app) and keeps the URLs
// that arrive before the receiver is installed, in arrival order. main() owns the process's one
// router and hands it to the composition root, which installs the receiver once and then hands
// over the queue.
//
// Main thread only.

#include <QList>
#include <QUrl>

#include <functional>

class IncomingURLRouter {
public:
    using Handler = std::function<void(const QUrl&)>;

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
