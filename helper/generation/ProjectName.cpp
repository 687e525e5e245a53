#include "helper/generation/ProjectName.h"

#include "support/text/PortableFileName.h"

namespace cvl::helper {

namespace {

// " Project" is the longer of the two suffixes the name is given.
constexpr qsizetype maximumNameBytes = 255 - 8;

} // namespace

QString projectFileName(const QString& projectName)
{
    const QString name
        = cvl::text::projectNameForFiles(projectName, cvl::text::maxProjectNameCharacters, maximumNameBytes);
    return name.isEmpty() ? QStringLiteral("Corvalune Set") : name;
}

} // namespace cvl::helper
