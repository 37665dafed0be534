#pragma once

#include "BoundAction.h"

// Declared with the screen view, which takes it as the panel builds it.
#include "views/screen/ScreenViewRequest.h"

namespace Tarnivex::Workspace {
using Views::ScreenViewRequest;
}
