#pragma once

// The name a new build takes in the output folder. The engine writes "<name> Project/<name>.als"
// there, so a second build of the same plan or set list under the same name would land on the
// first one, with whatever the team changed in that Live set since. A name already taken gets a
// number, as a file manager names a copy: "Easter Sunday 2", then "Easter Sunday 3".

#include "support/text/PortableFileName.h"

#include <QString>

namespace cvl::generation {

using cvl::text::maxProjectNameCharacters;

// `name` as the project's folder and Live set are named (cvl::text::projectNameForFiles, the rule
// the engine applies again where it makes them), cut at `maxCharacters`.
[[nodiscard]] QString projectNameForFiles(const QString& name, qsizetype maxCharacters = maxProjectNameCharacters);

// `name` itself while no "<name> Project" is in `outputFolder` (compared without regard to case:
// an output folder on a drive that ignores case holds only one of "Easter Project" and "easter
// Project"); otherwise the first free "<name> N" from 2 on, kept within the 120 characters a project
// name may have. A blank name or output folder, or a folder that cannot be listed, gives `name`.
[[nodiscard]] QString unusedProjectName(const QString& outputFolder, const QString& name);

} // namespace cvl::generation
