/*
 * Keeps typed preferences in an in-memory map and mirrors changes to one JSON file. A setter
 * brings its value to one of six types, stores it under m_mutex, takes a numbered snapshot of the
 * whole map there, and writes the file only after releasing that lock, before it emits
 * valueChanged. Revision numbers keep a late writer from putting older bytes over newer ones. The
 * file is read once, in the constructor; damaged content is moved aside, and if that or the
 * reading fails the store carries on in memory only. A WriteHold gathers several changes into one
 * write.
 */
#include "support/settings/UserDefaults.h"

#include "support/files/AtomicFile.h"
#include "support/log/Logger.h"
#include "support/settings/PlatformPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace cvl {

using namespace Qt::StringLiterals;

namespace {

// Layout of the file:
//   { "version": 1, "values": { "<key>": { "type": "<tag>", "value": <JSON value> }, ... } }
// Integers are JSON integers (exact to 64 bits), bytes are Base64 text, a list holds tagged
// items, and a double that JSON cannot carry is written as "nan", "inf" or "-inf".
constexpr int kFormatVersion = 1;
const QString kVersionKey = u"version"_s;
const QString kValuesKey = u"values"_s;
const QString kTypeKey = u"type"_s;
const QString kValueKey = u"value"_s;

// Used in both directions, by rawValue and typeFromRawValue. The names are part of the file
// format: changing one makes entries already written under it undecodable at the next load.
const std::array<std::pair<UserDefaults::Type, QStringView>, 6> kTypeNames{{
    {UserDefaults::Type::boolean, u"bool"},
    {UserDefaults::Type::integer, u"int"},
    {UserDefaults::Type::real, u"double"},
    {UserDefaults::Type::string, u"string"},
    {UserDefaults::Type::bytes, u"bytes"},
    {UserDefaults::Type::list, u"list"},
}};

const Logger& logger()
{
    static const Logger instance(u"UserDefaults"_s);
    return instance;
}

// Keeps only the last path component, so the plain log fields show a file name and not the folders
// above it.
QString pathLabel(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Knows only the forms that normalize produces. A plain Int, for instance, yields nullopt, because
// stored integers are LongLong.
std::optional<UserDefaults::Type> typeOfNormalized(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return UserDefaults::Type::boolean;
    case QMetaType::LongLong:
        return UserDefaults::Type::integer;
    case QMetaType::Double:
        return UserDefaults::Type::real;
    case QMetaType::QString:
        return UserDefaults::Type::string;
    case QMetaType::QByteArray:
        return UserDefaults::Type::bytes;
    case QMetaType::QVariantList:
        return UserDefaults::Type::list;
    default:
        return std::nullopt;
    }
}

// Brings a value to the store's own representation (bool, qint64, double, QString, QByteArray,
// QVariantList); empty for types the store cannot hold.
std::optional<QVariant> normalize(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return QVariant(value.toBool());
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Widening every accepted integer type to qint64 lets intValue, sameValue and encode deal
        // with a single integer type.
        return QVariant(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong unsignedValue = value.toULongLong();
        // Rejects what would wrap to a negative number: 9223372036854775807 is stored,
        // 9223372036854775808 is refused.
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return QVariant(static_cast<qint64>(unsignedValue));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QVariant(value.toDouble());
    case QMetaType::QString:
        return value;
    case QMetaType::QByteArray:
        return value;
    case QMetaType::QStringList: {
        QVariantList items;
        // A string list becomes a general list of strings, the same form that decode returns, so
        // the value looks alike before and after a reload.
        for (const QString& item : value.toStringList()) {
            items.append(item);
        }
        return QVariant(items);
    }
    case QMetaType::QVariantList: {
        QVariantList items;
        for (const QVariant& item : value.toList()) {
            // Lists may nest. One item that cannot be stored, at whatever depth, makes the whole
            // list fail instead of being dropped from it.
            std::optional<QVariant> normalized = normalize(item);
            if (!normalized) {
                return std::nullopt;
            }
            items.append(std::move(*normalized));
        }
        return QVariant(items);
    }
    default:
        return std::nullopt;
    }
}

// Equal values of equal types. QVariant's own comparison converts between numeric types and
// would call `true` and 1 the same.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId()) {
        return false;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size()) {
            return false;
        }
        for (qsizetype i = 0; i < left.size(); ++i) {
            // Recursion applies the type rule inside lists too: a list holding 1 and a list
            // holding true differ.
            if (!sameValue(left[i], right[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

QJsonValue encodeDouble(double value)
{
    if (std::isnan(value)) {
        return u"nan"_s;
    }
    if (std::isinf(value)) {
        return value > 0 ? u"inf"_s : u"-inf"_s;
    }
    return value;
}

QJsonObject encode(const QVariant& value)
{
    const std::optional<UserDefaults::Type> type = typeOfNormalized(value);
    QJsonValue encoded;
    // Expects a value already in normalized form. The fallback to string only gives the switch
    // something to work on; the dereference of type in the return statement relies on a real type
    // being there.
    switch (type.value_or(UserDefaults::Type::string)) {
    case UserDefaults::Type::boolean:
        encoded = value.toBool();
        break;
    case UserDefaults::Type::integer:
        encoded = QJsonValue(value.toLongLong());
        break;
    case UserDefaults::Type::real:
        encoded = encodeDouble(value.toDouble());
        break;
    case UserDefaults::Type::string:
        encoded = value.toString();
        break;
    case UserDefaults::Type::bytes:
        encoded = QString::fromLatin1(value.toByteArray().toBase64());
        break;
    case UserDefaults::Type::list: {
        QJsonArray items;
        for (const QVariant& item : value.toList()) {
            // Each item is a complete tagged object, so a list holding 1 is written as
            // [{"type":"int","value":1}] and decode can restore the items' types by calling
            // itself.
            items.append(encode(item));
        }
        encoded = items;
        break;
    }
    }
    return QJsonObject{{kTypeKey, UserDefaults::rawValue(*type)}, {kValueKey, encoded}};
}

// The inverse of encode. It yields only the store's own representation, which is why load can put
// the results straight into m_values without calling normalize.
std::optional<QVariant> decode(const QJsonValue& json)
{
    if (!json.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = json.toObject();
    // A missing or non-text tag turns into an empty string, which matches no name in the table, so
    // the entry is rejected below.
    const std::optional<UserDefaults::Type> type =
        UserDefaults::typeFromRawValue(object.value(kTypeKey).toString());
    const QJsonValue value = object.value(kValueKey);
    if (!type) {
        return std::nullopt;
    }
    switch (*type) {
    case UserDefaults::Type::boolean:
        if (value.isBool()) {
            return QVariant(value.toBool());
        }
        return std::nullopt;
    case UserDefaults::Type::integer: {
        // JSON integers come back exact; a hand-edited "3.0" is accepted, 3.5 is not.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong) {
            return QVariant(number.toLongLong());
        }
        if (value.isDouble()) {
            const double d = value.toDouble();
            // The limit lies just under the largest qint64, about 9.223e18, because casting a
            // double outside the integer's range is undefined. 1e19 is therefore rejected rather
            // than converted.
            if (std::trunc(d) == d && std::abs(d) < 9.2e18) {
                return QVariant(static_cast<qint64>(d));
            }
        }
        return std::nullopt;
    }
    case UserDefaults::Type::real: {
        // True for whole numbers as well, so a real written as 1 is read back as the double 1.0;
        // the tag, not the look of the number, decides the type.
        if (value.isDouble()) {
            return QVariant(value.toDouble());
        }
        const QString text = value.toString();
        if (text == u"nan"_s) {
            return QVariant(std::numeric_limits<double>::quiet_NaN());
        }
        if (text == u"inf"_s || text == u"-inf"_s) {
            const double infinity = std::numeric_limits<double>::infinity();
            return QVariant(text == u"inf"_s ? infinity : -infinity);
        }
        return std::nullopt;
    }
    case UserDefaults::Type::string:
        if (value.isString()) {
            return QVariant(value.toString());
        }
        return std::nullopt;
    case UserDefaults::Type::bytes: {
        if (!value.isString()) {
            return std::nullopt;
        }
        // Without the abort option the decoder would skip invalid characters and return altered
        // bytes. With it, a damaged text rejects the entry.
        const auto result = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                           QByteArray::AbortOnBase64DecodingErrors);
        if (!result) {
            return std::nullopt;
        }
        return QVariant(result.decoded);
    }
    case UserDefaults::Type::list: {
        if (!value.isArray()) {
            return std::nullopt;
        }
        QVariantList items;
        for (const QJsonValue& item : value.toArray()) {
            std::optional<QVariant> decoded = decode(item);
            if (!decoded) {
                return std::nullopt;
            }
            items.append(std::move(*decoded));
        }
        return QVariant(items);
    }
    }
    return std::nullopt;
}

QMutex& standardMutex()
{
    static QMutex mutex;
    return mutex;
}

UserDefaults*& standardOverride()
{
    // Holds a borrowed pointer; null means that no replacement is set. Read and write it only with
    // standardMutex held.
    static UserDefaults* instance = nullptr;
    return instance;
}

} // namespace

QString UserDefaults::rawValue(Type type)
{
    for (const auto& [candidate, name] : kTypeNames) {
        if (candidate == type) {
            return name.toString();
        }
    }
    return QString();
}

std::optional<UserDefaults::Type> UserDefaults::typeFromRawValue(const QString& raw)
{
    for (const auto& [type, name] : kTypeNames) {
        if (name == raw) {
            return type;
        }
    }
    return std::nullopt;
}

UserDefaults::UserDefaults(QString filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    // Loading here means the getters see the file's content as soon as the object exists. Loaded
    // entries emit no valueChanged.
    load();
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    {
        // The replacement is looked at first, so a test that sets one before the first use keeps
        // the real preferences file from being opened. The lock ends before the static is built,
        // which reads a file.
        QMutexLocker lock(&standardMutex());
        if (UserDefaults* replacement = standardOverride()) {
            return *replacement;
        }
    }
    // Never destroyed: objects that hold on to the store may outlive static destruction order.
    static UserDefaults* const instance = [] {
        // The path is fixed at first use; a home override set later does not move this store.
        auto* defaults = new UserDefaults(PlatformPaths::preferencesFilePath());
        if (QCoreApplication* app = QCoreApplication::instance()) {
            // The first caller may be a worker thread, and the object would otherwise belong to
            // it. moveToThread has to run on the object's current thread, which holds here because
            // the object was just created.
            defaults->moveToThread(app->thread());
        }
        return defaults;
    }();
    return *instance;
}

// Takes no ownership: the replacement must live for as long as it is in use. Passing nullptr
// brings the file-backed store back, and references handed out earlier keep pointing at the store
// they were taken from.
void UserDefaults::setStandard(UserDefaults* defaults)
{
    QMutexLocker lock(&standardMutex());
    standardOverride() = defaults;
}

void UserDefaults::load()
{
    QMutexLocker lock(&m_mutex);
    if (m_filePath.isEmpty()) {
        // An empty path makes a store that lives purely in memory.
        m_persistenceEnabled = false;
        return;
    }
    const files::FileContent content = files::readWholeFile(m_filePath);
    if (content.status == files::FileContent::Status::missing) {
        // A missing file is not an error: the map stays empty, nothing is logged, and persistence
        // is not switched off.
        return;
    }
    if (content.status == files::FileContent::Status::failed) {
        // Nothing is known of the content, so it is neither judged nor replaced.
        m_persistenceEnabled = false;
        logger().error(u"[user-defaults] cannot read preferences; changes stay in memory"_s)
            .field(u"path_label"_s, pathLabel(m_filePath))
            .privateField(u"error"_s, content.failure ? content.failure->description() : QString());
        return;
    }
    const QByteArray& bytes = content.bytes;

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonObject root = document.object();
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        moveCorruptFileAsideLocked(parseError.error != QJsonParseError::NoError
                                       ? parseError.errorString()
                                       : u"not a JSON object"_s);
        return;
    }
    const QJsonValue version = root.value(kVersionKey);
    // toInteger(-1) turns a missing or non-integer version into a mismatch. A file with version 2
    // is moved aside as well, not read in part.
    if (version.toInteger(-1) != kFormatVersion || !root.value(kValuesKey).isObject()) {
        moveCorruptFileAsideLocked(u"unknown layout"_s);
        return;
    }

    const QJsonObject values = root.value(kValuesKey).toObject();
    int rejected = 0;
    for (auto it = values.begin(); it != values.end(); ++it) {
        // Entries are judged one by one: with one bad entry out of ten, the other nine are still
        // loaded.
        if (std::optional<QVariant> decoded = decode(it.value())) {
            m_values.insert(it.key(), std::move(*decoded));
        } else {
            ++rejected;
        }
    }
    if (rejected > 0) {
        // Keep the damaged original for inspection and carry on with what could be read, written
        // back at once so that the good entries survive the next start.
        moveCorruptFileAsideLocked(QString::number(rejected) + u" unreadable entries"_s);
        persistLocked();
    }
}

void UserDefaults::moveCorruptFileAsideLocked(const QString& reason)
{
    // The millisecond UTC stamp goes into the backup's suffix, so that repeated incidents get
    // different names.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss-zzz"_s);
    const files::SetAside aside = files::setAside(m_filePath, u".corrupt-"_s + stamp);
    if (!aside) {
        // Without a copy elsewhere, rewriting the file would lose it for good.
        m_persistenceEnabled = false;
        logger().error(u"[user-defaults] cannot move corrupt preferences aside; changes stay in memory"_s)
            .field(u"path_label"_s, pathLabel(m_filePath))
            .privateField(u"reason"_s, reason);
        return;
    }
    logger().error(u"[user-defaults] moved corrupt preferences aside"_s)
        .field(u"path_label"_s, pathLabel(m_filePath))
        .field(u"backup"_s, pathLabel(*aside.backupPath))
        .privateField(u"reason"_s, reason);
}

// Call with m_mutex held. Raising the revision and copying the map in the same critical section is
// what guarantees that a higher number stands for a later state. The whole map is encoded each
// time, whatever the size of the change.
UserDefaults::Snapshot UserDefaults::snapshotLocked()
{
    QJsonObject values;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        values.insert(it.key(), encode(it.value()));
    }
    const QJsonObject root{{kVersionKey, kFormatVersion}, {kValuesKey, values}};
    return Snapshot{++m_revision, QJsonDocument(root).toJson(QJsonDocument::Indented)};
}

// Decides what a change leads to: nothing when persistence is off, a note for later while writes
// are held, otherwise a snapshot that the caller must write. Call with m_mutex held.
std::optional<UserDefaults::Snapshot> UserDefaults::snapshotForChangeLocked()
{
    if (!m_persistenceEnabled) {
        return std::nullopt;
    }
    if (m_holds > 0) {
        m_changedWhileHeld = true;
        return std::nullopt;
    }
    return snapshotLocked();
}

// Unlike the setters, this writes while m_mutex is held, which fixes the lock order as m_mutex,
// then m_writeMutex. Code holding m_writeMutex must not take m_mutex, or the two could deadlock.
void UserDefaults::persistLocked()
{
    if (std::optional<Snapshot> snapshot = snapshotForChangeLocked()) {
        writeSnapshot(*snapshot);
    }
}

void UserDefaults::writeSnapshot(const Snapshot& snapshot)
{
    // A separate mutex for the file lets readers use the map while a slow write runs. If snapshots
    // 4 and 5 wait here and 5 gets in first, m_writtenRevision becomes 5 and 4 is then dropped.
    QMutexLocker lock(&m_writeMutex);
    if (snapshot.revision <= m_writtenRevision) {
        // A writer that took its snapshot later got here first: the file already holds this
        // change, and writing the older bytes would take a newer one back out.
        return;
    }
    QString error;
    const QString folder = QFileInfo(m_filePath).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        error = u"cannot create folder"_s;
    } else if (const auto failure = files::writeAtomically(m_filePath, snapshot.bytes)) {
        error = failure->description();
    }

    if (error.isEmpty()) {
        // Advances only on success. After a failure the next change brings a snapshot of the whole
        // map, so it carries the unsaved changes too.
        m_writtenRevision = snapshot.revision;
        if (m_lastWriteFailed) {
            logger().notice(u"[user-defaults] preferences written again"_s)
                .field(u"path_label"_s, pathLabel(m_filePath));
        }
        m_lastWriteFailed = false;
        return;
    }
    // Logs only the first failure of a series: ten failed writes followed by a good one give one
    // error and one notice.
    if (!m_lastWriteFailed) {
        logger().error(u"[user-defaults] cannot write preferences; changes stay in memory"_s)
            .field(u"path_label"_s, pathLabel(m_filePath))
            .privateField(u"error"_s, error);
    }
    m_lastWriteFailed = true;
}

void UserDefaults::holdWrites()
{
    QMutexLocker lock(&m_mutex);
    // A count rather than a flag, so that holds can overlap; each call needs a matching
    // releaseWrites.
    ++m_holds;
}

void UserDefaults::releaseWrites()
{
    std::optional<Snapshot> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        Q_ASSERT(m_holds > 0);
        // Only the last release writes, and only if something changed. With two holds and three
        // changes, the first release goes from 2 to 1 and returns; the second reaches 0 and takes
        // one snapshot holding all three.
        if (--m_holds > 0 || !m_changedWhileHeld) {
            return;
        }
        m_changedWhileHeld = false;
        snapshot = snapshotForChangeLocked();
    }
    if (snapshot) {
        writeSnapshot(*snapshot);
    }
}

UserDefaults::WriteHold::WriteHold(UserDefaults& defaults)
    : m_defaults(defaults)
{
    m_defaults.holdWrites();
}

UserDefaults::WriteHold::~WriteHold()
{
    // After releaseInBackground the destructor waits for that thread, as destroying a joinable
    // std::thread ends the program. Otherwise the hold is released here, on the current thread.
    if (m_release.joinable()) {
        m_release.join();
    } else if (!m_released) {
        m_defaults.releaseWrites();
    }
}

void UserDefaults::WriteHold::releaseInBackground()
{
    if (m_released) {
        return;
    }
    // Marks the hold as given up, so that a second call cannot lower the count twice.
    m_released = true;
    // The thread uses the store by reference. The join in the destructor keeps it from outliving
    // the hold, so the store must outlive the hold.
    m_release = std::thread([&defaults = m_defaults] { defaults.releaseWrites(); });
}

bool UserDefaults::contains(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

std::optional<UserDefaults::Type> UserDefaults::typeOf(const QString& key) const
{
    const QVariant stored = value(key);
    // An invalid QVariant can only mean an absent key, since setValue turns storing one into a
    // removal.
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return typeOfNormalized(stored);
}

QStringList UserDefaults::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_values.keys();
}

QVariant UserDefaults::value(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const
{
    const QVariant stored = value(key);
    // The typed getters do not convert: a stored integer 1 gives nullopt here, while boolForKey
    // reads it as true.
    if (stored.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return stored.toBool();
}

std::optional<qint64> UserDefaults::intValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::LongLong) {
        return std::nullopt;
    }
    return stored.toLongLong();
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const
{
    const QVariant stored = value(key);
    // A stored integer is not widened either; nullopt covers both an absent key and a different
    // type.
    if (stored.typeId() != QMetaType::Double) {
        return std::nullopt;
    }
    return stored.toDouble();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return stored.toString();
}

std::optional<QByteArray> UserDefaults::bytesValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QByteArray) {
        return std::nullopt;
    }
    return stored.toByteArray();
}

std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QStringList result;
    for (const QVariant& item : stored.toList()) {
        // One item that is not text makes the whole result nullopt. An empty list is valid and
        // gives an empty QStringList.
        if (item.typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        result.append(item.toString());
    }
    return result;
}

std::optional<QVariantList> UserDefaults::listValue(const QString& key) const
{
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    return stored.toList();
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Bool:
        return stored.toBool();
    case QMetaType::LongLong:
        return stored.toLongLong() != 0;
    case QMetaType::Double:
        // NaN compares unequal to zero, so without the second test it would count as true.
        return stored.toDouble() != 0.0 && !std::isnan(stored.toDouble());
    case QMetaType::QString: {
        const QString text = stored.toString().trimmed().toLower();
        if (text == u"true"_s || text == u"yes"_s) {
            return true;
        }
        bool isNumber = false;
        // Other text must be a whole number: " 1 " and "-2" give true, while "0", "on" and "1.5"
        // give false.
        const qint64 number = text.toLongLong(&isNumber);
        return isNumber && number != 0;
    }
    default:
        return false;
    }
}

void UserDefaults::setBool(const QString& key, bool value)
{
    // The scalar, text and byte setters skip normalize because their C++ types already match the
    // stored forms.
    storeNormalized(key, QVariant(value));
}

void UserDefaults::setInt(const QString& key, qint64 value)
{
    storeNormalized(key, QVariant(value));
}

void UserDefaults::setDouble(const QString& key, double value)
{
    storeNormalized(key, QVariant(value));
}

void UserDefaults::setString(const QString& key, const QString& value)
{
    storeNormalized(key, QVariant(value));
}

void UserDefaults::setBytes(const QString& key, const QByteArray& value)
{
    storeNormalized(key, QVariant(value));
}

void UserDefaults::setStringList(const QString& key, const QStringList& value)
{
    // Goes through setValue because a QStringList still has to be turned into a general list.
    setValue(key, QVariant(value));
}

void UserDefaults::setList(const QString& key, const QVariantList& value)
{
    setValue(key, QVariant(value));
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    std::optional<QVariant> normalized = normalize(value);
    // Throws before the map is touched, so the old value stays and no signal is sent.
    if (!normalized) {
        throw std::invalid_argument("UserDefaults cannot store a value of type "
                                    + std::string(value.metaType().name() ? value.metaType().name()
                                                                          : "unknown"));
    }
    storeNormalized(key, std::move(*normalized));
}

void UserDefaults::storeNormalized(const QString& key, QVariant value)
{
    std::optional<Snapshot> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        const auto existing = m_values.constFind(key);
        // Storing an equal value causes neither a write nor a signal. Replacing true with the
        // integer 1 does count as a change, because the types differ.
        if (existing != m_values.cend() && sameValue(*existing, value)) {
            return;
        }
        m_values.insert(key, std::move(value));
        snapshot = snapshotForChangeLocked();
    }
    if (snapshot) {
        writeSnapshot(*snapshot);
    }
    // Emitted after both locks are released, so a directly connected slot can call back into the
    // store. It is sent even when the write failed, was held back or is switched off, since the
    // value in memory did change.
    Q_EMIT valueChanged(key);
}

void UserDefaults::remove(const QString& key)
{
    std::optional<Snapshot> snapshot;
    {
        QMutexLocker lock(&m_mutex);
        // Removing an absent key is silent: no snapshot, no write and no signal.
        if (m_values.remove(key) == 0) {
            return;
        }
        snapshot = snapshotForChangeLocked();
    }
    if (snapshot) {
        writeSnapshot(*snapshot);
    }
    Q_EMIT valueChanged(key);
}

} // namespace cvl
