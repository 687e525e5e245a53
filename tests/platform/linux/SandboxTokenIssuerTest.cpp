/*
 * Checks when issueFile hands out a token for a class and a path, using real temporary folders and
 * their permission bits. A token is expected only for a known class and an existing path whose
 * access the process really has. Tokens must also hide the path and differ from one call to the
 * next.
 */
#include "platform/linux/SandboxTokenIssuer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using cvl::SandboxTokenIssuer;

namespace {

TEST(SandboxTokenIssuer, IssuesOnlyWhenTheAccessIsGranted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString missing = dir.filePath(u"missing"_s);
    struct Case {
        const char* name;
        QString extensionClass;
        QString path;
        bool issued;
    };
    // The last path holds the existing folder, a NUL and x: read as a C string it would end at the
    // NUL and name the folder itself, so it must be refused whole. Likewise, trimming the leading
    // space would turn a wrong path into a valid one.
    const Case cases[] = {
        { "read of a folder", SandboxTokenIssuer::readClass(), folder, true },
        { "read-write of a writable folder", SandboxTokenIssuer::readWriteClass(), folder, true },
        { "read of a missing path", SandboxTokenIssuer::readClass(), missing, false },
        { "read-write of a missing path", SandboxTokenIssuer::readWriteClass(), missing, false },
        { "empty path", SandboxTokenIssuer::readClass(), QString(), false },
        { "path with surrounding spaces is not trimmed", SandboxTokenIssuer::readClass(), u" "_s + folder, false },
        { "unknown extension class", u"com.apple.app-sandbox.execute"_s, folder, false },
        { "path with an inner NUL", SandboxTokenIssuer::readClass(), folder + QChar(0) + u"x"_s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto token = SandboxTokenIssuer::issueFile(c.extensionClass, c.path);
        EXPECT_EQ(token.has_value(), c.issued);
        if (token) {
            EXPECT_FALSE(token->isEmpty());
            EXPECT_FALSE(token->contains(QChar(0)));
            EXPECT_FALSE(token->contains(folder)) << "a token is opaque";
        }
    }
}

TEST(SandboxTokenIssuer, RefusesWritingWhereTheProcessMayOnlyRead)
{
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not bind root";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString readOnly = dir.filePath(u"read-only"_s);
    ASSERT_TRUE(QDir().mkdir(readOnly));
    // Read and execute without write: the folder can still be listed and entered, so only the
    // read-write request should fail.
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // These are EXPECT checks, so a failure still reaches the line that restores the permissions.
    EXPECT_TRUE(SandboxTokenIssuer::issueFile(SandboxTokenIssuer::readClass(), readOnly).has_value());
    EXPECT_FALSE(SandboxTokenIssuer::issueFile(SandboxTokenIssuer::readWriteClass(), readOnly).has_value());
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(SandboxTokenIssuer, EveryTokenIsNew)
{
    QTemporaryDir dir;
    const auto first = SandboxTokenIssuer::issueFile(SandboxTokenIssuer::readClass(), dir.path());
    const auto second = SandboxTokenIssuer::issueFile(SandboxTokenIssuer::readClass(), dir.path());
    // Stops here if either token is missing, as the comparison below dereferences both.
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

} // namespace
