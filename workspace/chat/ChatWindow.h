#pragma once

#include "ChatSessionViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <memory>

namespace Tarnivex::Workspace {

// The stand-alone window of one chat (ChatWindow.qml around a chat view). It tells its chat when it is
// shown and closed, marks the chat read when it is activated, and reports its microphone control as seen
// (Watch) at once when it was opened on the technician's request, else at the first click in it or when
// the home page brings it to the front. UI thread.
class ChatWindow : public QObject {
    Q_OBJECT
public:
    ChatWindow(QQmlEngine& engine, ChatSessionViewModel* chat, bool activate, QObject* parent = nullptr);
    ~ChatWindow() override;

    // Shows the window, activated when the window was made to be.
    void Show();
    void Watch();
    QQuickWindow* Window() const { return window_.get(); }
    ChatSessionViewModel* Chat() const { return chat_; }
    bool IsOpen() const { return open_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnVisible(bool visible);

    QPointer<ChatSessionViewModel> chat_;
    const bool activate_;
    bool open_ = false;
    bool microphoneReported_ = false;
    std::unique_ptr<QQuickWindow> window_;
};

} // namespace Tarnivex::Workspace
