// The sign-in service's reply bodies as the client reads them: whatever the body, the only errors
// that leave a reader are decoding errors (a body that is not JSON, or a reply that lacks what the
// reader needs), and what is read holds what its reader promises.

#include "account/AuthClient.h"
#include "account/AuthClientError.h"
#include "support/json/DecodingError.h"

#include <QJsonObject>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    readOrDecodingError([&body] { readReply(AuthClient::jsonObject(body)); });
    return 0;
}
