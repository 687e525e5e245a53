// Links that reach the app from outside (a sign-in e-mail's link, the browser's return from Google
// sign-in): a notice taken from a link is bounded and holds no control characters, and the log
// line written about a link names no parameter value: it stays the same whatever the values.

#include "account/AuthClient.h"
#include "account/AuthClientError.h"
#include "state/AuthCallbackLink.h"
#include "state/CorvaluneAppState.h"

#include <QUrlQuery>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The line of a failed check goes to the report, which names the rule that broke.
void check(bool condition, int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed: %s:%d\n", __FILE__, line);
        std::abort();
    }
}

void checkNotice(const QString& notice)
{
    check(notice.size() <= AuthCallbackLink::maxNoticeLength);
    for (const QChar c : notice) {
        const auto category = c.category();
        check(category != QChar::Other_Control && category != QChar::Other_Format
            && category != QChar::Separator_Line && category != QChar::Separator_Paragraph);
    }
}

// The same link with every query value replaced.
QUrl withoutValues(const QUrl& url)
{
    if (!url.hasQuery()) {
        return url;
    }
    QUrlQuery query(url);
    QList<std::pair<QString, QString>> items;
    for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
        items.append({ item.first, QStringLiteral("x") });
    }
    query.setQueryItems(items);
    QUrl stripped = url;
    stripped.setQuery(query);
    return stripped;
}

void checkLink(const QUrl& url)
{
    if (const auto link = CorvaluneAppState::parseAuthCallback(url); link && link->errorMessage) {
        checkNotice(*link->errorMessage);
    }
    try {
        (void)AuthClient::validateCallback(url, QStringLiteral("S"));
    } catch (const AuthClientError& error) {
        checkNotice(error.errorDescription());
    }
    check(AuthClient::logDescription(url) == AuthClient::logDescription(withoutValues(url)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    checkLink(QUrl(text, QUrl::TolerantMode));
    checkLink(QUrl(text, QUrl::StrictMode));
    checkLink(QUrl::fromEncoded(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    return 0;
}
