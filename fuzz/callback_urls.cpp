// Links that reach the app from outside (a sign-in e-mail's link, the browser's return from Google
// sign-in): a notice taken from a link is bounded and holds no control characters, and the log
// line written about a link names no parameter value: it stays the same whatever the values.

#include "FuzzSupport.h"
#include "account/AuthClient.h"
#include "account/AuthClientError.h"
#include "state/AuthCallbackLink.h"
#include "state/AccountSession.h"

#include <cstdint>
#include <type_traits>

using cvl::fuzz::check;

namespace {

void checkNotice(const QString& notice)
{
    check(notice.size() <= AuthCallbackLink::maxNoticeLength);
    for (const QChar c : notice) {
        const auto category = c.category();
        check(category != QChar::Other_Control && category != QChar::Other_Format
            && category != QChar::Separator_Line && category != QChar::Separator_Paragraph);
    }
}

// Whether a '%' of the value lacks the two hex digits of an escape.
template <typename Text>
bool holdsLonePercent(const Text& value)
{
    const auto code = [&](qsizetype i) -> char16_t {
        if constexpr (std::is_same_v<Text, QString>) {
            return value[i].unicode();
        } else {
            return static_cast<unsigned char>(value[i]);
        }
    };
    const auto hex = [&](qsizetype i) {
        if (i >= value.size()) {
            return false;
        }
        const char16_t u = code(i);
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    };
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (code(i) == u'%' && !(hex(i + 1) && hex(i + 2))) {
            return true;
        }
    }
    return false;
}

// The same link text with every query value replaced by "x", before it is read as a link: the
// names go through the same reading as in the link itself. (Rewriting the parsed link would
// re-encode some names, a character of a private-use plane for one, and change them.)
template <typename Text>
Text withoutValues(const Text& text)
{
    const auto c = [](char ascii) {
        if constexpr (std::is_same_v<Text, QString>) {
            return QChar(QLatin1Char(ascii));
        } else {
            return ascii;
        }
    };
    const qsizetype fragment = text.indexOf(c('#'));
    const qsizetype query = text.indexOf(c('?'));
    if (query < 0 || (fragment >= 0 && fragment < query)) {
        return text;
    }
    const qsizetype end = fragment < 0 ? text.size() : fragment;
    Text out = text.left(query + 1);
    qsizetype at = query + 1;
    while (at <= end) {
        qsizetype next = text.indexOf(c('&'), at);
        if (next < 0 || next > end) {
            next = end;
        }
        const Text item = text.mid(at, next - at);
        const qsizetype equals = item.indexOf(c('='));
        if (equals < 0) {
            out += item;
        } else {
            // One '%' without two hex digits after it makes the tolerant reading re-encode every
            // '%' of the link, names included: the stand-in value keeps such a percent if the
            // value had one, so the names read the same.
            out += item.left(equals + 1) + (holdsLonePercent(item.mid(equals + 1)) ? c('%') : c('x'));
        }
        if (next < end) {
            out += c('&');
        }
        at = next + 1;
    }
    out += text.mid(end);
    return out;
}

void checkLink(const QUrl& url, const QUrl& stripped)
{
    if (const auto link = AccountSession::parseAuthCallback(url); link && link->errorMessage) {
        checkNotice(*link->errorMessage);
    }
    try {
        (void)AuthClient::validateCallback(url, QStringLiteral("S"));
    } catch (const AuthClientError& error) {
        checkNotice(error.errorDescription());
    }
    check(AuthClient::logDescription(url) == AuthClient::logDescription(stripped));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString strippedText = withoutValues(text);
    checkLink(QUrl(text, QUrl::TolerantMode), QUrl(strippedText, QUrl::TolerantMode));
    checkLink(QUrl(text, QUrl::StrictMode), QUrl(strippedText, QUrl::StrictMode));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkLink(QUrl::fromEncoded(bytes), QUrl::fromEncoded(withoutValues(bytes)));
    return 0;
}
