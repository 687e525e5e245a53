// Puts a finished .als on disk as a new file, for sets whose XML comes from elsewhere than
// LiveSetWriter (a set built inside a user's template).
#pragma once

#include "helper/liveset/LiveSetError.h"

#include <QByteArray>
#include <QString>

namespace cvl::helper {

// The bytes (already gzip-compressed) written to a new file at `path`. Never replaces an existing
// file (Kind::exists); the bytes go to a temporary beside it and are linked into place only when
// complete, so a failure leaves no half file behind (Kind::unwritable, with the system's reason).
void writeNewLiveSetFile(const QByteArray& compressed, const QString& path);

} // namespace cvl::helper
