#include "state/AuthCallbackLink.h"

#include "support/text/Trim.h"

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
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        const auto category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format
            || category == QChar::Separator_Line || category == QChar::Separator_Paragraph;
        cleaned.append(control ? u' ' : c);
    }
    cleaned = cvl::text::trimmed(cleaned);
    if (cleaned.size() > maxNoticeLength) {
        qsizetype cut = maxNoticeLength - 1;
        // Never split a surrogate pair.
        if (cleaned.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        cleaned = cvl::text::trimmed(QStringView(cleaned).left(cut)) + u'…';
    }
    return cleaned;
}
