#include "app/IncomingURLRouter.h"

void IncomingURLRouter::route(const QUrl& url)
{
    if (handler) {
        handler(url);
    } else {
        pendingURLs.append(url);
    }
}
