// The absolute path Live 10 keeps in a file reference's `Data`, written and read back.
#pragma once

#include <QString>

namespace cvl::helper {

// A path as Live 10's `FileRef/Data` holds it: UTF-16LE with a closing null, in upper-case hex.
QString live10PathData(const QString& path);
// The absolute path a Live 10 `FileRef/Data` holds, read back ("C:\\x.wav" as "C:/x.wav"): its hex
// (whitespace between the digits allowed, as Live breaks it into lines) as UTF-16LE up to its null.
// Empty for anything else `Data` may hold, such as a Mac's alias record, and for text that is not
// hex, not a whole number of UTF-16 units or not an absolute path.
QString live10PathFromData(const QString& data);

} // namespace cvl::helper
