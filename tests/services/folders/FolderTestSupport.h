#pragma once

// Fixtures of the folder-access tests: a throw-away folder tree, the scripted bookmark backend and
// the scripted dialog service the objects under test are handed, and a captured log.

#include "testing/doubles/ScriptedBookmarkBackend.h"
#include "services/CorvaluneFolderRegistry.h"
#include "services/DialogService.h"
#include "services/FolderPaths.h"
#include "testing/doubles/ScriptedDialogService.h"
#include "support/log/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QUrl& value, std::ostream* out)
{
    *out << value.toString().toStdString();
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << '[' << value.join(u", ").toStdString() << ']';
}

namespace folders_test {

using Registry = CorvaluneFolderRegistry;
using Snapshot = CorvaluneFolderRegistry::Snapshot;

class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tree.isValid());
        m_root = QDir(m_tree.path()).canonicalPath();
    }

    // A folder below the tree (made with its parents); its canonical path.
    QString folder(const QString& relative)
    {
        EXPECT_TRUE(QDir(m_root).mkpath(relative)) << relative.toStdString();
        return m_root + u'/' + relative;
    }

    QString link(const QString& relative, const QString& target)
    {
        const QString path = m_root + u'/' + relative;
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }

    QString registryPath() const { return m_root + QStringLiteral("/Support/Corvalune/folder-registry.json"); }
    QUrl registryURL() const { return QUrl::fromLocalFile(registryPath()); }

    std::unique_ptr<Registry> loadRegistry() { return Registry::load(m_bookmarks, registryURL()); }

    QByteArray bookmarkOf(const QString& path) { return m_bookmarks.createBookmark(path); }

    QByteArray readRegistryFile() const
    {
        QFile file(registryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void writeRegistryFile(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(registryPath()).absolutePath());
        QFile file(registryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    QTemporaryDir m_tree;
    QString m_root;
    cvl::ScriptedBookmarkBackend m_bookmarks;
    ScriptedDialogService m_dialogs;
    cvl::LogCapture m_log;
};

} // namespace folders_test

#include "common/TestSupport.h"
#include "services/FolderAccessExecutor.h"

#include <QCoreApplication>
#include <QSemaphore>

namespace folders_test {

// Lets every piece of background folder work finish and its result land on the main thread.
inline void settleFolderWork(Registry* registry = nullptr)
{
    for (int round = 0; round < 3; ++round) {
        cvl::test::runTask(cvl::folderAccessExecutor().run([] {}));
        QCoreApplication::processEvents();
    }
    if (registry != nullptr) {
        cvl::test::runTask(registry->waitForPendingWrites());
    }
}

// Holds the background folder queue until `release`, so a test can look at the state while a
// resolution is still under way.
class FolderWorkGate {
public:
    FolderWorkGate()
        : m_held(cvl::folderAccessExecutor().run([gate = &m_gate] { gate->acquire(); }))
    {
    }
    ~FolderWorkGate() { release(); }

    void release()
    {
        if (!m_released) {
            m_released = true;
            m_gate.release();
            cvl::test::runTask(std::move(m_held));
        }
    }

private:
    QSemaphore m_gate;
    QCoro::Task<> m_held;
    bool m_released = false;
};

} // namespace folders_test
