#pragma once

#include "support/text/PortableFileName.h"

#include <QString>

namespace cvl::helper {

// A project's name as the name of its folder ("<name> Project") and of its Live set
// (cvl::text::liveSetFileName: "<name>.als", an "a. m."'s last full stop lent to the extension),
// by the rule the app shows the name with (cvl::text::projectNameForFiles), applied again here where
// the folder and the file are made, whoever sent the name: no character Windows or macOS refuses or
// misreads (`< > : " / \ | ? *`, control characters; a time's colon a full stop), no leading dot (so
// no name can climb out of the output folder or hide), no trailing full stop but an "a. m."'s, no device name
// of Windows, and cut after a word so that it keeps 120 characters and the longer of the two file
// names fits the 255 bytes a file name may have. Accents and emoji stay.
QString projectFileName(const QString& projectName);

} // namespace cvl::helper
