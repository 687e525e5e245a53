#include "services/UrlQueryItems.h"

#include <QUrlQuery>

QUrl appendingQueryItems(const QUrl& url, const QList<URLQueryItem>& items)
{
    if (!url.isValid()) {
        return url;
    }
    QUrlQuery query(url);
    for (const URLQueryItem& item : items) {
        // A null value writes the name alone; an empty one writes "name=".
        query.addQueryItem(
            item.name, item.value ? (item.value->isNull() ? QStringLiteral("") : *item.value) : QString());
    }
    QUrl result = url;
    result.setQuery(query);
    return result.isValid() ? result : url;
}
