#pragma once

#include <QString>

namespace Tarnivex::Workspace {

class SupportRequestItemViewModel;

// A request to show a request's chat view. Activate: the technician asked for it (open or bring forward
// the chat window); otherwise the chat asked for attention (leave an open window alone, else show the chat
// panel of the request's screen view, else open the window without the focus).
struct ChatViewRequest {
    SupportRequestItemViewModel* Item = nullptr;
    bool Activate = false;

    bool operator==(const ChatViewRequest& other) const = default;
    QString ToString() const;
};

} // namespace Tarnivex::Workspace
