#pragma once

// The roles a stem plays are the media vocabulary's, which the app's discovery shares; the engine
// names them as its own.
#include "media/StemRoles.h"

namespace cvl::helper {

using media::StemRole;
using media::stemRoleColorIndex;
using media::stemRoleCode;
using media::stemRoleForFileName;
using media::stemRoleForName;
using media::stemRolesInTrackOrder;
using media::stemRoleTrackName;
using media::stemTracksFor;

} // namespace cvl::helper
