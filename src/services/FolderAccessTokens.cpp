/*
 * Asks the platform's issuer for tokens and files them by path in a map. The issuing step is
 * static and uses no member, which lets issueAndRecordToken run it on the global thread pool and
 * touch the map only after the await.
 */
#include "services/FolderAccessTokens.h"

#include "platform/linux/FolderAccessTokenIssuer.h"
#include "services/PathLogLabel.h"
#include "support/async/RunDetached.h"
#include "support/log/Logger.h"

#include <QPointer>
#include <QThreadPool>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& tokenLog()
{
    static const cvl::Logger log(u"FolderAccessTokens"_s);
    return log;
}

} // namespace

QString FolderAccessTokens::logWord(Access access)
{
    return access == Access::readWrite ? u"read-write"_s : u"read"_s;
}

QString FolderAccessTokens::issuerAccess(Access access)
{
    return access == Access::readWrite ? cvl::FolderAccessTokenIssuer::readWriteAccess()
                                       : cvl::FolderAccessTokenIssuer::readAccess();
}

FolderAccessTokens::FolderAccessTokens(QObject* parent)
    : QObject(parent)
{
}

// A refusal is logged with the issuer's own access text as well as the log word, and comes back as
// an empty optional.
std::optional<QString> FolderAccessTokens::issueToken(const QString& path, Access access)
{
    const QString type = issuerAccess(access);
    std::optional<QString> token = cvl::FolderAccessTokenIssuer::issueFile(type, path);
    if (!token) {
        tokenLog()
            .error(u"[folder-token] issue FAILED"_s)
            .field(u"type"_s, type)
            .field(u"access"_s, logWord(access))
            .field(u"path_label"_s, logPathLabel(path));
        return std::nullopt;
    }
    tokenLog()
        .info(u"[folder-token] issued token"_s)
        .field(u"access"_s, logWord(access))
        .field(u"path_label"_s, logPathLabel(path))
        .field(u"tokenLen"_s, token->size());
    return token;
}

QCoro::Task<std::optional<QString>> FolderAccessTokens::issueAndRecordToken(QString path, Access access)
{
    // The record may be destroyed while the pool is still working. The callable therefore captures
    // copies and not `this`, and `path` is taken by value so that it outlives the suspension.
    QPointer<FolderAccessTokens> self(this);
    // A named callable: g++ 12 destroys a lambda temporary inside a co_await expression twice.
    auto issue = [path, access] { return issueToken(path, access); };
    std::optional<QString> token = co_await cvl::runDetached(QThreadPool::globalInstance(), std::move(issue));
    // If the record is gone the token is still returned to the caller; it is just not filed.
    if (token && self) {
        self->recordToken(path, *token);
    }
    co_return token;
}

void FolderAccessTokens::recordToken(const QString& path, const QString& token)
{
    m_issuedTokens.insert(path, token);
}

void FolderAccessTokens::clearIssuedTokens()
{
    // Read before clearing, since the size is zero afterwards; clearing an empty record logs
    // nothing.
    const qsizetype count = m_issuedTokens.size();
    m_issuedTokens.clear();
    if (count > 0) {
        tokenLog().info(u"[folder-token] cleared %1 issued token(s)"_s.arg(count));
    }
}
