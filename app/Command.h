#pragma once
// The shared command type lives with the lowest page model that uses it (the sign-in page, server/).
#include "server/Command.h"

namespace Tarnivex::App {
using Server::Command;
} // namespace Tarnivex::App
