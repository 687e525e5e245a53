// The shapes one Live release gives what another writes differently: a set or clips written in the
// structure the writer knows turned into the structure of the release they are for. Used alike by a
// set of our own and by what a build puts into a user's template, so that a set keeps one release's
// shape throughout.
#pragma once

#include "helper/liveset/LiveSetElement.h"

#include <QString>

namespace cvl::helper {

// A subtree written in Live 11.0's structure (a whole set, or clips and tracks moved into a Live 10
// template) in Live 10's, as far as it is known: `ColorIndex` for `Color`, a clip's follow action as
// five flat values, the older `FileRef` (`Data` the path in hex UTF-16, its folders inside the
// project as `RelativePathElement`s), and nothing of what Live 11 brought: take lanes (`TakeLanes`,
// `TakeId`), linked tracks (`LinkedTrackGroupId`, `LinkedTrackGroups`), scene follow actions and scene
// tempo and meter.
void toLive10Shape(LiveSetElement& subtree);

// A path as Live 10's `FileRef/Data` holds it: UTF-16LE with a closing null, in upper-case hex.
QString live10PathData(const QString& path);
// The absolute path a Live 10 `FileRef/Data` holds, read back ("C:\\x.wav" as "C:/x.wav"): its hex
// (whitespace between the digits allowed, as Live breaks it into lines) as UTF-16LE up to its null.
// Empty for anything else `Data` may hold, such as a Mac's alias record, and for text that is not
// hex, not a whole number of UTF-16 units or not an absolute path.
QString live10PathFromData(const QString& data);

// The schema build of a set's MinorVersion ("12.0_12203" is 12203), 0 when it has none.
int liveSchemaBuild(const QString& minorVersion);

// Clips and tracks written in Live 12.2's structure, given the elements a later Live 12 release that
// saved a template writes too (`schemaBuild` as liveSchemaBuild reads it): 12.3's SourceHint and the
// mixers' and sequencers' ViewData, 12.4's clip AutomationEnvelopesListWrapper. Nothing changes for an
// earlier build.
void toLive12ReleaseShape(LiveSetElement& subtree, int schemaBuild);

// Tracks written in Live 11.0's structure with what Live 11.1 and later add (`MpeSettings` in every
// routing) when the template's schema build has it.
void toLive11ReleaseShape(LiveSetElement& subtree, int schemaBuild);

} // namespace cvl::helper
