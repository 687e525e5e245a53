#pragma once

#include <QString>

namespace cvl::helper {

// A project's name as the name of its folder ("<name> Project") and of its Live set ("<name>.als"):
// tabs and line breaks read as spaces, other control characters removed, path separators turned into dashes, no leading dot (so no name can
// climb out of the output folder or hide), and cut between two characters so that the longer of the
// two file names fits the 255 bytes a Linux file name may have. Accents, quotes and emoji stay.
QString projectFileName(const QString& projectName);

} // namespace cvl::helper
