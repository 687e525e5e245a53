#pragma once

#include <QMap>
#include <QString>

#include <exception>
#include <string>

// The user configuration: the Planning Center credentials the user typed in, kept in
// ~/.corvalune/user_config.json as one JSON object of text members named like environment
// variables ("PCO_APP_ID"). The secret part never stays in the file: it lives in the keychain
// (KeychainStore), and a secret found in the file in plain text is moved there on load.
//
// The folder is kept at mode 0700 and the file at 0600; the file is written atomically and is
// never readable by others, not even for a moment while it is being replaced.
//
// Members other than the known ones are read, kept and returned unchanged. Nothing is cached:
// every load and save reads the file again; `revision` tells those who keep what they derived
// from a load that this process changed the configuration since. Concurrent saves are not
// coordinated (the last writer's file wins); callers use it from the main thread.
class UserConfigStore {
public:
    // Everything load and save throw derives from this; `localizedDescription` is the text to
    // show the user.
    class Error : public std::exception {
    public:
        explicit Error(QString description);
        [[nodiscard]] const QString& localizedDescription() const { return m_description; }
        [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    private:
        QString m_description;
        std::string m_what;
    };

    // The store's own failures.
    class StoreError : public Error {
    public:
        enum class Case { secureStorageUnavailable, invalidJSON };

        static StoreError secureStorageUnavailable(const QString& message);
        static StoreError invalidJSON();

        [[nodiscard]] Case errorCase() const { return m_case; }

    private:
        StoreError(Case errorCase, QString description);
        Case m_case;
    };

    // The file could not be read, parsed or written: the system's description.
    class FileError : public Error {
    public:
        using Error::Error;
    };

    // "PCO_APP_ID", "PCO_SECRET".
    static QString pcoAppIdKey();
    static QString pcoSecretKey();

    // ~/.corvalune/user_config.json of the current user.
    [[nodiscard]] static QString filePath();

    // The configuration with its secrets filled in from the keychain. A secret left in the file
    // in plain text is moved into the keychain and removed from the file; it leaves the file only
    // once the keychain holds it (never while storage is blocked and answers come from memory).
    [[nodiscard]] static QMap<QString, QString> load();
    // Merges `values` into the configuration: secrets go to the keychain (an empty secret deletes
    // the stored one, and fails when the keychain cannot confirm it is gone), other members are
    // set when not blank and removed when blank; members that are not given keep what the file
    // held. The keychain is changed before the file is written, so a keychain refusal leaves the
    // file untouched. A plain secret that a refused load left in the file stays there until the
    // keychain holds the secret.
    static void save(const QMap<QString, QString>& values);

    // The message for a secret that secure storage refused, followed by the keychain's own
    // storage-blocked message once there is one.
    [[nodiscard]] static QString secureStorageMessage(const QString& key);

    // Moves on once a save, a load's or a write's change of the file or the keychain has ended,
    // failed ones included, and when the keychain store starts over: a value derived from a load
    // made at an unchanged revision (and file) still holds. Changes by other processes show in the
    // file only.
    [[nodiscard]] static quint64 revision();

    // The file as a map (missing or empty file: an empty map), and its atomic replacement.
    [[nodiscard]] static QMap<QString, QString> readFile();
    static void writeFile(const QMap<QString, QString>& values);
};
