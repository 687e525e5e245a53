// The read-only analysis of a song's own Live set, attached to a song in the Set Builder: what the
// set holds (tempo, meter, sections, tracks, clips, roles, routing, samples) and what makes it unsafe
// to use. The answer of "/attached_als/analyze", in the keys the app's analysis record reads.
#pragma once

#include <QJsonObject>
#include <QString>

namespace cvl::helper {

// Never throws: a file that is not a Live set, or one that cannot be read, is an analysis that says
// so (ok false, nothing safe, the reason under "unsupported_reasons"). The caller checks that the
// file exists.
QJsonObject analyzeAttachedSet(const QString& alsPath);

// The role a track's name gives it in the analysis' role groups ("Drums", "Guitars", "Loops/Misc"),
// "Other" when the name names none.
QString attachedSetRoleForTrackName(const QString& trackName);

} // namespace cvl::helper
