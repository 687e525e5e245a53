// Writes a LiveSetDocument as the Live version it names: the XML Live itself writes, gzip-compressed.
// A set of ours is built inside its major's skeleton (LiveSetSkeleton), its tracks and clips in the
// shape the release table gives that major (LiveSetRelease).
#pragma once

#include "helper/liveset/LiveSetNewFile.h"
#include "helper/liveset/LiveSetRelease.h"
#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"
#include "helper/liveset/LiveSetError.h"

#include <QByteArray>
#include <QString>

namespace cvl::helper {

class LiveSetWriter {
public:
    // The XML text, exactly as Live writes it. LiveSetError (unsupported) for a document no set can
    // hold: a tempo or time that is not a finite number, a meter Live cannot express, a clip without a
    // file or overlapping the next clip of its track.
    static QByteArray toXml(const LiveSetDocument& document);
    // As a release of the table writes it (its header empty for a row without one): the shape a
    // layout takes to go into a set that release saved. `document.version` is not read.
    static QByteArray toXml(const LiveSetDocument& document, const LiveSetRelease& release);
    // The same set as an element tree, never written as text: what moves into a user's set.
    static LiveSetElement toTree(const LiveSetDocument& document, const LiveSetRelease& release);

    // The gzip-compressed set written to a new file. Never replaces an existing file (Kind::exists):
    // the set goes to a temporary in the same folder and is linked into place only when complete, so
    // a failure leaves no half file behind (Kind::unwritable, with the system's reason). `write`:
    // writeNewLiveSetFile's.
    static void writeFile(const LiveSetDocument& document, const QString& path, const LiveSetFileWrite& write = {});
    // The set's file as writeFile() writes it: the XML, gzip-compressed.
    static QByteArray fileBytes(const LiveSetDocument& document);
};

} // namespace cvl::helper
