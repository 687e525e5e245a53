#include "services/UserConfigStore.h"

#include "services/ConfigLookup.h"
#include "services/KeychainStore.h"
#include "support/files/AtomicFile.h"
#include "support/settings/PlatformPaths.h"
#include "support/text/Trim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <atomic>
#include <cerrno>
#include <utility>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Configuration key → keychain account of every secret the file must not keep.
const QList<std::pair<QString, QString>>& secretKeys()
{
    static const QList<std::pair<QString, QString>> keys {
        { UserConfigStore::pcoSecretKey(), KeychainStore::pcoSecretAccount() },
    };
    return keys;
}

bool isSecretKey(const QString& key)
{
    return std::any_of(secretKeys().begin(), secretKeys().end(), [&](const auto& entry) { return entry.first == key; });
}

std::atomic<quint64> changes { 0 };

// Moves the revision on as the change it guards ends, however it ends: a reader that loaded while
// the change was under way holds an answer keyed on the revision before it.
class RevisionStep {
public:
    RevisionStep() = default;
    ~RevisionStep() { changes.fetch_add(1, std::memory_order_acq_rel); }
    RevisionStep(const RevisionStep&) = delete;
    RevisionStep& operator=(const RevisionStep&) = delete;
};

QString folderPath()
{
    return QDir::cleanPath(cvl::PlatformPaths::homeDirectory() + u"/.corvalune"_s);
}

[[noreturn]] void throwSystemError(const QString& what, const QString& path, int error)
{
    throw UserConfigStore::FileError(cvl::files::FileFailure { what, path, error }.description());
}

QString trimmedKeychainValue(const QString& account)
{
    return cvl::text::trimmed(KeychainStore::load(account).value_or(QString()));
}

bool storageBlocked()
{
    return KeychainStore::storageBlockedMessage().has_value();
}

// Creates `path` with mode 0700 when it is missing (its parents as needed) and sets 0700 when it
// exists.
void ensurePrivateFolder(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (errno != ENOENT || !QDir().mkpath(QFileInfo(path).path())
            || (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)) {
            throwSystemError(u"Could not create the folder"_s, path, errno);
        }
    }
    if (::chmod(native.constData(), 0700) != 0) {
        throwSystemError(u"Could not set the permissions of"_s, path, errno);
    }
}

} // namespace

UserConfigStore::Error::Error(QString description)
    : m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

UserConfigStore::StoreError::StoreError(Case errorCase, QString description)
    : Error(std::move(description))
    , m_case(errorCase)
{
}

UserConfigStore::StoreError UserConfigStore::StoreError::secureStorageUnavailable(const QString& message)
{
    return StoreError(Case::secureStorageUnavailable, message);
}

UserConfigStore::StoreError UserConfigStore::StoreError::invalidJSON()
{
    return StoreError(Case::invalidJSON, u"The existing Corvalune config file is not valid JSON."_s);
}

QString UserConfigStore::pcoAppIdKey()
{
    return u"PCO_APP_ID"_s;
}

QString UserConfigStore::pcoSecretKey()
{
    return u"PCO_SECRET"_s;
}

QString UserConfigStore::filePath()
{
    return folderPath() + u"/user_config.json"_s;
}

QString UserConfigStore::secureStorageMessage(const QString& key)
{
    QString message = key == pcoSecretKey()
        ? u"Corvalune could not access secure storage for your Planning Center secret. Unlock keyring access and "
          u"try again."_s
        : u"Corvalune could not access secure storage for a protected credential."_s;
    if (const auto blocked = KeychainStore::storageBlockedMessage()) {
        const QString detail = cvl::text::trimmed(*blocked);
        if (!detail.isEmpty()) {
            message += u' ' + detail;
        }
    }
    return message;
}

QMap<QString, QString> UserConfigStore::readFile()
{
    const QString path = filePath();
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(u"Could not read \u201c%1\u201d: %2"_s.arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(u"Could not read \u201c%1\u201d: %2"_s.arg(path, file.errorString()));
    }
    if (bytes.isEmpty()) {
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        throw FileError(u"Could not read \u201c%1\u201d as JSON: %2 at offset %3."_s.arg(
            path, parseError.errorString(), QString::number(parseError.offset)));
    }
    if (!document.isObject()) {
        throw StoreError::invalidJSON();
    }
    QMap<QString, QString> values;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        values.insert(it.key(), configText(it.value()));
    }
    return values;
}

quint64 UserConfigStore::revision()
{
    // The secrets are the keychain store's answers: a store started over on another memory is a
    // change too. Both only grow, so their sum does.
    return changes.load(std::memory_order_acquire) + KeychainStore::memoryGeneration();
}

void UserConfigStore::writeFile(const QMap<QString, QString>& values)
{
    const RevisionStep step;
    QJsonObject object;
    for (auto it = values.begin(); it != values.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    // QJsonObject keeps its members in sorted key order.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    const QString folder = folderPath();
    ensurePrivateFolder(folder);
    // 0600 from the file's creation: never readable by others, not even while it is replaced.
    if (const auto failure = cvl::files::writeAtomically(filePath(), bytes, 0600)) {
        throw FileError(failure->description());
    }
}

QMap<QString, QString> UserConfigStore::load()
{
    const QMap<QString, QString> file = readFile();
    QMap<QString, QString> result = file;
    QMap<QString, QString> writeBack = file;
    bool needsWriteBack = false;

    for (const auto& [key, account] : secretKeys()) {
        const QString plain = cvl::text::trimmed(file.value(key));
        const QString stored = trimmedKeychainValue(account);
        if (!stored.isEmpty()) {
            // The keychain's value wins; a copy in the file is dropped without being kept anywhere.
            // Once storage is blocked the value may live only in this run's memory (a refused
            // save): the file's copy then stays, or the secret would be gone at the next launch.
            result.insert(key, stored);
            if (!plain.isEmpty() && !storageBlocked()) {
                writeBack.remove(key);
                needsWriteBack = true;
            }
        } else if (plain.isEmpty()) {
            result.remove(key);
            if (writeBack.contains(key)) {
                writeBack.remove(key);
                needsWriteBack = true;
            }
        } else {
            // A refused save still leaves the secret in the store's memory for this run.
            const RevisionStep step;
            if (!KeychainStore::save(account, plain)) {
                throw StoreError::secureStorageUnavailable(secureStorageMessage(key));
            }
            result.insert(key, plain);
            writeBack.remove(key);
            needsWriteBack = true;
        }
    }
    if (needsWriteBack) {
        writeFile(writeBack);
    }
    return result;
}

void UserConfigStore::save(const QMap<QString, QString>& values)
{
    // The keychain may change before the file is written, or without it when the write fails.
    const RevisionStep step;
    QMap<QString, QString> current = readFile();
    // Secrets that may leave the file: those given here (stored or cleared below) and those the
    // keychain already holds. A plain copy that a refused load left behind stays until then.
    QList<QString> secretsToDrop;

    for (const auto& [key, account] : secretKeys()) {
        const auto given = values.constFind(key);
        if (given == values.constEnd()) {
            if (cvl::text::trimmed(current.value(key)).isEmpty()
                || (!trimmedKeychainValue(account).isEmpty() && !storageBlocked())) {
                secretsToDrop.append(key);
            }
            continue;
        }
        const QString secret = cvl::text::trimmed(*given);
        if (!secret.isEmpty()) {
            if (!KeychainStore::save(account, secret)) {
                throw StoreError::secureStorageUnavailable(secureStorageMessage(key));
            }
        } else if (!trimmedKeychainValue(account).isEmpty() || storageBlocked()) {
            // An empty answer from a blocked store (or from a read that just failed) says nothing
            // about the item, so clearing must delete or fail: reporting success would let the
            // cleared secret come back at the next launch.
            if (!KeychainStore::remove(account)) {
                throw StoreError::secureStorageUnavailable(secureStorageMessage(key));
            }
        }
        secretsToDrop.append(key);
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (isSecretKey(it.key())) {
            continue;
        }
        const QString value = cvl::text::trimmed(it.value());
        if (value.isEmpty()) {
            current.remove(it.key());
        } else {
            current.insert(it.key(), value);
        }
    }
    for (const QString& key : secretsToDrop) {
        current.remove(key);
    }
    writeFile(current);
}
