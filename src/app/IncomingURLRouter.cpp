#include "app/IncomingURLRouter.h"

IncomingURLRouter& IncomingURLRouter::shared()
{
    static IncomingURLRouter* const instance = new IncomingURLRouter;
    return *instance;
}

void IncomingURLRouter::route(const QUrl& url)
{
    if (handler) {
        handler(url);
    } else {
        pendingURLs.append(url);
    }
}
