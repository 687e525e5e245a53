#pragma once

#include <QMap>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// Issues the folder-access tokens with which the engine helper opens the user's folders (read
// for stems and templates, read-write for the output folder), and keeps a record of the tokens
// issued for one piece of work, which the work's owner clears when it ends.
//
// A token is an opaque text that travels unchanged in an engine request. It is never parsed,
// written to disk or logged; log lines carry its length and the path's label only.
//
// A record lives on the main thread and is made fresh for each piece of work. The record is only
// a record: consumers take a token from the call that issued it, and clearing revokes nothing.
class FolderAccessTokens : public QObject {
    Q_OBJECT

public:
    enum class Access { read, readWrite };

    // "read", "read-write": the word in log lines.
    [[nodiscard]] static QString logWord(Access access);
    // "read", "read-write".
    [[nodiscard]] static QString issuerAccess(Access access);

    explicit FolderAccessTokens(QObject* parent = nullptr);

    // A token for the path (passed on exactly as given, even when empty), or nothing when the
    // platform refuses. Touches no object's record. Any thread.
    [[nodiscard]] static std::optional<QString> issueToken(const QString& path, Access access);

    // Issues the token off the main thread and records it under the path (replacing an earlier
    // token for the same path) before returning it. A refusal records nothing.
    QCoro::Task<std::optional<QString>> issueAndRecordToken(QString path, Access access);

    // Records a token that was issued through `issueToken`.
    void recordToken(const QString& path, const QString& token);

    // Forgets every recorded token.
    void clearIssuedTokens();

    // Path (as passed in) → token, since the record was made or last cleared.
    [[nodiscard]] const QMap<QString, QString>& issuedTokens() const { return m_issuedTokens; }

private:
    QMap<QString, QString> m_issuedTokens;
};
