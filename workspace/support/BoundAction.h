#pragma once

// Declared with the screen view's records, whose functions the panel binds.
#include "views/screen/BoundAction.h"

namespace Tarnivex::Workspace {
using Views::BoundAction;
}
