#pragma once

// The update feed ("appcast"): an RSS 2.0 document whose items each describe one release.
//
//   <rss version="2.0" xmlns:corvalune="https://corvaluneapp.com/xml/update">
//     <channel>
//       <item>
//         <title>Corvalune 2.1</title>
//         <link>https://corvaluneapp.com/download</link>        the release's download page
//         <corvalune:version>45</corvalune:version>            its build number (compared)
//         <corvalune:shortVersionString>2.1</corvalune:shortVersionString>   shown to people
//       </item>
//     </channel>
//   </rss>
//
// The feed is signed as a whole (FeedSignature); items without a build number or without an
// http(s) download page are left out.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace cvl {

struct AppcastItem {
    QString title;
    QString version; // build number
    QString displayVersion; // the short version; the build number when the feed gives none
    QUrl downloadPage;

    bool operator==(const AppcastItem&) const = default;
};

class AppcastError : public std::runtime_error {
public:
    explicit AppcastError(const QString& message);
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

class AppcastFeed {
public:
    static const QString kNamespace; // "https://corvaluneapp.com/xml/update"

    QList<AppcastItem> items;

    // Throws AppcastError when the document is not an RSS feed with a channel.
    [[nodiscard]] static AppcastFeed parse(const QByteArray& document);

    // The newest item whose build number is newer than `currentVersion`; none when there is none.
    [[nodiscard]] std::optional<AppcastItem> newestUpdate(const QString& currentVersion) const;
};

} // namespace cvl
