/*
 * Gives account errors their stored text and the account service its default way of carrying a
 * session on: compare, then save.
 */
#include "state/AccountService.h"

// m_what reads m_description because the parameter has been moved from; this needs m_description
// declared first.
AccountError::AccountError(QString domain, qint64 code, QString localizedDescription)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(localizedDescription))
    , m_what(m_description.toStdString())
{
}

AccountError::AccountError(QString localizedDescription)
    : AccountError(QString(), 0, std::move(localizedDescription))
{
}

AccountClient::~AccountClient() = default;

AccountService::~AccountService() = default;

bool AccountService::replaceStoredSession(const StoredAuthSession& replaced, const StoredAuthSession& session)
{
    if (loadStoredSession() != replaced) {
        return false;
    }
    saveStoredSession(session);
    return true;
}
