#pragma once

// Declared with the screen view, which takes it as the panel builds it.
#include "views/screen/ComputerInfoAnswer.h"

namespace Tarnivex::Workspace {
using Views::ComputerInfoAnswer;
}
