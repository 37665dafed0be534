#include "ChatViewController.h"

namespace Tarnivex::Workspace {

namespace {

ChatViewController::FilesOpener& Opener()
{
    static ChatViewController::FilesOpener opener;
    return opener;
}

} // namespace

ChatViewController::ChatViewController(QObject* parent) : QObject(parent) {}

void ChatViewController::SetChat(ChatSessionViewModel* chat)
{
    if (chat_ == chat)
        return;
    chat_ = chat;
    Q_EMIT chatChanged();
}

bool ChatViewController::enterPressed(int modifiers)
{
    if (modifiers & Qt::ShiftModifier)
        return false;
    if (!chat_)
        return false;
    Core::Command* send = chat_->SendCommand();
    if (send->CanExecute())
        send->execute();
    return true;
}

void ChatViewController::editDraft(const QString& text)
{
    if (chat_)
        chat_->SetDraft(text.left(ChatSessionViewModel::MaxMessageLength));
}

void ChatViewController::openFiles(QWindow* owner)
{
    if (chat_ && Opener())
        Opener()(*chat_, owner);
}

void ChatViewController::SetFilesOpener(FilesOpener opener)
{
    Opener() = std::move(opener);
}

} // namespace Tarnivex::Workspace
