#pragma once

#include "CommanderChat.h"

#include <memory>

namespace Tarnivex::Workspace {
class ChatSessionViewModel;
}

namespace Tarnivex::Files {

// Makes a CommanderChat follow the chat of a support request: its request id, its title, the customer's
// consent, the host when this technician is a guest, and the transfer engine lent to the chat (Attach and
// Detach as the chat gets and loses it). A file operation is reported through the chat. Once the chat goes,
// the engine is detached and a report fails. The follow ends with the last owner of the returned chat.
// Main thread only.
class SessionChatFollower {
public:
    static std::shared_ptr<CommanderChat> Follow(Workspace::ChatSessionViewModel& chat);
};

} // namespace Tarnivex::Files
