// A new set's own parts for each Live major, as Live itself writes them (the format notes' listings
// of a new set: the main and pre-hear tracks with their fixed pointee Ids, scenes, transport, grid,
// view states), kept as resources (skeletons/live10.xml, live11.xml, live12.xml): the `LiveSet`
// element of a set with no tracks and no locators, at 120 BPM in 4/4. A set of ours is built inside
// it as inside a user's template.
#pragma once

#include "helper/liveset/LiveSetDocument.h"
#include "helper/liveset/LiveSetElement.h"

namespace cvl::helper {

// Read once per process; never changed.
const LiveSetElement& liveSetSkeleton(LiveVersion major);

} // namespace cvl::helper
