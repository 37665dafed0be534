#pragma once

#include "ChatSessionViewModel.h"

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

// What the chat view does beyond its bindings: Enter in the message box sends (Shift+Enter breaks the
// line), the draft is kept to what the server takes, and the Files button opens the file commander of the
// chat through the opener the shell sets.
class ChatViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        Tarnivex::Workspace::ChatSessionViewModel* chat READ Chat WRITE SetChat NOTIFY chatChanged FINAL)
public:
    // Opens the file commander of a chat, centred on the window (none when the view is in no window).
    using FilesOpener = std::function<void(ChatSessionViewModel& chat, QWindow* owner)>;

    explicit ChatViewController(QObject* parent = nullptr);

    ChatSessionViewModel* Chat() const { return chat_; }
    void SetChat(ChatSessionViewModel* chat);

    // Enter or Return in the message box: true when the key is taken (no line break goes in), which is
    // every Enter without Shift while a chat is bound; it sends when the send command can run.
    Q_INVOKABLE bool enterPressed(int modifiers);
    // The box's text, cut to the longest message the server takes.
    Q_INVOKABLE void editDraft(const QString& text);
    Q_INVOKABLE void openFiles(QWindow* owner);

    // UI thread; none: the Files button does nothing.
    static void SetFilesOpener(FilesOpener opener);

Q_SIGNALS:
    void chatChanged();

private:
    QPointer<ChatSessionViewModel> chat_;
};

} // namespace Tarnivex::Workspace
