#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace cvl {

class BookmarkBackend;

// Ownership of one started security scope while it travels from the background task that started
// it to the main-thread code that adopts it. Whoever ends up with the scope calls `release` and
// stops it later itself; when nobody does (the value was dropped, the awaiting coroutine went
// away), the last owner of the lease stops the scope, exactly once.
class SecurityScopeLease {
public:
    // Takes over a scope that was already started on `path` through `bookmarks`, which stops it
    // and must outlive the lease.
    [[nodiscard]] static std::shared_ptr<SecurityScopeLease> adopt(QString path, BookmarkBackend& bookmarks);

    ~SecurityScopeLease();
    SecurityScopeLease(const SecurityScopeLease&) = delete;
    SecurityScopeLease& operator=(const SecurityScopeLease&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    // Still owned here: neither stopped nor released.
    [[nodiscard]] bool isHeld() const { return m_held.load(); }

    // Stops the scope now, unless it was stopped or released already.
    void stop();
    // Hands the scope over to the caller, who stops it later.
    void release();

private:
    SecurityScopeLease(QString path, BookmarkBackend& bookmarks)
        : m_path(std::move(path))
        , m_bookmarks(bookmarks)
    {
    }

    QString m_path;
    BookmarkBackend& m_bookmarks;
    std::atomic<bool> m_held { true };
};

} // namespace cvl
