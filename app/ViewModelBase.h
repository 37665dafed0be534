#pragma once
// The page-model base lives with the lowest page model that uses it (the sign-in page, server/).
#include "server/ViewModelBase.h"

namespace Tarnivex::App {
using Server::ViewModelBase;
} // namespace Tarnivex::App
