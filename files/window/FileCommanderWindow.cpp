/*
 * Ties one QML window to the commander model and turns the model's questions into dialogs. Open
 * builds the controller and its view, after which events come back here: keys through eventFilter,
 * hiding through visibleChanged, dialog buttons through the answered signal. Commands go to
 * commander_, whose questions return through the callbacks set in the constructor and end in
 * ShowDialogAsync. That coroutine sleeps on pending_ until Complete hands it a button index.
 * OnClosed releases whoever still waits, and the object outlives its window while copies run.
 */
#include "FileCommanderWindow.h"

#include "files/models/SessionChatFollower.h"
#include "files/models/UiTasks.h"

#include "core/OwnerGuard.h"
#include "core/UnexpectedErrors.h"
#include "localization/CurrentLanguage.h"
#include "localization/FileSize.h"
#include "localization/FilesTexts.h"
#include "workspace/chat/ChatSessionViewModel.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

namespace Tarnivex::Files {

using Localization::FilesTexts;

// Entries are guarded pointers and own nothing: a destroyed window reads as null, so Find may
// return null for an id still listed.
QHash<QUuid, QPointer<FileCommanderWindow>>& FileCommanderWindow::Map()
{
    static QHash<QUuid, QPointer<FileCommanderWindow>> windows;
    return windows;
}

FileCommanderWindow* FileCommanderWindow::Find(const QUuid& requestId)
{
    return Map().value(requestId);
}

// The model is a child of this object and gets its callbacks here, before Open calls StartAsync.
// Each callback holds a guarded pointer and, once the window is gone, answers as a cancel would:
// no name, false, or Cancel.
FileCommanderWindow::FileCommanderWindow(std::shared_ptr<CommanderChat> chat, Core::TimeSource& time)
    : requestId_(chat ? chat->RequestId() : QUuid()),
      commander_(new FileCommanderViewModel(std::move(chat), time, this)), dialog_(this)
{
    connect(&dialog_, &CommanderDialog::answered, this, &FileCommanderWindow::Complete);
    QPointer<FileCommanderWindow> self(this);
    commander_->SetAskName([self](QString title, QString initial) -> QCoro::Task<std::optional<QString>> {
        if (!self) {
            co_return std::nullopt;
        }
        co_return co_await self->AskNameAsync(std::move(title), std::move(initial));
    });
    commander_->SetConfirm([self](QString question, QString confirm) -> QCoro::Task<bool> {
        if (!self) {
            co_return false;
        }
        co_return co_await self->ConfirmAsync(std::move(question), std::move(confirm));
    });
    commander_->SetResolveConflict([self](FileConflict conflict) -> QCoro::Task<ConflictAnswer> {
        if (!self) {
            co_return ConflictAnswer{ConflictChoice::Cancel, false};
        }
        co_return co_await self->ResolveConflictAsync(std::move(conflict));
    });
}

// window_ is null when the view failed to load or was already destroyed elsewhere, so the view is
// deleted at most once.
FileCommanderWindow::~FileCommanderWindow()
{
    if (window_) {
        delete window_;
    }
}

FileCommanderWindow* FileCommanderWindow::Open(std::shared_ptr<CommanderChat> chat, QWindow* owner,
                                               QQmlEngine& engine, Core::TimeSource& time)
{
    if (!chat) {
        throw Core::ArgumentError("chat");
    }
    if (FileCommanderWindow* open = Find(chat->RequestId())) {
        open->Raise();
        return open;
    }
    auto* window = new FileCommanderWindow(chat, time);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tarnivex/Files/CommanderWindowView.qml")));
    // Qt 6.4 crashes when a component that failed to load is asked to create with initial properties.
    QObject* root = component.isReady() ? component.createWithInitialProperties(
                                              {{QStringLiteral("controller"), QVariant::fromValue(window)}})
                                        : nullptr;
    // A root that is not a QQuickWindow counts as a failed load. It is deleted separately because
    // window_ stays null then, and nothing has entered the map yet, so a failed Open leaves no
    // entry behind.
    window->window_ = qobject_cast<QQuickWindow*>(root);
    if (!window->window_) {
        const QString errors = component.errorString();
        delete root;
        delete window;
        throw Core::InvalidOperationError(errors.toStdString());
    }
    QQuickWindow* const shown = window->window_;
    Map().insert(chat->RequestId(), window);
    shown->installEventFilter(window);
    // Hiding is taken as closing, whichever way it came about. The closed_ test keeps OnClosed
    // from running twice.
    QObject::connect(shown, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible && !window->closed_) {
            window->OnClosed();
        }
    });
    // Centres on the owner, else on the screen's free area, else on a fixed rectangle. With an
    // owner at x 100, 1600 wide, and a window 1000 wide, x becomes 100 + (1600 - 1000) / 2 = 400.
    // A window wider than the area starts left of it.
    const QRect area =
        owner ? owner->geometry()
              : (shown->screen() ? shown->screen()->availableGeometry() : QRect(0, 0, 1180, 740));
    shown->setTransientParent(owner);
    shown->setPosition(area.x() + (area.width() - shown->width()) / 2,
                       area.y() + (area.height() - shown->height()) / 2);
    shown->show();
    if (auto* list = window->Named("LocalPane")) {
        QMetaObject::invokeMethod(list, "focusList");
    }
    RunFromUi(window->commander_->StartAsync());
    return window;
}

FileCommanderWindow* FileCommanderWindow::Open(Workspace::ChatSessionViewModel& chat, QWindow* owner,
                                               QQmlEngine& engine)
{
    // Looked up before Follow, so that no second follower is made for a chat whose window is
    // already open.
    if (FileCommanderWindow* open = Find(chat.RequestId())) {
        open->Raise();
        return open;
    }
    return Open(SessionChatFollower::Follow(chat), owner, engine);
}

// A minimized window is restored first, since raising alone would leave it minimized.
void FileCommanderWindow::Raise()
{
    if (window_) {
        if (window_->windowStates() & Qt::WindowMinimized) {
            window_->showNormal();
        }
        window_->raise();
        window_->requestActivate();
    }
}

// Taking the entry out first lets a new window open for the same request while this one still
// winds down. closeConfirmed_ makes allowClose agree at once; the hiding that follows leads to
// OnClosed, which cancels through Dispose. An unknown id does nothing.
void FileCommanderWindow::CloseFor(const QUuid& requestId)
{
    const QPointer<FileCommanderWindow> window = Map().take(requestId);
    if (window && window->window_) {
        window->closeConfirmed_ = true;
        window->window_->close();
    }
}

// Searches the view's object tree by objectName, so the names used here must match those in the
// QML. The result is null without a window or a match, and callers test for it.
QObject* FileCommanderWindow::Named(const char* name) const
{
    return window_ ? window_->findChild<QObject*>(QString::fromLatin1(name)) : nullptr;
}

QObject* FileCommanderWindow::ActivePane() const
{
    return Named(commander_->Client()->IsActive() ? "ClientPane" : "LocalPane");
}

// Works on the active pane's current entry, while copy, move and remove take its selected entries.
void FileCommanderWindow::rename()
{
    RunFromUi(commander_->RenameAsync(commander_->Active()->Rows().CurrentEntry()));
}

void FileCommanderWindow::copy()
{
    RunFromUi(commander_->CopyAsync(commander_->Active()->Rows().SelectedEntries(), false));
}

// Shares CopyAsync with copy; the true flag is what makes it a move.
void FileCommanderWindow::move()
{
    RunFromUi(commander_->CopyAsync(commander_->Active()->Rows().SelectedEntries(), true));
}

void FileCommanderWindow::createFolder()
{
    RunFromUi(commander_->CreateFolderAsync());
}

void FileCommanderWindow::remove()
{
    RunFromUi(commander_->DeleteAsync(commander_->Active()->Rows().SelectedEntries()));
}

// Sees key presses before the window handles them. Returning true swallows the key, false lets it
// go on to the focused item.
bool FileCommanderWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (dialog_.Shown()) {
        if (key == Qt::Key_Escape) {
            Complete(cancelIndex_);
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Complete(defaultIndex_);
            return true;
        }
        // Other keys pass on so that typing reaches the input field, and returning here keeps F5
        // or Delete from starting file work behind the dialog.
        return false;
    }
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Activate comes first because ActivePane asks the model which side is active. With two
        // panes, Tab and Shift+Tab lead to the same one.
        commander_->Activate(commander_->Other());
        if (QObject* pane = ActivePane()) {
            QMetaObject::invokeMethod(pane, "focusList");
        }
        return true;
    case Qt::Key_Delete:
    case Qt::Key_F8:
        remove();
        return true;
    case Qt::Key_F2:
        rename();
        return true;
    case Qt::Key_F5:
        copy();
        return true;
    case Qt::Key_F6:
        move();
        return true;
    case Qt::Key_F7:
        createFolder();
        return true;
    default:
        return false;
    }
}

// Buttons, keys and OnClosed all answer through here. Without a pending dialog the call does
// nothing, so OnClosed can make it unconditionally.
void FileCommanderWindow::Complete(int index)
{
    if (pending_) {
        pending_->SetValue(index);
    }
}

QCoro::Task<FileCommanderWindow::DialogAnswer>
FileCommanderWindow::ShowDialogAsync(QString title, std::optional<QString> body, std::optional<QString> input,
                                     bool forAll, QStringList buttons, int defaultIndex)
{
    // An empty button list is refused too, since no index is below 0 buttons.
    if (defaultIndex < 0 || defaultIndex >= buttons.size()) {
        throw Core::ArgumentOutOfRangeError("defaultIndex");
    }
    // The last button is the cancel answer by convention, so callers must put it there: four
    // buttons give index 3.
    const int cancelIndex = static_cast<int>(buttons.size()) - 1;
    const Core::OwnerWatch owner(this);
    // One dialog at a time; a request made while one is shown waits for it, and one still waiting when the
    // window closes gets the cancel answer instead of a dialog nobody can see.
    while (pending_ && !closed_) {
        // The local copy keeps the latch alive while it is awaited, as the finishing dialog
        // replaces the member. The loop tests again after waking because another waiter may have
        // put up its dialog first.
        const auto done = dialogDone_;
        co_await done->WaitAsync();
        if (owner.Gone()) {
            co_return DialogAnswer{std::nullopt, cancelIndex, false};
        }
    }
    if (closed_ || !window_) {
        co_return DialogAnswer{std::nullopt, cancelIndex, false};
    }
    const QPointer<QQuickItem> focused = window_->activeFocusItem();
    pending_.emplace();
    // The await runs on a local copy, so it does not depend on the member, which goes with the
    // window object.
    const Core::AsyncPromise<int> completion = *pending_;
    cancelIndex_ = cancelIndex;
    defaultIndex_ = defaultIndex;
    dialog_.Show(std::move(title), std::move(body), std::move(input), forAll, std::move(buttons),
                 defaultIndex);
    const int index = co_await completion.WaitAsync();
    // This object may have been destroyed during the await, so no member is touched before this
    // test.
    if (owner.Gone()) {
        co_return DialogAnswer{std::nullopt, index, false};
    }
    std::optional<QString> text;
    // The field and the tick box are read before Hide, while the dialog's state is still in place.
    // If the field is not found, the text the dialog was opened with is used.
    if (dialog_.HasInput()) {
        const QObject* field = Named("DialogInput");
        text = field ? field->property("text").toString() : dialog_.Input();
    }
    const QObject* box = Named("DialogForAll");
    const bool ticked = box && box->property("checked").toBool();
    dialog_.Hide();
    // pending_ must be empty before the latch is set, or the woken requests would go back to
    // waiting. The new latch is in place before the old one is set, so a request that has to wait
    // again does not find one already open.
    pending_.reset();
    std::exchange(dialogDone_, std::make_shared<Core::AsyncLatch>())->Set();
    if (focused && !closed_) {
        focused->forceActiveFocus();
    }
    co_return DialogAnswer{text, index, ticked};
}

// Cancel gives nullopt, whereas OK on an empty or blank field gives an empty string, so callers
// must tell the two apart. A missing preset still shows the input, only empty.
QCoro::Task<std::optional<QString>> FileCommanderWindow::AskNameAsync(QString title,
                                                                      std::optional<QString> preset)
{
    const DialogAnswer answer =
        co_await ShowDialogAsync(std::move(title), std::nullopt, preset.value_or(QString()), false,
                                 {FilesTexts::Ok(), FilesTexts::Cancel()}, 0);
    if (answer.Index != 0) {
        co_return std::nullopt;
    }
    co_return answer.Input.value_or(QString()).trimmed();
}

QCoro::Task<bool> FileCommanderWindow::ConfirmAsync(QString question, QString confirm)
{
    const DialogAnswer answer =
        co_await ShowDialogAsync(std::move(question), std::nullopt, std::nullopt, false,
                                 {std::move(confirm), FilesTexts::Cancel()}, 0);
    co_return answer.Index == 0;
}

// A target without a size is described as a folder. Enter picks index 1, KeepBoth, so it replaces
// nothing.
QCoro::Task<ConflictAnswer> FileCommanderWindow::ResolveConflictAsync(FileConflict conflict)
{
    const QString existing =
        conflict.TargetSize
            ? FilesTexts::ConflictExisting(Describe(*conflict.TargetSize, conflict.TargetModified))
            : FilesTexts::ConflictExisting(FilesTexts::ConflictFolder());
    const QString body =
        FilesTexts::ConflictCopied(Describe(conflict.SourceSize, conflict.SourceModified)) + u'\n' + existing;
    const DialogAnswer answer = co_await ShowDialogAsync(
        FilesTexts::ConflictTitle(conflict.Name, conflict.TargetFolder), body, std::nullopt, true,
        {FilesTexts::Replace(), FilesTexts::KeepBoth(), FilesTexts::Skip(), FilesTexts::StopCopy()}, 1);
    // Index 3 falls through to Cancel, and so does closing the window. A ticked box counts for the
    // first three only: index 2 gives Skip for all, index 3 gives Cancel with false.
    const ConflictChoice choice = answer.Index == 0   ? ConflictChoice::Replace
                                  : answer.Index == 1 ? ConflictChoice::KeepBoth
                                  : answer.Index == 2 ? ConflictChoice::Skip
                                                      : ConflictChoice::Cancel;
    co_return ConflictAnswer{choice, answer.ForAll && choice != ConflictChoice::Cancel};
}

QString FileCommanderWindow::Describe(qint64 bytes, const std::optional<Contracts::DateTimeOffset>& modified)
{
    QString text = Localization::FileSize::Format(bytes);
    if (modified) {
        text += QStringLiteral(", ") + Localization::CurrentLanguage::FormatLocale().toString(
                                           modified->ToQDateTime().toLocalTime(), QLocale::ShortFormat);
    }
    return text;
}

// The answer is needed at once but the question takes time, so this close is refused and
// AskCloseAsync closes again after a yes.
bool FileCommanderWindow::allowClose()
{
    if (closeConfirmed_ || !commander_->HasRunningJobs()) {
        return true;
    }
    Core::FireAndForget(AskCloseAsync());
    return false;
}

QCoro::Task<void> FileCommanderWindow::AskCloseAsync()
{
    const Core::OwnerWatch owner(this);
    const bool stop = co_await ConfirmAsync(FilesTexts::CloseWithCopiesQuestion(), FilesTexts::StopCopies());
    if (owner.Gone() || !stop || closed_) {
        co_return;
    }
    commander_->CancelAll();
    // Set before close, because cancelled jobs may still be running and allowClose would otherwise
    // ask again.
    closeConfirmed_ = true;
    if (window_) {
        window_->close();
    }
}

void FileCommanderWindow::OnClosed()
{
    // Set first, so that the coroutines woken below see the window as closed.
    closed_ = true;
    auto& map = Map();
    const auto it = map.constFind(requestId_);
    // After CloseFor the id may already belong to a newer window, whose entry must stay.
    if (it != map.constEnd() && it.value() == this) {
        map.remove(requestId_);
    }
    Complete(cancelIndex_);
    // The requests waiting behind the dialog wake, see the window closed, and take their cancel answer.
    std::exchange(dialogDone_, std::make_shared<Core::AsyncLatch>())->Set();
    commander_->Dispose();
    if (!commander_->HasRunningJobs()) {
        // Deletion is deferred because this runs inside a signal of the view, which the destructor
        // deletes. With jobs still running it waits for them, as the model they belong to is a
        // child of this object.
        deleteLater();
        return;
    }
    connect(commander_, &FileCommanderViewModel::hasRunningJobsChanged, this, [this] {
        if (!commander_->HasRunningJobs()) {
            deleteLater();
        }
    });
}

} // namespace Tarnivex::Files
