#pragma once

// The name a new build takes in the output folder. The engine writes "<name> Project/<name>.als"
// there, so a second build of the same plan or set list under the same name would land on the
// first one, with whatever the team changed in that Live set since. A name already taken gets a
// number, as a file manager names a copy: "Easter Sunday 2", then "Easter Sunday 3".

#include <QString>

namespace cvl::generation {

// The longest project name, in user-perceived characters.
inline constexpr qsizetype maxProjectNameCharacters = 120;

// `name` as the project's folder and Live set are named: a portable file name
// (cvl::text::portableFileName) in which the colon of a time becomes a full stop ("9.00", as the
// app's own font has no RATIO to show it with), that ends in no full stop (the engine adds ".als":
// "9.00 a. m.als", not "a. m..als"), and that, longer than `maxCharacters`, is cut after its last
// whole word that fits (mid-word only when its first word alone is longer). The one rule for the
// name the engine gets and the name the screen shows before the build.
[[nodiscard]] QString projectNameForFiles(const QString& name, qsizetype maxCharacters = maxProjectNameCharacters);

// `name` itself while no "<name> Project" is in `outputFolder` (compared without regard to case:
// an output folder on a drive that ignores case holds only one of "Easter Project" and "easter
// Project"); otherwise the first free "<name> N" from 2 on, kept within the 120 characters a project
// name may have. A blank name or output folder, or a folder that cannot be listed, gives `name`.
[[nodiscard]] QString unusedProjectName(const QString& outputFolder, const QString& name);

} // namespace cvl::generation
