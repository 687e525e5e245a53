/*
 * Keeps the generation history as one JSON file that is read whole and written whole. Loading
 * tells three cases apart: no file gives an empty list, bytes that do not decode are moved aside,
 * and a file that cannot be read is marked in a process-wide set. Saving consults that mark, so a
 * load has to come before the first save of a path for an unreadable file to be noticed. Adding
 * and removing build a new list and end in a save, whose failure is only logged.
 */
#include "services/HistoryStore.h"

#include "support/files/AtomicFile.h"
#include "support/json/DecodingError.h"
#include "support/json/JsonDecoder.h"
#include "support/json/Rfc3339.h"
#include "support/log/Logger.h"
#include "support/settings/PlatformPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace {

const cvl::Logger& historyLog()
{
    static const cvl::Logger log(u"history-store"_s);
    return log;
}

QString resolvedPath(const std::optional<QString>& filePath)
{
    return filePath ? *filePath : historyFilePath();
}

// Files whose last load could not read them (descriptors exhausted, an I/O error, permissions).
// Their content is unknown, so a save would replace history it never saw; saves wait until a
// load reads the file again (or the file is gone).
QMutex unreadFilesMutex;
// Callers must hold unreadFilesMutex. Entries are the path texts as given, so load and save must
// name a file the same way for the mark to be found.
QSet<QString>& unreadFiles()
{
    static QSet<QString> files;
    return files;
}

void setUnread(const QString& path, bool unread)
{
    QMutexLocker lock(&unreadFilesMutex);
    if (unread) {
        unreadFiles().insert(path);
    } else {
        unreadFiles().remove(path);
    }
}

bool wasUnread(const QString& path)
{
    QMutexLocker lock(&unreadFilesMutex);
    return unreadFiles().contains(path);
}

// history.json.corrupt-2025-03-01T18-20-05Z; when that name is taken (two failures within one
// second), "-2", "-3", ... follows, so an earlier backup is never lost and the file is always
// moved aside.
void backUpUnreadableHistory(const QString& path, const QDateTime& now)
{
    const QString suffix = u".corrupt-"_s + cvl::json::formatRfc3339Utc(now).replace(u':', u'-');
    if (cvl::files::setAside(path, suffix)) {
        historyLog().error(u"history.json was unreadable; backed it up and started empty."_s);
    } else {
        historyLog().error(u"history.json was unreadable and could not be backed up; started empty."_s);
    }
}

// All or nothing: the first record that does not decode throws out of the loop, and loadHistory
// then sets the whole file aside instead of keeping the records before it.
QList<HistoryRecord> decodeHistory(const QByteArray& bytes)
{
    const cvl::json::Array array = cvl::json::Value::parse(bytes).toArray();
    QList<HistoryRecord> records;
    records.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        records.append(HistoryRecord::fromJson(array.at(i)));
    }
    return records;
}

} // namespace

QString historyFilePath()
{
    return cvl::PlatformPaths::applicationSupportDirectory() + u"/history.json"_s;
}

QList<HistoryRecord> loadHistory(const std::optional<QString>& filePath, const QDateTime& now)
{
    const QString path = resolvedPath(filePath);
    const cvl::files::FileContent content = cvl::files::readWholeFile(path);
    switch (content.status) {
    case cvl::files::FileContent::Status::missing:
        setUnread(path, false);
        return {};
    case cvl::files::FileContent::Status::failed:
        // Nothing is known about the content: it stays where it is, untouched.
        setUnread(path, true);
        historyLog()
            .error(u"history.json could not be read; left it in place and started empty."_s)
            .privateField(u"error"_s, content.failure ? content.failure->description() : QString());
        return {};
    case cvl::files::FileContent::Status::read:
        break;
    }
    // Cleared before decoding, since the bytes were read: the mark is for unknown content only,
    // and a file that does not decode is dealt with by the backup below.
    setUnread(path, false);
    try {
        return decodeHistory(content.bytes);
    } catch (const cvl::json::DecodingError&) {
    }
    backUpUnreadableHistory(path, now);
    return {};
}

QList<HistoryRecord> appendHistoryRecord(
    const HistoryRecord& record, const QList<HistoryRecord>& records, const std::optional<QString>& filePath)
{
    QList<HistoryRecord> updated;
    updated.reserve(records.size() + 1);
    updated.append(record);
    for (const HistoryRecord& existing : records) {
        if (existing.id != record.id) {
            updated.append(existing);
        }
    }
    // With 50 records and a new id the list has 51 and the last one falls off; with an id already
    // listed it stays at 50.
    if (updated.size() > historyRecordLimit) {
        updated.resize(historyRecordLimit);
    }
    saveHistory(updated, filePath);
    return updated;
}

QList<HistoryRecord> removeHistoryRecord(
    const QUuid& id, const QList<HistoryRecord>& records, const std::optional<QString>& filePath)
{
    QList<HistoryRecord> updated;
    updated.reserve(records.size());
    for (const HistoryRecord& existing : records) {
        if (existing.id != id) {
            updated.append(existing);
        }
    }
    // The limit is not applied here: a longer list read from disk stays longer until the next
    // addition.
    saveHistory(updated, filePath);
    return updated;
}

void saveHistory(const QList<HistoryRecord>& records, const std::optional<QString>& filePath)
{
    const QString path = resolvedPath(filePath);
    const auto failed
        = [] { historyLog().error(u"history.json write failed; history will not persist this cycle."_s); };
    // The mark alone does not stop a save: once the file is gone there is nothing left to
    // overwrite, and the history may be written anew.
    if (wasUnread(path) && QFileInfo::exists(path)) {
        historyLog().error(
            u"history.json could not be read earlier; left it unchanged, history will not persist this cycle."_s);
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        failed();
        return;
    }
    QJsonArray array;
    for (const HistoryRecord& record : records) {
        array.append(record.toJson());
    }
    // A result that tests true means the write failed.
    if (cvl::files::writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Indented))) {
        failed();
        return;
    }
    // The file now holds this list, so later saves need not hold back.
    setUnread(path, false);
}

bool eitherTextNonEmpty(const std::optional<QString>& first, const std::optional<QString>& second)
{
    return (first && !first->isEmpty()) || (second && !second->isEmpty());
}
