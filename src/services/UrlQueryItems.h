#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// One query item: a name and, optionally, a value ("b" has none, "b=" has an empty one).
struct URLQueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const URLQueryItem&) const = default;
};

// The URL with `items` appended after its existing query items, in order; repeated names stay.
// An invalid URL comes back unchanged.
[[nodiscard]] QUrl appendingQueryItems(const QUrl& url, const QList<URLQueryItem>& items);
