// Documents and comparisons shared by the Live set tests.
#pragma once

#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

#include <QString>
#include <QStringList>

namespace cvl::test {

// Three songs as a set list makes them: 72 BPM 4/4 for 288 beats, 128 BPM 6/8 from beat 288 for 384
// beats, 96.5 BPM 3/4 from beat 672. A Click track has a clip per song, a Bass track skips song B;
// names carry markup characters, accents, an emoji and a control character.
helper::LiveSetDocument threeSongDocument(helper::LiveVersion version);

// One track with song A's bass only, over the three songs' tempo, meter and locators: the set the
// reference listings in tests/fixtures/liveset/ describe.
helper::LiveSetDocument oneClipDocument(helper::LiveVersion version);

helper::LiveSetSample stemSample(const QString& song, const QString& role, double seconds);

// Differences between an element and a reference listing: element names and order, attribute names
// and order, and every attribute value except those the listing gives as "*".
QStringList treeDifferences(const helper::LiveSetElement& expected, const helper::LiveSetElement& actual);

helper::LiveSetElement fixtureTree(const QString& name);

} // namespace cvl::test
