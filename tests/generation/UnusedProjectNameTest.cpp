// A new build's name beside the projects already in the output folder.

#include "generation/UnusedProjectName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using cvl::generation::unusedProjectName;

namespace {

TEST(UnusedProjectName, ATakenNameGetsTheFirstFreeNumberAsACopyWould)
{
    struct Case {
        const char* name;
        QStringList folderHolds; // folders, and files when they end in "!"
        QString projectName;
        QString expected;
    };
    const QString longName = QString(118, u'a');
    const std::vector<Case> cases {
        { "empty folder", {}, u"Easter Sunday"_s, u"Easter Sunday"_s },
        { "another project", { u"Christmas Eve Project"_s }, u"Easter Sunday"_s, u"Easter Sunday"_s },
        { "built once", { u"Easter Sunday Project"_s }, u"Easter Sunday"_s, u"Easter Sunday 2"_s },
        { "built three times", { u"Easter Sunday Project"_s, u"Easter Sunday 2 Project"_s, u"Easter Sunday 3 Project"_s },
            u"Easter Sunday"_s, u"Easter Sunday 4"_s },
        { "a gap is filled", { u"Easter Sunday Project"_s, u"Easter Sunday 3 Project"_s }, u"Easter Sunday"_s,
            u"Easter Sunday 2"_s },
        // A drive that ignores case keeps one of the two; a file of that name blocks the folder too.
        { "other case", { u"EASTER SUNDAY Project"_s }, u"Easter Sunday"_s, u"Easter Sunday 2"_s },
        { "a file of that name", { u"Easter Sunday Project!"_s }, u"Easter Sunday"_s, u"Easter Sunday 2"_s },
        { "only the set's own name", { u"Easter Sunday"_s, u"Easter Sunday.als!"_s }, u"Easter Sunday"_s,
            u"Easter Sunday"_s },
        { "kept within 120 characters", { longName + u" Project"_s }, longName, QString(118, u'a') + u" 2"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir output;
        ASSERT_TRUE(output.isValid());
        for (QString entry : c.folderHolds) {
            if (entry.endsWith(u'!')) {
                entry.chop(1);
                QFile file(QDir(output.path()).filePath(entry));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            } else {
                ASSERT_TRUE(QDir(output.path()).mkdir(entry));
            }
        }
        const QString chosen = unusedProjectName(output.path(), c.projectName);
        EXPECT_EQ(chosen, c.expected);
        EXPECT_LE(chosen.size(), 120);
    }
}

TEST(UnusedProjectName, NothingToCompareWithLeavesTheNameAsItIs)
{
    QTemporaryDir output;
    ASSERT_TRUE(QDir(output.path()).mkdir(u" Project"_s));
    EXPECT_EQ(unusedProjectName(output.path(), u" "_s), u" "_s);
    EXPECT_EQ(unusedProjectName(QString(), u"Easter"_s), u"Easter"_s);
    EXPECT_EQ(unusedProjectName(QDir(output.path()).filePath(u"missing"_s), u"Easter"_s), u"Easter"_s);
}

} // namespace
