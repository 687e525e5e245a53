/*
 * Turns an RSS document into a list of releases and picks the one to offer. `parse` goes forward
 * through the XML once and hands each item to `readItem`, which leaves the shared reader at that
 * item's end; an unusable item is dropped, while a read error discards the whole feed.
 * `newestUpdate` then works on the finished list, with `UpdateVersion` deciding the order.
 */
#include "platform/linux/AppcastFeed.h"

#include "platform/linux/UpdateVersion.h"

#include <QXmlStreamReader>

namespace cvl {

using namespace Qt::StringLiterals;

const QString AppcastFeed::kNamespace = u"https://corvaluneapp.com/xml/update"_s;

AppcastError::AppcastError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace {

std::optional<AppcastItem> readItem(QXmlStreamReader& reader)
{
    AppcastItem item;
    QString link;
    // Ends at the item's closing tag, provided each branch consumes its element completely; an
    // element left half read would have its children taken for the item's own.
    while (reader.readNextStartElement()) {
        const bool ours = reader.namespaceUri() == AppcastFeed::kNamespace;
        const QStringView name = reader.name();
        if (ours && name == u"version") {
            // `readElementText` reports an error when it meets a child element, so markup inside
            // one of these texts makes `parse` refuse the feed.
            item.version = reader.readElementText().trimmed();
        } else if (ours && name == u"shortVersionString") {
            item.displayVersion = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && name == u"title") {
            item.title = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && name == u"link") {
            link = reader.readElementText().trimmed();
        } else {
            reader.skipCurrentElement();
        }
    }
    if (item.version.isEmpty()) {
        return std::nullopt;
    }
    // A missing link leaves an empty URL, which is invalid, so the item is dropped below.
    const QUrl page(link, QUrl::StrictMode);
    const QString scheme = page.scheme().toLower();
    // The page is opened in the browser: only web pages, never a file or another app's scheme.
    if (!page.isValid() || page.host().isEmpty() || (scheme != u"https" && scheme != u"http")) {
        return std::nullopt;
    }
    item.downloadPage = page;
    if (item.displayVersion.isEmpty()) {
        item.displayVersion = item.version;
    }
    return item;
}

} // namespace

AppcastFeed AppcastFeed::parse(const QByteArray& document)
{
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || reader.name() != u"rss") {
        throw AppcastError(reader.hasError() ? reader.errorString() : u"The update feed is not an RSS document."_s);
    }
    AppcastFeed feed;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel") {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() == u"item" && reader.namespaceUri().isEmpty()) {
                if (auto item = readItem(reader)) {
                    feed.items.append(std::move(*item));
                }
            } else {
                reader.skipCurrentElement();
            }
        }
    }
    // The loops stop in the same way at a closing tag and on an error. Checking the error first
    // keeps a feed cut short from being reported as one without a channel.
    if (reader.hasError()) {
        throw AppcastError(u"The update feed cannot be read: "_s + reader.errorString());
    }
    if (!sawChannel) {
        throw AppcastError(u"The update feed has no channel."_s);
    }
    return feed;
}

std::optional<AppcastItem> AppcastFeed::newestUpdate(const QString& currentVersion) const
{
    std::optional<AppcastItem> newest;
    for (const AppcastItem& item : items) {
        if (UpdateVersion::compare(item.version, currentVersion) <= 0) {
            continue;
        }
        // With 45 running and items 45, 47 and 46, the first is skipped, 47 is taken and 46 does
        // not replace it. Of two equal versions the earlier one in the feed stays.
        if (!newest || UpdateVersion::compare(item.version, newest->version) > 0) {
            newest = item;
        }
    }
    return newest;
}

} // namespace cvl
