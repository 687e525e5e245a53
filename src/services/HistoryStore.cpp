#include "services/HistoryStore.h"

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
#include <QSaveFile>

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

// history.json.corrupt-2025-03-01T18-20-05Z; when that name is taken (two failures within one
// second), "-2", "-3", ... follows, so an earlier backup is never lost and the file is always
// moved aside.
QString backupPath(const QString& path, const QDateTime& now)
{
    const QString base = path + u".corrupt-"_s + cvl::json::formatRfc3339Utc(now).replace(u':', u'-');
    QString candidate = base;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = base + u'-' + QString::number(n);
    }
    return candidate;
}

void backUpUnreadableHistory(const QString& path, const QDateTime& now)
{
    if (QFile::rename(path, backupPath(path, now))) {
        historyLog().error(u"history.json was unreadable; backed it up and started empty."_s);
    } else {
        historyLog().error(u"history.json was unreadable and could not be backed up; started empty."_s);
    }
}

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
    if (!QFileInfo::exists(path)) {
        return {};
    }
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        const bool readFully = file.error() == QFileDevice::NoError;
        file.close();
        if (readFully) {
            try {
                return decodeHistory(bytes);
            } catch (const cvl::json::DecodingError&) {
            }
        }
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
    saveHistory(updated, filePath);
    return updated;
}

void saveHistory(const QList<HistoryRecord>& records, const std::optional<QString>& filePath)
{
    const QString path = resolvedPath(filePath);
    const auto failed
        = [] { historyLog().error(u"history.json write failed; history will not persist this cycle."_s); };
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        failed();
        return;
    }
    QJsonArray array;
    for (const HistoryRecord& record : records) {
        array.append(record.toJson());
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        failed();
        return;
    }
    file.write(QJsonDocument(array).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        failed();
    }
}

bool eitherTextNonEmpty(const std::optional<QString>& first, const std::optional<QString>& second)
{
    return (first && !first->isEmpty()) || (second && !second->isEmpty());
}
