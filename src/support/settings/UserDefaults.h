#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <thread>

namespace cvl {

// The application's typed preference store: booleans, 64-bit integers, doubles, strings, bytes
// and lists of those, kept in one JSON file that is rewritten atomically on every change.
//
// Every value is stored with its type, so the file gives back exactly what was put in: a
// boolean stays a boolean (never 0/1), 2.0 stays a double, bytes stay bytes. Readers can tell a
// missing key from a key that holds something of another type: `boolValue` is empty in both
// cases, `contains` and `typeOf` tell them apart.
//
// Failures never reach the caller. A file that cannot be decoded is moved aside as
// "<file>.corrupt-<time>" and the store starts from what could be read; a location that cannot
// be written keeps the values in memory for the run. Both are logged.
//
// The store may be used from any thread; `valueChanged` is emitted on the thread that made the
// change, after the file was written (while a WriteHold lasts, before: see there).
class UserDefaults : public QObject {
    Q_OBJECT

public:
    enum class Type { boolean, integer, real, string, bytes, list };

    // The type tags of the file: "bool", "int", "double", "string", "bytes", "list".
    [[nodiscard]] static QString rawValue(Type type);
    [[nodiscard]] static std::optional<Type> typeFromRawValue(const QString& raw);

    // Loads `filePath` when it exists; the file (and its folder) is created on the first change.
    // An empty path gives a store that lives in memory only (for tests that need no file).
    explicit UserDefaults(QString filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The application's store at PlatformPaths::preferencesFilePath(), made on first use.
    [[nodiscard]] static UserDefaults& standard();
    // Tests: make `defaults` the standard store (the caller keeps ownership); nullptr goes back
    // to the application's own.
    static void setStandard(UserDefaults* defaults);

    [[nodiscard]] QString filePath() const { return m_filePath; }

    [[nodiscard]] bool contains(const QString& key) const;
    [[nodiscard]] std::optional<Type> typeOf(const QString& key) const;
    [[nodiscard]] QStringList keys() const;
    // The stored value: bool, qint64, double, QString, QByteArray or a QVariantList of those;
    // an invalid QVariant when the key is missing.
    [[nodiscard]] QVariant value(const QString& key) const;

    // Each is empty when the key is missing or holds another type.
    [[nodiscard]] std::optional<bool> boolValue(const QString& key) const;
    [[nodiscard]] std::optional<qint64> intValue(const QString& key) const;
    [[nodiscard]] std::optional<double> doubleValue(const QString& key) const;
    [[nodiscard]] std::optional<QString> stringValue(const QString& key) const;
    [[nodiscard]] std::optional<QByteArray> bytesValue(const QString& key) const;
    // A list whose items are all strings (an empty list qualifies).
    [[nodiscard]] std::optional<QStringList> stringListValue(const QString& key) const;
    [[nodiscard]] std::optional<QVariantList> listValue(const QString& key) const;

    // A flag read the lenient way preference flags are read: a boolean as it is, a number when
    // it is not zero, a string when it says "true" or "yes" (any case) or is a non-zero
    // integer; false for a missing key and anything else.
    [[nodiscard]] bool boolForKey(const QString& key) const;

    void setBool(const QString& key, bool value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void setBytes(const QString& key, const QByteArray& value);
    void setStringList(const QString& key, const QStringList& value);
    void setList(const QString& key, const QVariantList& value);
    // Stores any value the store can hold (see `value`; other integer and floating types and
    // QStringList are converted). An invalid QVariant removes the key. Anything else throws
    // std::invalid_argument.
    void setValue(const QString& key, const QVariant& value);

    void remove(const QString& key);

    // Keeps the store's changes in memory while it lasts and writes them, all in one atomic
    // replacement of the file, when it ends: the app holds its writes until its window has shown
    // its first screen, so that no fsync stands in front of that frame, and writes what start-up
    // changed on a thread of its own. Changes are read back at once and announced at once; only the
    // file waits. Holds nest: the file is written when the last one ends.
    class WriteHold {
    public:
        explicit WriteHold(UserDefaults& defaults);
        // Waits for a write begun by releaseInBackground(), else ends the hold here.
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

        // Ends the hold on a thread of its own, which writes what was held (once; later calls do
        // nothing). A change made meanwhile is written by its own caller as usual, and the held
        // write never replaces a newer one.
        void releaseInBackground();

    private:
        UserDefaults& m_defaults;
        std::thread m_release;
        bool m_released = false;
    };

Q_SIGNALS:
    // The value under `key` was set to something different, or removed.
    void valueChanged(const QString& key);

private:
    // A copy of the file's bytes at one revision of the values.
    struct Snapshot {
        quint64 revision = 0;
        QByteArray bytes;
    };

    void load();
    void storeNormalized(const QString& key, QVariant value);
    // After a change under m_mutex: the bytes to write, or none while writes are held (or the
    // store keeps no file). The caller writes them through writeSnapshot after unlocking.
    [[nodiscard]] std::optional<Snapshot> snapshotForChangeLocked();
    [[nodiscard]] Snapshot snapshotLocked();
    // Writes `snapshot` unless a newer one is in the file already. Takes m_writeMutex only, so
    // readers of the values never wait for the disk.
    void writeSnapshot(const Snapshot& snapshot);
    void holdWrites();
    void releaseWrites();
    // Writes m_values now; the caller holds m_mutex.
    void persistLocked();
    void moveCorruptFileAsideLocked(const QString& reason);

    const QString m_filePath;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    // Off for a memory-only store, and when the file exists but could not be read or moved
    // aside: writing would destroy it.
    bool m_persistenceEnabled = true;
    // Counts the changes; each snapshot carries the count it was taken at.
    quint64 m_revision = 0;
    int m_holds = 0;
    bool m_changedWhileHeld = false;

    // Order between writers: the file only ever moves to a newer revision.
    QMutex m_writeMutex;
    quint64 m_writtenRevision = 0;
    // Set after a failed write so that a location that stays unwritable is logged once.
    bool m_lastWriteFailed = false;
};

} // namespace cvl
