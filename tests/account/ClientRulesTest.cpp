// The sign-in client's pure rules: configuration, addresses, reply readers, error classification,
// display names and link types.
#include "AccountTestSupport.h"

#include "services/L10n.h"
#include "services/LocalizationManager.h"
#include "support/json/DecodingError.h"

using namespace Qt::Literals::StringLiterals;
using cvl::test::jsonOf;
using Case = AuthClientError::Case;

namespace {

struct Settings {
    QString apiBase = u"https://api.corvalune.test/api"_s;
    QString accountBase = u"https://account.corvalune.test"_s;
    QString environment;
    QString supabase = u"https://auth.corvalune.test"_s;
    QString anonKey = u"public-key"_s;
    QString returnURL;
};

std::variant<std::shared_ptr<AuthClient>, QString> build(const Settings& settings)
{
    cvl::UserDefaults defaults { QString() };
    const std::pair<const char*, QString> values[] = {
        { "CORVALUNE_API_BASE", settings.apiBase },
        { "CORVALUNE_ACCOUNT_BASE", settings.accountBase },
        { "CORVALUNE_ENV", settings.environment },
        { "CORVALUNE_SUPABASE_URL", settings.supabase },
        { "CORVALUNE_SUPABASE_ANON_KEY", settings.anonKey },
        { "CORVALUNE_AUTH_RETURN_URL", settings.returnURL },
    };
    for (const auto& [key, value] : values) {
        qunsetenv(key);
        defaults.setString(QString::fromLatin1(key), value);
    }
    try {
        return std::make_shared<AuthClient>(defaults);
    } catch (const AuthClientError& error) {
        EXPECT_EQ(error.kind(), Case::invalidConfiguration);
        return error.message();
    }
}

QString failureOf(const Settings& settings)
{
    const auto result = build(settings);
    return std::holds_alternative<QString>(result) ? std::get<QString>(result) : u"<built>"_s;
}

TEST(ClientConfiguration, MissingAndMalformedSettingsFailWithTheirMessage)
{
    struct Row {
        const char* name;
        std::function<void(Settings&)> change;
        QString message;
    };
    const Row rows[] = {
        { "everything missing",
            [](Settings& s) {
                s = { {}, {}, {}, {}, {}, {} };
            },
            u"Security config missing: CORVALUNE_API_BASE."_s },
        { "API base and key missing",
            [](Settings& s) {
                s.apiBase.clear();
                s.anonKey.clear();
            },
            u"Security config missing: CORVALUNE_API_BASE."_s },
        { "account base missing", [](Settings& s) { s.accountBase = u"  "_s; },
            u"Security config missing: CORVALUNE_ACCOUNT_BASE."_s },
        { "service missing", [](Settings& s) { s.supabase.clear(); },
            u"Security config missing: CORVALUNE_SUPABASE_URL."_s },
        { "key missing", [](Settings& s) { s.anonKey.clear(); },
            u"Security config missing: CORVALUNE_SUPABASE_ANON_KEY."_s },
        { "API base with a trailing slash", [](Settings& s) { s.apiBase = u"https://api.corvalune.test/api/"_s; },
            u"CORVALUNE_API_BASE must point to the /api path."_s },
        { "API base elsewhere", [](Settings& s) { s.apiBase = u"https://api.corvalune.test/v1"_s; },
            u"CORVALUNE_API_BASE must point to the /api path."_s },
        { "API base over ftp", [](Settings& s) { s.apiBase = u"ftp://api.corvalune.test/api"_s; },
            u"CORVALUNE_API_BASE must be an absolute http(s) URL."_s },
        { "API base without scheme", [](Settings& s) { s.apiBase = u"api.corvalune.test/api"_s; },
            u"CORVALUNE_API_BASE must be an absolute http(s) URL."_s },
        { "account base elsewhere", [](Settings& s) { s.accountBase = u"https://account.corvalune.test/x"_s; },
            u"CORVALUNE_ACCOUNT_BASE must point to the /api path."_s },
        { "account base without host", [](Settings& s) { s.accountBase = u"https:///api"_s; },
            u"CORVALUNE_ACCOUNT_BASE must be an absolute http(s) URL."_s },
        { "malformed service", [](Settings& s) { s.supabase = u"auth.corvalune.test"_s; },
            u"CORVALUNE_SUPABASE_URL must be an absolute http(s) URL."_s },
        { "service without host", [](Settings& s) { s.supabase = u"http://"_s; },
            u"CORVALUNE_SUPABASE_URL must be an absolute http(s) URL."_s },
        { "return address without scheme", [](Settings& s) { s.returnURL = u"auth/callback"_s; },
            u"CORVALUNE_AUTH_RETURN_URL must be an absolute URL."_s },
        { "web return address without host", [](Settings& s) { s.returnURL = u"https:///callback"_s; },
            u"CORVALUNE_AUTH_RETURN_URL must include a host."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Settings settings;
        row.change(settings);
        EXPECT_EQ(failureOf(settings), row.message);
    }
}

TEST(ClientConfiguration, AddressesAreNormalised)
{
    struct Row {
        QString apiBase;
        QString expected;
    };
    const Row rows[] = {
        { u"https://api.corvalune.test"_s, u"https://api.corvalune.test/api"_s },
        { u"https://api.corvalune.test/"_s, u"https://api.corvalune.test/api"_s },
        { u"http://127.0.0.1:8080//"_s, u"http://127.0.0.1:8080/api"_s },
        { u"https://api.corvalune.test/api?x=1#top"_s, u"https://api.corvalune.test/api"_s },
    };
    for (const Row& row : rows) {
        Settings settings;
        settings.apiBase = row.apiBase;
        settings.accountBase = row.apiBase;
        const auto client = std::get<std::shared_ptr<AuthClient>>(build(settings));
        EXPECT_EQ(client->apiBase().toString(), row.expected);
        EXPECT_EQ(client->accountBase().toString(), row.expected);
    }

    Settings settings;
    settings.environment = u"  Staging\n"_s;
    settings.supabase = u"https://auth.corvalune.test/base?keep=1"_s;
    auto client = std::get<std::shared_ptr<AuthClient>>(build(settings));
    EXPECT_EQ(client->appEnvironment(), u"staging"_s);
    EXPECT_EQ(client->supabaseURL().toString(), u"https://auth.corvalune.test/base?keep=1"_s);
    EXPECT_EQ(client->authReturnURL().toString(), u"corvalune://auth/callback"_s);
    EXPECT_EQ(client->supabaseAnonKey(), u"public-key"_s);
    EXPECT_FALSE(client->appVersion().isEmpty());

    settings.environment.clear();
    settings.returnURL = u"corvalune:done"_s;
    client = std::get<std::shared_ptr<AuthClient>>(build(settings));
    EXPECT_EQ(client->appEnvironment(), QString());
    EXPECT_EQ(client->authReturnURL().toString(), u"corvalune:done"_s);
}

TEST(ClientRequests, PathsAreAppendedOnePieceAtATime)
{
    EXPECT_EQ(AuthClient::makeURL(u"auth/v1/token"_s, QUrl(u"https://a.test"_s)).toString(),
        u"https://a.test/auth/v1/token"_s);
    EXPECT_EQ(
        AuthClient::makeURL(u"/profile/"_s, QUrl(u"https://a.test/api"_s)).toString(), u"https://a.test/api/profile"_s);
    EXPECT_EQ(AuthClient::makeURL(u"a b//c?d"_s, QUrl(u"https://a.test/base/"_s)).toString(QUrl::FullyEncoded),
        u"https://a.test/base/a%20b/c%3Fd"_s);
}

TEST(ClientReplies, BodiesAndTokens)
{
    EXPECT_EQ(AuthClient::jsonObject(QByteArray()), QJsonObject());
    EXPECT_THROW((void)AuthClient::jsonObject("<html>502</html>"), cvl::json::DecodingError);
    for (const QByteArray& body : { QByteArray("[1]"), QByteArray("\"text\""), QByteArray("42") }) {
        try {
            (void)AuthClient::jsonObject(body);
            ADD_FAILURE() << body.toStdString();
        } catch (const AuthClientError& error) {
            EXPECT_EQ(error, AuthClientError::invalidResponse(u"Corvalune received an unexpected JSON response."_s));
        }
    }

    struct Row {
        const char* reply;
        std::optional<QString> access;
        std::optional<QString> refresh;
    };
    const Row rows[] = {
        { R"({"access_token":"top","refresh_token":" r1 "})", u"top"_s, u"r1"_s },
        { R"({"session":{"access_token":"inner","refresh_token":"r2"},"access_token":"top","refresh_token":"r1"})",
            u"inner"_s, u"r2"_s },
        // The session's blank refresh token decides; the reply's own is not consulted.
        { R"({"session":{"refresh_token":"  "},"refresh_token":"r1"})", std::nullopt, std::nullopt },
        { R"({"session":{"access_token":"","refresh_token":""},"access_token":" keep ","refresh_token":"r1"})",
            u" keep "_s, u"r1"_s },
        { R"({"session":"none","access_token":5,"refresh_token":7})", std::nullopt, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(AuthClient::accessToken(jsonOf(row.reply)), row.access);
        EXPECT_EQ(AuthClient::refreshToken(jsonOf(row.reply)), row.refresh);
    }
    EXPECT_EQ(AuthClient::tokensFromVerifyReply(jsonOf(R"({"session":{"access_token":"a"}})")),
        (AuthClient::Tokens { u"a"_s, std::nullopt }));
    EXPECT_THROW((void)AuthClient::tokensFromVerifyReply(jsonOf(R"({"refresh_token":"r"})")), AuthClientError);
}

TEST(ClientErrors, ErrorRepliesAreClassifiedByPhraseAndCode)
{
    const QString fallback = u"Fallback text"_s;
    struct Row {
        const char* reply;
        AuthClientError expected;
    };
    const Row rows[] = {
        { R"({"msg":"User already registered"})", AuthClientError(Case::existingAccount) },
        { R"({"error":"invalid_grant","error_description":"Invalid LOGIN credentials"})",
            AuthClientError(Case::wrongPassword) },
        { R"({"message":"Invalid credentials given"})", AuthClientError(Case::wrongPassword) },
        { R"({"msg":"wrong password"})", AuthClientError(Case::wrongPassword) },
        { R"({"msg":" Incorrect email or password "})", AuthClientError(Case::wrongPassword) },
        { R"({"msg":"Email rate limit exceeded"})", AuthClientError(Case::emailDeliveryUnavailable) },
        { R"({"error":"over_email_send_rate_limit"})", AuthClientError(Case::emailDeliveryUnavailable) },
        { R"({"code":429,"error_code":"OVER_EMAIL_SEND_RATE_LIMIT","msg":"Slow down"})",
            AuthClientError(Case::emailDeliveryUnavailable) },
        { R"({"msg":"Email not confirmed"})", AuthClientError(Case::signupNotReady) },
        { R"({"msg":"Please confirm your email first"})", AuthClientError(Case::signupNotReady) },
        { R"({"error_code":"otp_expired","msg":"Email link is invalid or has expired"})",
            AuthClientError(Case::linkExpired) },
        { R"({"error":"access_denied","error_description":"Email link is invalid or has expired"})",
            AuthClientError(Case::linkExpired) },
        // The codes a user can meet read in our words, in either shape, whatever the service says.
        { R"({"code":400,"error_code":"refresh_token_already_used","msg":"Invalid Refresh Token: Already Used"})",
            AuthClientError(Case::sessionEnded) },
        { R"({"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})",
            AuthClientError(Case::sessionEnded) },
        { R"({"error_code":"session_not_found","msg":"Session from session_id claim in JWT does not exist"})",
            AuthClientError(Case::sessionEnded) },
        { R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})", AuthClientError(Case::signupNotReady) },
        { R"({"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})",
            AuthClientError(Case::requestRateLimited) },
        { R"({"error_code":"over_email_send_rate_limit",)"
          R"("msg":"For security purposes, you can only request this once every 60 seconds"})",
            AuthClientError(Case::emailDeliveryUnavailable) },
        { R"({"error_code":"email_address_not_authorized","msg":"Email address \"a@b.c\" cannot be used"})",
            AuthClientError(Case::emailNotAllowed) },
        { R"({"error":"weak_password","error_description":"Password should be at least 6 characters."})",
            AuthClientError(Case::weakPassword) },
        { R"({"error_code":"same_password","msg":"New password should be different"})",
            AuthClientError(Case::samePassword) },
        { R"({"error_code":"user_already_exists","msg":"A user with this email address has already been registered"})",
            AuthClientError(Case::existingAccount) },
        { R"({"error_code":"signup_disabled","msg":"Signups not allowed for this instance"})",
            AuthClientError(Case::signupDisabled) },
        // An unknown code: the first text among the four keys is only the detail of our own text.
        { R"({"error_description":" Keep My Case ","msg":"User already registered"})",
            AuthClientError::supabase(L10n::format(u"auth.error.service_refused"_s, u"Keep My Case"_s)) },
        { R"({"error":5,"msg":"Service says no"})",
            AuthClientError::supabase(L10n::format(u"auth.error.service_refused"_s, u"Service says no"_s)) },
        { R"({"message":""})", AuthClientError::supabase(fallback) },
        { R"({"code":500})", AuthClientError::supabase(fallback) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(AuthClient::authErrorMessage(jsonOf(row.reply), fallback), row.expected);
    }
}

TEST(ClientErrors, PasswordSignInOnlyTellsAWrongPasswordApart)
{
    struct Row {
        const char* reply;
        AuthClientError expected;
    };
    const Row rows[] = {
        { R"({"error":"invalid_grant","error_description":"Invalid login credentials"})",
            AuthClientError(Case::wrongPassword) },
        { R"({"code":400,"error_code":"invalid_credentials","msg":"Something else"})",
            AuthClientError(Case::wrongPassword) },
        { R"({"code":400,"error_code":"email_not_confirmed","msg":"Email not confirmed"})",
            AuthClientError(Case::signupNotReady) },
        { R"({"error":"invalid_grant","error_description":"Email not confirmed"})",
            AuthClientError(Case::signupNotReady) },
        { R"({"msg":"User already registered"})",
            AuthClientError::supabase(L10n::format(u"auth.error.service_refused"_s, u"User already registered"_s)) },
        { R"({"code":429,"error_code":"over_request_rate_limit","msg":"Request rate limit reached"})",
            AuthClientError(Case::requestRateLimited) },
        { R"({"message":"Invalid credentials"})", AuthClientError(Case::wrongPassword) },
        // A reply without the service's words is never taken for a wrong password.
        { R"({})", AuthClientError(Case::serviceUnavailable) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        EXPECT_EQ(AuthClient::passwordSignInError(jsonOf(row.reply)), row.expected);
    }
}

TEST(ClientErrors, DescriptionsAreTheMessageOrTheLocalisedText)
{
    EXPECT_EQ(AuthClientError::backend(u"Plain words"_s).errorDescription(), u"Plain words"_s);
    EXPECT_EQ(AuthClientError(Case::wrongPassword, u"ignored"_s).message(), QString());
    const std::pair<Case, QString> worded[] = {
        { Case::invalidEmail, u"Enter a valid e-mail address."_s },
        { Case::invalidFullName, u"Enter your full name."_s },
        { Case::missingPassword, u"Enter your password."_s },
        { Case::wrongPassword, u"The e-mail address or password is not right. Check them and try again."_s },
        { Case::existingAccount,
            u"There is already an account for this e-mail address. Sign in instead, or reset your password."_s },
        { Case::signupNotReady,
            u"Your account is almost ready. Open the confirmation link we sent to your e-mail, then sign in."_s },
        { Case::emailDeliveryUnavailable,
            u"Corvalune cannot send e-mail right now because too many were sent. Wait a few minutes and try again."_s },
        { Case::passwordResetSessionMissing,
            u"Open the password reset link from your e-mail again, then choose a new password."_s },
        { Case::callbackBindFailed,
            u"Corvalune cannot receive the answer from your browser. Make sure Corvalune is set up to open corvalune links, then try again."_s },
        { Case::callbackTimeout, u"The sign-in in your browser took too long. Try again."_s },
    };
    for (const auto& [kind, words] : worded) {
        EXPECT_EQ(AuthClientError(kind).errorDescription(), words);
    }
}

TEST(ClientErrors, TheServicesCodesReadInOurWordsInBothLanguages)
{
    const Case ours[] = { Case::serviceUnavailable, Case::linkExpired, Case::sessionEnded, Case::requestRateLimited,
        Case::emailNotAllowed, Case::weakPassword, Case::samePassword, Case::signupDisabled };
    QHash<QString, QString> english;
    for (const QString language : { u"en"_s, u"es"_s }) {
        LocalizationManager::shared().setSelectedLanguageRawValue(language);
        LocalizationManager::shared().applyLanguage();
        for (const Case kind : ours) {
            SCOPED_TRACE((language + u' ' + QString::fromUtf8(AuthClientError::caseName(kind))).toStdString());
            const QString text = AuthClientError(kind).errorDescription();
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(u"auth."_s)) << text.toStdString();
            if (language == u"en"_s) {
                english.insert(QString::fromUtf8(AuthClientError::caseName(kind)), text);
            } else {
                EXPECT_NE(text, english.value(QString::fromUtf8(AuthClientError::caseName(kind))));
            }
        }
    }
    EXPECT_EQ(AuthClientError(Case::serviceUnavailable).errorDescription(),
        u"El servicio de inicio de sesión no responde en este momento. Vuelve a intentarlo en unos minutos."_s);
    LocalizationManager::shared().setSelectedLanguageRawValue(u"en"_s);
    LocalizationManager::shared().applyLanguage();
    EXPECT_EQ(AuthClientError(Case::serviceUnavailable).errorDescription(),
        u"The sign-in service is not answering right now. Try again in a few minutes."_s);
}

TEST(ClientRules, ExistingAccountLinkTypesAndDisplayNames)
{
    const QString email = u"me@corvalune.test"_s;
    EXPECT_TRUE(AuthClient::indicatesExistingAccount(jsonOf(R"({"identities":[]})"), email));
    EXPECT_TRUE(AuthClient::indicatesExistingAccount(jsonOf(R"({"email":" Other@Corvalune.test "})"), email));
    EXPECT_FALSE(AuthClient::indicatesExistingAccount(
        jsonOf(R"({"identities":[{"provider":"email"}],"email":"ME@corvalune.test"})"), email));
    EXPECT_FALSE(AuthClient::indicatesExistingAccount(jsonOf(R"({"identities":"none","email":""})"), email));

    const std::pair<std::optional<QString>, QString> types[] = {
        { std::nullopt, u"email"_s },
        { u""_s, u"email"_s },
        { u"  Recovery\n"_s, u"recovery"_s },
        { u"SIGNUP"_s, u"signup"_s },
        { u"magiclink"_s, u"magiclink"_s },
        { u" Invite "_s, u"invite"_s },
    };
    for (const auto& [given, expected] : types) {
        EXPECT_EQ(AuthClient::normalizedLinkType(given), expected);
    }

    const std::pair<QString, std::optional<QString>> names[] = {
        { u"mary.jane_watson-parker@corvalune.test"_s, u"Mary Jane Watson Parker"_s },
        { u"@leading@x.test"_s, u"Leading"_s },
        { u"élodie.ßtraße@x.test"_s, u"Élodie SStraße"_s },
        { u"._-@x.test"_s, std::nullopt },
        { u"@@"_s, std::nullopt },
        { u"plain"_s, u"Plain"_s },
    };
    for (const auto& [given, expected] : names) {
        EXPECT_EQ(AuthClient::displayNameFromEmail(given), expected) << given.toStdString();
    }
}

TEST(ClientRules, CurrentUserFromJson)
{
    using User = AuthClient::CurrentUser;
    struct Row {
        const char* reply;
        std::variant<User, QString> expected; // the user, or the invalidResponse message
    };
    const Row rows[] = {
        { R"({"id":" u1 ","email":" Me@X.test ","user_metadata":{"full_name":" Full ","name":"Name"}})",
            User { u" u1 "_s, u"me@x.test"_s, u"Full"_s, {} } },
        // A blank full name ends the search: "name" is not consulted.
        { R"({"id":"u1","email":"me@x.test","user_metadata":{"full_name":"  ","name":"Name"}})",
            User { u"u1"_s, u"me@x.test"_s, std::nullopt, {} } },
        { R"({"id":"u1","email":"me@x.test","user_metadata":{"full_name":7,"display_name":"Shown"}})",
            User { u"u1"_s, u"me@x.test"_s, u"Shown"_s, {} } },
        { R"({"id":"u1","email":"me@x.test","identities":[{"provider":"Google"},{"provider":" "},"x"],
              "app_metadata":{"providers":["google","email"," Apple "]}})",
            User { u"u1"_s, u"me@x.test"_s, std::nullopt, { u"apple"_s, u"email"_s, u"google"_s } } },
        { R"({"email":"me@x.test"})", u"Supabase did not return a user ID."_s },
        { R"({"id":"","email":"me@x.test"})", u"Supabase did not return a user ID."_s },
        { R"({"id":"u1","email":"  "})", u"Supabase did not return the signed-in email."_s },
        { R"({"id":"u1","email":null})", u"Supabase did not return the signed-in email."_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        if (const auto* user = std::get_if<User>(&row.expected)) {
            EXPECT_EQ(AuthClient::currentUser(jsonOf(row.reply)), *user);
        } else {
            try {
                (void)AuthClient::currentUser(jsonOf(row.reply));
                ADD_FAILURE() << "accepted";
            } catch (const AuthClientError& error) {
                EXPECT_EQ(error, AuthClientError::invalidResponse(std::get<QString>(row.expected)));
            }
        }
    }
}

TEST(ClientRules, ProfilesFromJson)
{
    EXPECT_EQ(AuthClient::accountProfile(jsonOf(R"({"id":" u1 ","email":" Me@X.test ","full_name":"  Me  "})")),
        (AuthClient::AccountProfile { u" u1 "_s, u"me@x.test"_s, u"Me"_s }));
    EXPECT_EQ(AuthClient::accountProfile(jsonOf(R"({"id":"u1","email":"","display_name":"Shown"})")),
        (AuthClient::AccountProfile { u"u1"_s, std::nullopt, u"Shown"_s }));
    // A blank full name is no name; the display name is not consulted then.
    EXPECT_EQ(AuthClient::accountProfile(jsonOf(R"({"id":"u1","full_name":" ","display_name":"Shown"})")),
        (AuthClient::AccountProfile { u"u1"_s, std::nullopt, std::nullopt }));
    EXPECT_EQ(AuthClient::accountProfile(jsonOf(R"({"id":"","full_name":"Me"})")), std::nullopt);
    EXPECT_EQ(AuthClient::accountProfile(jsonOf(R"({"id":7})")), std::nullopt);
}

} // namespace
