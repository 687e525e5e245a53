/*
 * Exercises a typed key-value store that keeps its values in a JSON file. Tests mostly write
 * through one store and then build a second one on the same path, so what the second returns must
 * have come from the file rather than from memory. A temporary directory holds the file and its
 * corrupt backups, while a log capture lets tests demand silence or exactly one message. Other
 * tests cover change signals, grouped writes, recovery from damaged files and use from several
 * threads.
 */
#include "support/log/LogCapture.h"
#include "support/settings/PlatformPaths.h"
#include "support/settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace cvl {
namespace {

// GoogleTest builds a new fixture object for each test, so a test starts with an empty directory
// and no preferences file. Stores created in a test body are destroyed before the directory is
// removed.
class UserDefaultsTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(u"preferences.json"_s); }

    static QByteArray readFile(const QString& file)
    {
        QFile f(file);
        // A file that cannot be opened reads as empty. Callers compare with non-empty contents or
        // parse the result as JSON, so that case still fails their checks.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void writeFile(const QString& file, const QByteArray& bytes)
    {
        // The local QFile closes at the end of this function, which flushes the bytes before a
        // store opens the same path.
        QFile f(file);
        // A failed ASSERT leaves only this helper, not the calling test, and it needs the helper
        // to return void.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QStringList corruptBackups() const
    {
        // These are bare file names, so callers join them with the directory before opening or
        // removing them.
        return QDir(m_dir.path()).entryList({u"preferences.json.corrupt-*"_s}, QDir::Files);
    }

    QTemporaryDir m_dir;
    LogCapture m_log;
};

// Values compare by type and content; NaN equals NaN here so it can be checked at all.
bool sameStored(const QVariant& a, const QVariant& b)
{
    // QVariant's own comparison converts between number types, so integer 1 would equal 1.0.
    // Checking the type first makes a value that came back as another type count as different.
    if (a.typeId() != b.typeId()) {
        return false;
    }
    if (a.typeId() == QMetaType::Double && std::isnan(a.toDouble())) {
        return std::isnan(b.toDouble());
    }
    // Lists are compared item by item through this function, so the type and NaN rules also hold
    // for nested values. Comparing the lists directly would fall back to QVariant's looser
    // equality.
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList l = a.toList();
        const QVariantList r = b.toList();
        // Equal sizes are needed before the loop, which indexes both lists with the same i.
        if (l.size() != r.size()) {
            return false;
        }
        for (qsizetype i = 0; i < l.size(); ++i) {
            if (!sameStored(l[i], r[i])) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

TEST_F(UserDefaultsTest, EveryTypeRoundTripsThroughTheFileExactly)
{
    struct Case {
        QString key;
        QVariant value;
        UserDefaults::Type type;
    };
    static constexpr char binaryBytes[] = "\x00\xff\xfe\x80 not utf-8";
    // The length is passed explicitly because the first byte is zero, and a length found by
    // searching for a terminator would be 0. Subtracting 1 drops only the literal's own
    // terminator.
    const QByteArray binary(binaryBytes, sizeof binaryBytes - 1);
    // Several values could be mistaken for another type: the string "12", the string "true" and
    // text that is valid Base64. The integer 9007199254740993 is 2^53 + 1, which a double cannot
    // hold; a detour through double would return 9007199254740992. Keys must stay distinct, since
    // the number of stored keys is compared with the number of cases.
    const std::vector<Case> cases{
        {u"boolTrue"_s, QVariant(true), UserDefaults::Type::boolean},
        {u"boolFalse"_s, QVariant(false), UserDefaults::Type::boolean},
        {u"intZero"_s, QVariant(qint64{0}), UserDefaults::Type::integer},
        {u"intOne"_s, QVariant(qint64{1}), UserDefaults::Type::integer},
        {u"intMax"_s, QVariant(std::numeric_limits<qint64>::max()), UserDefaults::Type::integer},
        {u"intMin"_s, QVariant(std::numeric_limits<qint64>::min()), UserDefaults::Type::integer},
        {u"intBeyondDouble"_s, QVariant(qint64{9007199254740993}), UserDefaults::Type::integer},
        {u"doubleWhole"_s, QVariant(2.0), UserDefaults::Type::real},
        {u"doubleFraction"_s, QVariant(0.1 + 0.2), UserDefaults::Type::real},
        {u"doubleTiny"_s, QVariant(-1e-300), UserDefaults::Type::real},
        {u"doubleNaN"_s, QVariant(std::numeric_limits<double>::quiet_NaN()), UserDefaults::Type::real},
        {u"doubleInf"_s, QVariant(-std::numeric_limits<double>::infinity()), UserDefaults::Type::real},
        {u"stringEmpty"_s, QVariant(QString()), UserDefaults::Type::string},
        {u"stringLooksLikeInt"_s, QVariant(u"12"_s), UserDefaults::Type::string},
        {u"stringLooksLikeBool"_s, QVariant(u"true"_s), UserDefaults::Type::string},
        {u"stringBase64Like"_s, QVariant(u"AAEC"_s), UserDefaults::Type::string},
        {u"stringUnicode"_s, QVariant(u"Ça va \"🎵\"\n"_s), UserDefaults::Type::string},
        {u"bytes"_s, QVariant(binary), UserDefaults::Type::bytes},
        {u"bytesEmpty"_s, QVariant(QByteArray()), UserDefaults::Type::bytes},
        {u"listEmpty"_s, QVariant(QVariantList()), UserDefaults::Type::list},
        {u"listMixed"_s,
         QVariant(QVariantList{true, qint64{1}, 1.0, u"1"_s, QByteArray("1"),
                               QVariantList{u"nested"_s, QVariantList{}}}),
         UserDefaults::Type::list},
        {u"key with spaces.and.dots"_s, QVariant(u"v"_s), UserDefaults::Type::string},
    };
    {
        // The writer is gone before the reader is built, so the two share nothing but the file.
        UserDefaults writer(path());
        for (const Case& c : cases) {
            writer.setValue(c.key, c.value);
        }
    }
    const UserDefaults reader(path());
    EXPECT_EQ(reader.keys().size(), static_cast<qsizetype>(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(reader.typeOf(c.key), c.type);
        EXPECT_TRUE(sameStored(reader.value(c.key), c.value)) << reader.value(c.key).toString().toStdString();
    }
    EXPECT_EQ(reader.bytesValue(u"bytes"_s), binary);
    EXPECT_FALSE(reader.stringValue(u"bytes"_s).has_value());
    EXPECT_EQ(reader.doubleValue(u"doubleWhole"_s), 2.0);
    // A whole-valued real stays a real after reloading, and the integer reader does not convert
    // it.
    EXPECT_FALSE(reader.intValue(u"doubleWhole"_s).has_value());
    EXPECT_EQ(reader.intValue(u"intBeyondDouble"_s), qint64{9007199254740993});
    // A normal write and reload must not log anything.
    EXPECT_TRUE(m_log.records().isEmpty()) << m_log.messages().join(u'\n').toStdString();
}

TEST_F(UserDefaultsTest, TypedReadersTellMissingFromAnotherType)
{
    UserDefaults defaults(path());
    // The text "true" is stored as a string. The strict reader used here refuses it, while
    // boolForKey accepts such text.
    defaults.setString(u"corvalune.flag"_s, u"true"_s);
    defaults.setStringList(u"folders"_s, {u"/a"_s, u"/b"_s});
    defaults.setList(u"mixed"_s, {u"/a"_s, qint64{2}});
    defaults.setInt(u"count"_s, 3);

    // Present but not a boolean: typed read is empty, yet the key exists.
    EXPECT_FALSE(defaults.boolValue(u"corvalune.flag"_s).has_value());
    EXPECT_TRUE(defaults.contains(u"corvalune.flag"_s));
    EXPECT_EQ(defaults.typeOf(u"corvalune.flag"_s), UserDefaults::Type::string);
    // Missing: empty and not contained.
    EXPECT_FALSE(defaults.boolValue(u"absent"_s).has_value());
    EXPECT_FALSE(defaults.contains(u"absent"_s));
    EXPECT_FALSE(defaults.typeOf(u"absent"_s).has_value());
    EXPECT_FALSE(defaults.value(u"absent"_s).isValid());

    EXPECT_EQ(defaults.stringListValue(u"folders"_s), (QStringList{u"/a"_s, u"/b"_s}));
    EXPECT_EQ(defaults.typeOf(u"folders"_s), UserDefaults::Type::list);
    // One integer among the items makes the whole string list unavailable; the reader does not
    // skip it and return just "/a". The general list reader below still gives both items.
    EXPECT_FALSE(defaults.stringListValue(u"mixed"_s).has_value());
    EXPECT_EQ(defaults.listValue(u"mixed"_s)->size(), 2);
    // Even the lossless step from integer 3 to 3.0 is not made by a typed reader.
    EXPECT_FALSE(defaults.doubleValue(u"count"_s).has_value());
    EXPECT_FALSE(defaults.boolValue(u"count"_s).has_value());
    EXPECT_FALSE(defaults.listValue(u"count"_s).has_value());
}

TEST_F(UserDefaultsTest, LenientFlagReading)
{
    UserDefaults defaults(path());
    struct Case {
        QVariant stored;
        bool expected;
    };
    // Numbers count as true unless they are zero. Text is trimmed and compared without regard to
    // case, so " YES " is true, and whole numbers in text follow the number rule: "-3" is true,
    // "0" is false. Other words such as "on", and bytes or lists whatever they contain, are false.
    const std::vector<Case> cases{
        {QVariant(true), true},          {QVariant(false), false},
        {QVariant(qint64{2}), true},     {QVariant(qint64{0}), false},
        {QVariant(0.5), true},           {QVariant(0.0), false},
        {QVariant(u" YES "_s), true},    {QVariant(u"True"_s), true},
        {QVariant(u"1"_s), true},        {QVariant(u"-3"_s), true},
        {QVariant(u"0"_s), false},       {QVariant(u"on"_s), false},
        {QVariant(u""_s), false},        {QVariant(QByteArray("1")), false},
        {QVariant(QVariantList{true}), false},
    };
    for (const Case& c : cases) {
        // All cases reuse one key, so each round also replaces a value with one that may have
        // another type.
        defaults.setValue(u"flag"_s, c.stored);
        EXPECT_EQ(defaults.boolForKey(u"flag"_s), c.expected) << c.stored.toString().toStdString();
    }
    EXPECT_FALSE(defaults.boolForKey(u"absent"_s));
}

TEST_F(UserDefaultsTest, SetValueConvertsCompatibleTypesAndRejectsOthers)
{
    UserDefaults defaults(path());
    defaults.setValue(u"int"_s, QVariant(7));
    defaults.setValue(u"uint"_s, QVariant(7u));
    // 1.5 is exact in both float and double, which is why the exact comparison below holds; 0.1f
    // would widen to a different double than 0.1.
    defaults.setValue(u"float"_s, QVariant(1.5f));
    defaults.setValue(u"list"_s, QVariant(QStringList{u"x"_s}));
    EXPECT_EQ(defaults.intValue(u"int"_s), 7);
    EXPECT_EQ(defaults.intValue(u"uint"_s), 7);
    EXPECT_EQ(defaults.doubleValue(u"float"_s), 1.5);
    EXPECT_EQ(defaults.stringListValue(u"list"_s), QStringList{u"x"_s});

    EXPECT_THROW(defaults.setValue(u"date"_s, QVariant(QDateTime::currentDateTimeUtc())),
                 std::invalid_argument);
    // The largest quint64 is 2^64 - 1, above the qint64 maximum of 2^63 - 1, so it is refused
    // instead of wrapping to -1.
    EXPECT_THROW(defaults.setValue(u"huge"_s, QVariant(std::numeric_limits<quint64>::max())),
                 std::invalid_argument);
    // Items inside a list are checked too, and a single unsupported one rejects the whole list.
    EXPECT_THROW(defaults.setValue(u"nested"_s, QVariant(QVariantList{QVariant(QDate(2024, 1, 1))})),
                 std::invalid_argument);
    // A rejected value must leave no entry behind, not even a partial one.
    EXPECT_FALSE(defaults.contains(u"date"_s));
    EXPECT_FALSE(defaults.contains(u"nested"_s));

    // An invalid value removes the key, as storing "nothing" does on the platform.
    defaults.setValue(u"int"_s, QVariant());
    EXPECT_FALSE(defaults.contains(u"int"_s));
}

TEST_F(UserDefaultsTest, ChangeSignalFiresOncePerRealChangeAfterTheFileIsWritten)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    QStringList seenOnDisk;
    // The connection is direct, so this runs inside the setter call, before it returns. Opening a
    // second store on the path at that moment shows what the file holds when the signal fires.
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) {
        // Observers see the new state on disk, not only in memory.
        seenOnDisk.append(UserDefaults(path()).value(key).toString());
    });

    defaults.setBool(u"a"_s, true);
    defaults.setBool(u"a"_s, true);     // unchanged
    defaults.setInt(u"a"_s, 1);         // same "value", other type: a change
    defaults.setString(u"b"_s, u"x"_s);
    defaults.setList(u"c"_s, {u"x"_s});
    // Both list setters store the same list type, so a string list with equal items is no change
    // and fires nothing.
    defaults.setStringList(u"c"_s, {u"x"_s}); // same list
    defaults.remove(u"b"_s);
    defaults.remove(u"b"_s);            // already gone

    QStringList keys;
    for (const QList<QVariant>& arguments : spy) {
        keys.append(arguments.at(0).toString());
    }
    // Eight calls give five signals: the repeated true, the repeated list and the second removal
    // are silent.
    EXPECT_EQ(keys, (QStringList{u"a"_s, u"a"_s, u"b"_s, u"c"_s, u"b"_s}));
    // The last two entries are empty for different reasons: a variant list has no string form, and
    // "b" is already gone from the file when its removal is announced.
    EXPECT_EQ(seenOnDisk, (QStringList{u"true"_s, u"1"_s, u"x"_s, QString(), QString()}));
    EXPECT_EQ(UserDefaults(path()).keys(), (QStringList{u"a"_s, u"c"_s}));
}

TEST_F(UserDefaultsTest, HeldChangesAreReadAtOnceAndWrittenTogetherWhenTheLastHoldEnds)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    {
        UserDefaults::WriteHold outer(defaults);
        {
            // Ending this nested hold must not write, because the outer one is still active. The
            // check that no file exists, made before the outer scope closes, would catch it.
            UserDefaults::WriteHold inner(defaults);
            defaults.setString(u"a"_s, u"x"_s);
        }
        defaults.setInt(u"b"_s, 2);
        defaults.remove(u"a"_s);
        defaults.setBool(u"c"_s, true);
        // Read back and announced at once; the file waits for the outer hold.
        EXPECT_EQ(defaults.intValue(u"b"_s), 2);
        // The four signals are "a" set, "b" set, "a" removed and "c" set. Under a hold they come
        // before the file is written, unlike for a change made without one.
        EXPECT_EQ(spy.count(), 4);
        EXPECT_FALSE(QFile::exists(path()));
    }
    const UserDefaults reread(path());
    // "a" was set and removed within the hold, so it does not reach the file.
    EXPECT_EQ(reread.keys(), (QStringList{u"b"_s, u"c"_s}));

    // A hold that saw no change writes nothing.
    const QString untouched = m_dir.filePath(u"untouched.json"_s);
    UserDefaults quiet(untouched);
    { UserDefaults::WriteHold hold(quiet); }
    EXPECT_FALSE(QFile::exists(untouched));
}

TEST_F(UserDefaultsTest, AHoldReleasedInTheBackgroundWritesItsChangesAndNeverAnOlderFile)
{
    UserDefaults defaults(path());
    // Repeating gives the two writes a chance to finish in either order. The values change with
    // the round, so a leftover from the previous round cannot pass.
    for (int round = 0; round < 20; ++round) {
        {
            UserDefaults::WriteHold hold(defaults);
            defaults.setInt(u"held"_s, round);
            hold.releaseInBackground();
            hold.releaseInBackground(); // once
            // Written by this thread while the held write may still be under way: whichever
            // reaches the file last, the file ends with both.
            defaults.setInt(u"after"_s, round);
        }
        const UserDefaults reread(path());
        EXPECT_EQ(reread.intValue(u"held"_s), round);
        // If a snapshot taken before "after" was set landed last, this key would lag: in round 3
        // the file would still say 2.
        EXPECT_EQ(reread.intValue(u"after"_s), round);
    }
}

TEST_F(UserDefaultsTest, WritesReplaceTheFileWholeAndLeaveNothingBehind)
{
    UserDefaults defaults(path());
    for (int i = 0; i < 10; ++i) {
        defaults.setInt(u"counter"_s, i);
        // The keys k0 to k4 are each written twice, with text that grows from 0 to 90 characters,
        // so the file changes size between writes.
        defaults.setString(u"k"_s + QString::number(i % 5), QString(i * 10, u'x'));
    }
    // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
    // also fail this.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"preferences.json"_s});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(readFile(path()), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Six entries are "counter" plus k0 to k4.
    EXPECT_EQ(document.object().value(u"values"_s).toObject().size(), 6);
    EXPECT_EQ(UserDefaults(path()).intValue(u"counter"_s), 9);
}

TEST_F(UserDefaultsTest, CreatesMissingFoldersOnFirstWrite)
{
    // Neither of the two folders in this path exists yet.
    const QString nested = m_dir.filePath(u"config/Corvalune/preferences.json"_s);
    UserDefaults defaults(nested);
    EXPECT_FALSE(QFile::exists(nested)); // loading alone writes nothing
    defaults.setBool(u"x"_s, true);
    EXPECT_EQ(UserDefaults(nested).boolValue(u"x"_s), true);
}

TEST_F(UserDefaultsTest, MemoryOnlyStoreWritesNothing)
{
    UserDefaults defaults{QString()};
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);
    defaults.setBytes(u"fileAccessBookmark"_s, QByteArray("blob"));
    EXPECT_EQ(defaults.bytesValue(u"fileAccessBookmark"_s), QByteArray("blob"));
    // The change is announced as usual, and the checks below require that nothing is logged, in
    // contrast to a store whose file cannot be written.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(m_log.records().isEmpty());
    EXPECT_TRUE(QDir(m_dir.path()).isEmpty());
}

TEST_F(UserDefaultsTest, UnwritableLocationKeepsValuesInMemoryAndLogsOnce)
{
    // A plain file occupies the name of the parent folder, so the folder cannot be created. Unlike
    // removed permissions, this also stops a process running as root.
    writeFile(m_dir.filePath(u"blocker"_s), "a file where a folder should be");
    const QString unwritable = m_dir.filePath(u"blocker/preferences.json"_s);
    UserDefaults defaults(unwritable);
    QSignalSpy spy(&defaults, &UserDefaults::valueChanged);

    defaults.setString(u"engineEntryPoint"_s, u"/opt/engine"_s);
    defaults.setBool(u"corvalune.pcoSetupCompleted"_s, true);

    EXPECT_EQ(defaults.stringValue(u"engineEntryPoint"_s), u"/opt/engine"_s);
    EXPECT_EQ(defaults.boolValue(u"corvalune.pcoSetupCompleted"_s), true);
    EXPECT_EQ(spy.count(), 2);
    const QStringList lines = m_log.messages(u"UserDefaults"_s);
    // Two writes failed but only the first is reported. The ASSERT also protects the access to
    // lines[0] that follows.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(
        u"[user-defaults] cannot write preferences; changes stay in memory path_label=preferences.json"_s))
        << lines[0].toStdString();
}

TEST_F(UserDefaultsTest, UndecodableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    const std::vector<QByteArray> corruptContents{
        "{\"version\": 1, \"values\": {",          // cut off mid-write
        "[1, 2, 3]",                               // not an object
        "{\"version\": 2, \"values\": {}}",        // a layout this build does not know
        "{\"values\": {\"a\": {\"type\": \"bool\", \"value\": true}}}", // no version
        QByteArray("\x00\x01\x02", 3),
    };
    for (const QByteArray& contents : corruptContents) {
        SCOPED_TRACE(contents.toStdString());
        // All rounds share one directory, so backups from earlier rounds are removed to let the
        // count below be exactly one.
        for (const QString& old : corruptBackups()) {
            QFile::remove(m_dir.filePath(old));
        }
        writeFile(path(), contents);
        m_log.clear();

        UserDefaults defaults(path());
        EXPECT_TRUE(defaults.keys().isEmpty());
        // The bad file is moved rather than copied, so nothing is left at the path until the next
        // write.
        EXPECT_FALSE(QFile::exists(path()));
        const QStringList backups = corruptBackups();
        ASSERT_EQ(backups.size(), 1);
        EXPECT_EQ(readFile(m_dir.filePath(backups[0])), contents);
        const QStringList lines = m_log.messages(u"UserDefaults"_s);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].startsWith(u"[user-defaults] moved corrupt preferences aside "
                                        u"path_label=preferences.json backup=preferences.json.corrupt-"_s))
            << lines[0].toStdString();
        // The reason is masked in the log.
        EXPECT_TRUE(lines[0].endsWith(u" reason=<private>"_s));

        // The store works normally afterwards.
        defaults.setBool(u"after"_s, true);
        EXPECT_EQ(UserDefaults(path()).boolValue(u"after"_s), true);
        QFile::remove(path());
    }
}

TEST_F(UserDefaultsTest, DamagedEntriesAreDroppedButTheRestIsKept)
{
    // Each bad entry breaks its own tag: text for a bool, 3.5 for an int, invalid Base64, an
    // unknown tag, and a list whose only item is bad, which drops the whole list. The value 4.0 is
    // whole, so it is accepted as integer 4.
    const QByteArray contents = R"({
        "version": 1,
        "values": {
            "good": {"type": "string", "value": "kept"},
            "boolAsText": {"type": "bool", "value": "yes"},
            "fractionalInt": {"type": "int", "value": 3.5},
            "badBase64": {"type": "bytes", "value": "***"},
            "unknownTag": {"type": "date", "value": "2024-01-01"},
            "badListItem": {"type": "list", "value": [{"type": "int", "value": "x"}]},
            "wholeDoubleAsInt": {"type": "int", "value": 4.0}
        }
    })";
    writeFile(path(), contents);
    {
        // No setter is called in this scope; loading alone makes the backup and rewrites the file.
        UserDefaults defaults(path());
        EXPECT_EQ(defaults.keys(), (QStringList{u"good"_s, u"wholeDoubleAsInt"_s}));
        EXPECT_EQ(defaults.intValue(u"wholeDoubleAsInt"_s), 4);
    }
    // The original is kept aside untouched; the file now holds only what was readable, so the
    // next start is clean.
    const QStringList backups = corruptBackups();
    ASSERT_EQ(backups.size(), 1);
    EXPECT_EQ(readFile(m_dir.filePath(backups[0])), contents);
    // Clears what the first load logged, so the final check covers the second load alone.
    m_log.clear();
    EXPECT_EQ(UserDefaults(path()).stringValue(u"good"_s), u"kept"_s);
    EXPECT_TRUE(m_log.records().isEmpty());
}

TEST_F(UserDefaultsTest, StandardStoreLivesAtThePreferencesPathAndCanBeReplaced)
{
    // The standard store is made once per process, at the preferences path of the home it runs
    // in (this program's throw-away home), and then kept: a later test, or this one repeated,
    // finds the same store.
    UserDefaults& standard = UserDefaults::standard();
    EXPECT_EQ(standard.filePath(), QDir::homePath() + u"/.config/Corvalune/preferences.json"_s);
    EXPECT_EQ(standard.filePath(), PlatformPaths::preferencesFilePath());
    EXPECT_EQ(&UserDefaults::standard(), &standard);

    UserDefaults replacement(path());
    UserDefaults::setStandard(&replacement);
    EXPECT_EQ(&UserDefaults::standard(), &replacement);
    // Must run before the local replacement is destroyed, or the global store would point at a
    // dead object. The check above is an EXPECT because a failed ASSERT would return early and
    // skip this reset. Passing null brings back the store made for the process.
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(&UserDefaults::standard(), &standard);
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    UserDefaults defaults(path());
    constexpr int kThreads = 4;
    constexpr int kKeys = 5;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while threads are starting. The store
        // is captured by reference and so must outlive the threads.
        threads.emplace_back(QThread::create([&defaults, t] {
            for (int i = 0; i < kKeys; ++i) {
                // Thread 1 with i = 2 writes "t1.k2", so no two threads share a key and an
                // overwritten update shows up as a missing one.
                defaults.setInt(u"t%1.k%2"_s.arg(t).arg(i), i);
            }
        }));
        threads.back()->start();
    }
    for (auto& thread : threads) {
        // Waiting makes the writes complete before the file is read, and a QThread must not be
        // destroyed while it is running.
        thread->wait();
    }
    // The count is taken from a fresh load, so all 20 keys must have reached the file, not just
    // memory.
    EXPECT_EQ(UserDefaults(path()).keys().size(), kThreads * kKeys);
}

} // namespace
} // namespace cvl
