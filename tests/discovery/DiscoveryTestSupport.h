// Helpers shared by the discovery tests: printing Qt texts and building folder trees on disk.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString& value, std::ostream* out)
{
    *out << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QStringList& value, std::ostream* out)
{
    *out << "[\"" << value.join(u"\", \"").toStdString() << "\"]";
}

namespace cvl::test {

// A temporary folder tree. `add` takes paths relative to the root; a path ending in "/" is a
// folder, anything else an empty file (its folders are made as needed).
class FolderTree {
public:
    FolderTree() { EXPECT_TRUE(m_dir.isValid()); }

    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString path(const QString& relative) const { return m_dir.path() + u'/' + relative; }

    const FolderTree& add(const QStringList& entries) const
    {
        for (const QString& entry : entries) {
            const QString full = path(entry);
            if (entry.endsWith(u'/')) {
                EXPECT_TRUE(QDir().mkpath(full)) << full.toStdString();
                continue;
            }
            EXPECT_TRUE(QDir().mkpath(QFileInfo(full).path())) << full.toStdString();
            QFile file(full);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
        }
        return *this;
    }

private:
    QTemporaryDir m_dir;
};

} // namespace cvl::test
