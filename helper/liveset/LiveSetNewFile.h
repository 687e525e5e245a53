// Puts a finished .als on disk as a new file, for sets whose XML comes from elsewhere than
// LiveSetWriter (a set built inside a user's template).
#pragma once

#include "helper/liveset/LiveSetError.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace cvl::helper {

// The bytes (already gzip-compressed) written to a new file at `path`. Never replaces an existing
// file (Kind::exists); the bytes go to a temporary beside it and are linked into place only when
// complete, so a failure leaves no half file behind (Kind::unwritable, with the system's reason).
// `write`: write() as the caller's file system makes it (the bytes written or -errno); none: the
// system's own. A full disk is Kind::unwritable with its errno in systemError.
using LiveSetFileWrite = std::function<ssize_t(int fd, const char* bytes, size_t length)>;
void writeNewLiveSetFile(const QByteArray& compressed, const QString& path, const LiveSetFileWrite& write = {});

} // namespace cvl::helper
