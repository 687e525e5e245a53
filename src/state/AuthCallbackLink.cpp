/*
 * Turns a callback URL into one map of decoded parameters, empty for an invalid URL, and shortens
 * its text for notices.
 */
#include "state/AuthCallbackLink.h"

#include "support/text/PlainNotice.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {

void readItems(const QUrlQuery& query, QMap<QString, QString>& into)
{
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        into.insert(name, value);
    }
}

} // namespace

QMap<QString, QString> AuthCallbackLink::callbackParameters(const QUrl& url)
{
    QMap<QString, QString> parameters;
    if (!url.isValid()) {
        return parameters;
    }
    readItems(QUrlQuery(url), parameters);
    // Stays encoded until QUrlQuery has split it: in "#a=x%26y" the escaped ampersand belongs to
    // the value of "a" and does not start a new item.
    QString fragment = url.fragment(QUrl::FullyEncoded);
    if (fragment.startsWith(u'?')) {
        fragment.remove(0, 1);
    }
    if (!fragment.isEmpty()) {
        readItems(QUrlQuery(fragment), parameters);
    }
    return parameters;
}

QString AuthCallbackLink::plainNotice(const QString& text)
{
    return cvl::text::plainNotice(text, maxNoticeLength);
}
