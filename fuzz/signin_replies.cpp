// The sign-in service's replies as the client reads them. Whatever the body, the only errors that
// leave a reader are decoding errors (a body that is not JSON, or a reply that lacks what the
// reader needs), and what is read holds what its reader promises. With its HTTP status (the first
// two bytes), a reply is classified as the operations classify it: a reply below 400 is no failure
// (password sign-in: only 200 is success); a 5xx, a body that is not a JSON object, or one without
// the service's error words or code is an outage (`serviceUnavailable`), never a refusal such as
// a wrong password; a refusal comes only from a JSON error of status 400 to 499.

#include "FuzzSupport.h"
#include "account/AuthClient.h"
#include "account/AuthClientCore.h"
#include "account/AuthClientError.h"
#include "support/json/DecodingError.h"

#include <QJsonObject>

#include <cstdint>

using cvl::fuzz::check;

namespace {

template <typename Read>
void readOrDecodingError(Read read)
{
    try {
        read();
    } catch (const cvl::json::DecodingError&) {
    } catch (const AuthClientError& error) {
        check(error.kind() == AuthClientError::Case::invalidResponse);
        check(!error.errorDescription().isEmpty());
    }
}

void readReply(const QJsonObject& reply)
{
    if (const auto token = AuthClient::accessToken(reply)) {
        check(!token->isEmpty());
    }
    (void)AuthClient::refreshToken(reply);
    check(!AuthClient::authErrorMessage(reply, QStringLiteral("fallback")).errorDescription().isEmpty());
    check(!AuthClient::passwordSignInError(reply).errorDescription().isEmpty());
    (void)AuthClient::indicatesExistingAccount(reply, QStringLiteral("ana@corvalune.test"));
    readOrDecodingError([&reply] {
        const AuthClient::Tokens tokens = AuthClient::tokensFromVerifyReply(reply);
        check(!tokens.accessToken.isEmpty());
    });
    readOrDecodingError([&reply] {
        const AuthClient::CurrentUser user = AuthClient::currentUser(reply);
        check(!user.id.isEmpty() && !user.email.isEmpty());
        check(user.email == AuthClient::normalizedEmail(user.email));
    });
    if (const auto profile = AuthClient::accountProfile(reply)) {
        (void)AuthClient::displayNameFromEmail(profile->email.value_or(QString()));
    }
}

// Whether the body is the service's own JSON error: an object holding one of its error texts or
// an error code.
bool isJsonError(const QByteArray& body)
{
    QJsonObject object;
    try {
        object = AuthClient::jsonObject(body);
    } catch (...) {
        return false;
    }
    for (const char* key : { "error_code", "error_description", "error", "msg", "message" }) {
        if (object.value(QLatin1String(key)).isString()) {
            return true;
        }
    }
    return false;
}

void checkClassification(int status, const QByteArray& body)
{
    using Case = AuthClientError::Case;
    cvl::account::AuthHttpReply reply;
    reply.isHttp = true;
    reply.status = status;
    reply.body = body;
    const bool refusal = status >= 400 && status < 500 && isJsonError(body);

    std::optional<AuthClientError> signIn;
    std::optional<AuthClientError> other;
    try {
        signIn = cvl::account::passwordSignInFailure(reply);
        other = cvl::account::requestFailure(reply, QStringLiteral("fallback"));
    } catch (...) {
        check(false); // classifying a failed reply never fails itself
    }
    check(!other || status >= 400);
    check(other.has_value() == (status >= 400));
    check(signIn.has_value() == (status != 200));
    for (const auto& failure : { signIn, other }) {
        if (!failure) {
            continue;
        }
        if (status >= 400 && !refusal) {
            check(failure->kind() == Case::serviceUnavailable);
        }
        if (failure->kind() == Case::wrongPassword || failure->kind() == Case::existingAccount
            || failure->kind() == Case::signupNotReady || failure->kind() == Case::linkExpired) {
            check(status < 500 && isJsonError(body));
        }
        check(!failure->errorDescription().isEmpty() || failure->kind() == Case::supabase);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return 0;
    }
    // Statuses from 100 to 599, most of them the ones a service answers with.
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    const QByteArray body(reinterpret_cast<const char*>(data) + 2, qsizetype(size - 2));
    readOrDecodingError([&body] { readReply(AuthClient::jsonObject(body)); });
    checkClassification(status, body);
    return 0;
}
