#include "platform/linux/FolderAccessTokenIssuer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using cvl::FolderAccessTokenIssuer;

namespace {

// Drops, for the calling thread only, the capabilities that let a process pass file permission
// checks (as root has them). True when the thread is now bound by permission bits.
bool withoutPermissionBypass()
{
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    for (const int capability : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER }) {
        const auto bit = 1u << (capability % 32);
        auto& word = data[capability / 32];
        word.effective &= ~bit;
        word.permitted &= ~bit;
        word.inheritable &= ~bit;
    }
    if (::syscall(SYS_capset, &header, data) != 0 || ::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    return (data[0].effective & (1u << CAP_DAC_OVERRIDE)) == 0;
}

TEST(FolderAccessTokenIssuer, IssuesOnlyWhenTheAccessIsGranted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    const QString missing = dir.filePath(u"missing"_s);
    struct Case {
        const char* name;
        QString access;
        QString path;
        bool issued;
    };
    const Case cases[] = {
        { "read of a folder", FolderAccessTokenIssuer::readAccess(), folder, true },
        { "read-write of a writable folder", FolderAccessTokenIssuer::readWriteAccess(), folder, true },
        { "read of a missing path", FolderAccessTokenIssuer::readAccess(), missing, false },
        { "read-write of a missing path", FolderAccessTokenIssuer::readWriteAccess(), missing, false },
        { "empty path", FolderAccessTokenIssuer::readAccess(), QString(), false },
        { "path with surrounding spaces is not trimmed", FolderAccessTokenIssuer::readAccess(), u" "_s + folder, false },
        { "unknown access", u"execute"_s, folder, false },
        { "path with an inner NUL", FolderAccessTokenIssuer::readAccess(), folder + QChar(0) + u"x"_s, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto token = FolderAccessTokenIssuer::issueFile(c.access, c.path);
        EXPECT_EQ(token.has_value(), c.issued);
        if (token) {
            EXPECT_FALSE(token->isEmpty());
            EXPECT_FALSE(token->contains(QChar(0)));
            EXPECT_FALSE(token->contains(folder)) << "a token is opaque";
        }
    }
}

// Root passes every permission check: run as root (as CI does), the check is made on a thread of
// its own that has given up root's bypass of file permissions, so it asks what a user would be told.
// Capabilities belong to each thread; the rest of the process keeps them.
TEST(FolderAccessTokenIssuer, RefusesWritingWhereTheProcessMayOnlyRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString readOnly = dir.filePath(u"read-only"_s);
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    std::optional<bool> bypassGivenUp;
    std::optional<QString> readToken;
    std::optional<QString> writeToken;
    std::thread check([&] {
        bypassGivenUp = withoutPermissionBypass();
        readToken = FolderAccessTokenIssuer::issueFile(FolderAccessTokenIssuer::readAccess(), readOnly);
        writeToken = FolderAccessTokenIssuer::issueFile(FolderAccessTokenIssuer::readWriteAccess(), readOnly);
    });
    check.join();
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(bypassGivenUp.value_or(false));
    EXPECT_TRUE(readToken.has_value());
    EXPECT_FALSE(writeToken.has_value());
}

TEST(FolderAccessTokenIssuer, EveryTokenIsNew)
{
    QTemporaryDir dir;
    const auto first = FolderAccessTokenIssuer::issueFile(FolderAccessTokenIssuer::readAccess(), dir.path());
    const auto second = FolderAccessTokenIssuer::issueFile(FolderAccessTokenIssuer::readAccess(), dir.path());
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
}

} // namespace
