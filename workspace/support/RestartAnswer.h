#pragma once

// Declared with the screen view, which takes it as the panel builds it.
#include "views/screen/RestartAnswer.h"

namespace Tarnivex::Workspace {
using Views::RestartAnswer;
}
