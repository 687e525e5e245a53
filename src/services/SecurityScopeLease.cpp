#include "services/SecurityScopeLease.h"

#include "platform/linux/BookmarkBackend.h"

namespace cvl {

std::shared_ptr<SecurityScopeLease> SecurityScopeLease::adopt(QString path, BookmarkBackend& bookmarks)
{
    return std::shared_ptr<SecurityScopeLease>(new SecurityScopeLease(std::move(path), bookmarks));
}

SecurityScopeLease::~SecurityScopeLease()
{
    stop();
}

void SecurityScopeLease::stop()
{
    if (m_held.exchange(false)) {
        m_bookmarks.stopAccessing(m_path);
    }
}

void SecurityScopeLease::release()
{
    m_held.store(false);
}

} // namespace cvl
