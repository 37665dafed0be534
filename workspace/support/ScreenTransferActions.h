#pragma once

#include "BoundAction.h"

// Declared with the screen view, which takes it as the panel builds it.
#include "views/screen/ScreenTransferActions.h"

namespace Tarnivex::Workspace {
using Views::ScreenTransferActions;
}
