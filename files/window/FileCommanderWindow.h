#pragma once

#include "CommanderDialog.h"
#include "files/models/FileCommanderViewModel.h"

#include "core/AsyncLatch.h"
#include "core/AsyncPromise.h"
#include "core/TimeSource.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUuid>
#include <QtQml/qqml.h>

#include <memory>
#include <optional>

class QQmlEngine;

namespace Tarnivex::Workspace {
class ChatSessionViewModel;
}

namespace Tarnivex::Files {

// The commander window of one support request: this computer's pane and the customer's, the function-key
// toolbar, the copy jobs and the in-window dialogs through which the commander model asks. At most one per
// support request. It owns its commander model and disposes it once the window has closed; it goes itself
// once no copy of its model runs any more. Main thread only.
class FileCommanderWindow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened with FileCommanderWindow::Open")
    Q_PROPERTY(Tarnivex::Files::FileCommanderViewModel* commander READ Commander CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Files::CommanderDialog* dialog READ Dialog CONSTANT FINAL)

public:
    struct DialogAnswer {
        std::optional<QString> Input;
        int Index = 0;
        bool ForAll = false;
    };

    // Shows the request's window, raising the open one; `owner` (may be null) centres it.
    static FileCommanderWindow* Open(std::shared_ptr<CommanderChat> chat, QWindow* owner, QQmlEngine& engine,
                                     Core::TimeSource& time = Core::TimeSource::System());
    // What the chat panel, the screen view and the home page call: the request's window on a CommanderChat
    // that follows `chat` (SessionChatFollower), or the open one raised.
    static FileCommanderWindow* Open(Workspace::ChatSessionViewModel& chat, QWindow* owner,
                                     QQmlEngine& engine);
    // Closes the request's window without a question; its copies are cancelled.
    static void CloseFor(const QUuid& requestId);
    static FileCommanderWindow* Find(const QUuid& requestId);

    ~FileCommanderWindow() override;

    FileCommanderViewModel* Commander() { return commander_; }
    CommanderDialog* Dialog() { return &dialog_; }
    QQuickWindow* Window() { return window_; }

    QCoro::Task<std::optional<QString>> AskNameAsync(QString title, std::optional<QString> preset);
    QCoro::Task<bool> ConfirmAsync(QString question, QString confirm);
    QCoro::Task<ConflictAnswer> ResolveConflictAsync(FileConflict conflict);
    QCoro::Task<DialogAnswer> ShowDialogAsync(QString title, std::optional<QString> body,
                                              std::optional<QString> input, bool forAll, QStringList buttons,
                                              int defaultIndex);
    static QString Describe(qint64 bytes, const std::optional<Contracts::DateTimeOffset>& modified);

    // The toolbar.
    Q_INVOKABLE void rename();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void move();
    Q_INVOKABLE void createFolder();
    Q_INVOKABLE void remove();
    // The window's closing handler: true lets the close go on.
    Q_INVOKABLE bool allowClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FileCommanderWindow(std::shared_ptr<CommanderChat> chat, Core::TimeSource& time);
    void Raise();
    QObject* Named(const char* name) const;
    QObject* ActivePane() const;
    void Complete(int index);
    void OnClosed();
    QCoro::Task<void> AskCloseAsync();

    static QHash<QUuid, QPointer<FileCommanderWindow>>& Map();

    const QUuid requestId_;
    FileCommanderViewModel* const commander_;
    CommanderDialog dialog_;
    QPointer<QQuickWindow> window_;
    std::optional<Core::AsyncPromise<int>> pending_;
    // Set and replaced whenever the pending dialog is done: the requests that wait behind it look again.
    std::shared_ptr<Core::AsyncLatch> dialogDone_ = std::make_shared<Core::AsyncLatch>();
    int cancelIndex_ = 0;
    int defaultIndex_ = 0;
    bool closeConfirmed_ = false;
    bool askingClose_ = false;
    bool closed_ = false;
};

} // namespace Tarnivex::Files
