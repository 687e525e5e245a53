/*
 * Checks the labels that stand for paths in log lines, and the issuing, recording and clearing of
 * folder access tokens. The label functions reduce a path to its last component, and the token log
 * lines carry such a label in place of the path. Issuing alone leaves the recorded tokens
 * untouched, whereas issuing with recording stores the result under its path until the tokens are
 * cleared. The fixture captures the log, so the tests compare both the returned values and the
 * exact lines.
 */
#include "QtPrinters.h"
#include "common/TestSupport.h"

#include "services/FolderAccessTokens.h"
#include "services/PathLogLabel.h"
#include "support/log/LogCapture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using Access = FolderAccessTokens::Access;

namespace {

TEST(PathLabels, ShowOnlyTheLastComponent)
{
    struct Case {
        QString path;
        QString expected;
    };
    // A trailing slash is ignored and white space around the last component is trimmed, so
    // "/Users/me/ Sunday \n" gives "Sunday". A component that is blank after trimming becomes
    // "<path>", but the root stays "/".
    const Case cases[] = {
        { u"/Users/me/Music/Stems"_s, u"Stems"_s },
        { u"/Users/me/Music/Stems/"_s, u"Stems"_s },
        { u"/Users/me/Music/   "_s, u"<path>"_s },
        { u"/Users/me/ Sunday \n"_s, u"Sunday"_s },
        { QString(), u"<path>"_s },
        { u"/"_s, u"/"_s },
        { u"Stems"_s, u"Stems"_s },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logPathLabel(c.path), c.expected) << c.path.toStdString();
    }
    EXPECT_EQ(logPathLabel(QUrl::fromLocalFile(u"/Users/me/Music/Stems/"_s)), u"Stems"_s);

    EXPECT_EQ(pathLogLabel(std::nullopt), u"<none>"_s);
    EXPECT_EQ(pathLogLabel(u" \n"_s), u"<none>"_s);
    EXPECT_EQ(pathLogLabel(u"/a/   "_s), u"<path>"_s);
    EXPECT_EQ(pathLogLabel(u"/Users/me/Music/Corvalune"_s), u"Corvalune"_s);
}

class FolderAccessTokensTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    cvl::LogCapture logs;
    FolderAccessTokens folderTokens;

    // Nothing creates this entry in the temporary directory, so issuing a token for it is refused.
    QString missing() const { return dir.filePath(u"missing"_s); }
    QStringList lines() const { return logs.messages(u"FolderAccessTokens"_s); }
};

TEST_F(FolderAccessTokensTest, LogsTheLengthOfATokenNeverTheToken)
{
    const auto token = FolderAccessTokens::issueToken(dir.path(), Access::readWrite);
    ASSERT_TRUE(token.has_value());
    const QString label = logPathLabel(dir.path());
    // Comparing the whole list also proves that issuing logs exactly one line.
    EXPECT_EQ(lines(),
        QStringList { u"[folder-token] issued token access=read-write path_label="_s + label + u" tokenLen="_s
            + QString::number(token->size()) });
    // This goes through the records of every captured category, not just the one that lines()
    // selects.
    for (const auto& record : logs.records()) {
        EXPECT_FALSE(record.message.contains(*token));
        EXPECT_FALSE(record.message.contains(dir.path()));
    }
    EXPECT_TRUE(folderTokens.issuedTokens().isEmpty()) << "issueToken records nothing";
}

TEST_F(FolderAccessTokensTest, ARefusalIsLoggedAndReturnsNothing)
{
    EXPECT_EQ(FolderAccessTokens::issueToken(missing(), Access::read), std::nullopt);
    EXPECT_EQ(lines(),
        QStringList { u"[folder-token] issue FAILED type=read access=read "
                      u"path_label=missing"_s });
}

TEST_F(FolderAccessTokensTest, RecordsTheLatestTokenPerPath)
{
    const QString path = dir.path();
    const auto first = cvl::test::runTask(folderTokens.issueAndRecordToken(path, Access::read));
    const auto second = cvl::test::runTask(folderTokens.issueAndRecordToken(path, Access::readWrite));
    ASSERT_TRUE(first && second);
    // The map is keyed by path alone, so the read-write token replaces the read token for the same
    // folder.
    EXPECT_EQ(folderTokens.issuedTokens(), (QMap<QString, QString> { { path, *second } }));

    // A refusal records nothing and keeps what was there.
    EXPECT_EQ(cvl::test::runTask(folderTokens.issueAndRecordToken(missing(), Access::read)), std::nullopt);
    // Recording takes the path as given, without checking that it exists. The map then holds two
    // entries: the temporary folder and this one.
    folderTokens.recordToken(missing() + u"/x"_s, u"t"_s);
    EXPECT_EQ(folderTokens.issuedTokens().size(), 2);
    EXPECT_EQ(folderTokens.issuedTokens().value(path), *second);
}

TEST_F(FolderAccessTokensTest, ClearingLogsOnlyWhenThereWasSomething)
{
    folderTokens.clearIssuedTokens();
    EXPECT_TRUE(lines().isEmpty());

    for (const QString& name : { u"a"_s, u"b"_s, u"c"_s }) {
        folderTokens.recordToken(dir.filePath(name), u"token-"_s + name);
    }
    // The first call drops three tokens and logs the count. The second finds nothing, so the log
    // still holds a single line.
    folderTokens.clearIssuedTokens();
    folderTokens.clearIssuedTokens();
    EXPECT_TRUE(folderTokens.issuedTokens().isEmpty());
    EXPECT_EQ(lines(), QStringList { u"[folder-token] cleared 3 issued token(s)"_s });
}

} // namespace
