#pragma once

#include "CommanderChat.h"
#include "CopyGate.h"
#include "CopyJobsModel.h"
#include "FilePaneViewModel.h"
#include "PaneDrag.h"
#include "files/copy/ConflictAnswer.h"
#include "files/copy/FileConflict.h"
#include "files/sides/ClientFileSide.h"
#include "files/sides/LocalFileSide.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "core/TimeSource.h"
#include "core/ViewModelBase.h"

#include <QUrl>
#include <QtQml/qqml.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Tarnivex::Files {

// The model behind one commander window: this computer's pane and the customer's, the copy jobs, and the
// commands on the panes. It keeps the customer's pane on the chat's current file link: greets the
// customer's program on each new link, and gives the pane a client side once that program serves folders.
// Copies run one at a time per direction. Main thread only.
class FileCommanderViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the commander window")
    Q_PROPERTY(QString title READ Title NOTIFY titleChanged FINAL)
    Q_PROPERTY(Tarnivex::Files::FilePaneViewModel* local READ Local CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Files::FilePaneViewModel* client READ Client CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Files::FilePaneViewModel* active READ Active NOTIFY activeChanged FINAL)
    Q_PROPERTY(Tarnivex::Files::FilePaneViewModel* other READ Other NOTIFY otherChanged FINAL)
    Q_PROPERTY(Tarnivex::Files::CopyJobsModel* jobs READ Jobs CONSTANT FINAL)
    Q_PROPERTY(bool hasJobs READ HasJobs NOTIFY hasJobsChanged FINAL)
    Q_PROPERTY(bool hasRunningJobs READ HasRunningJobs NOTIFY hasRunningJobsChanged FINAL)
    Q_PROPERTY(QString paneFormat READ PaneFormatName CONSTANT FINAL)

public:
    using AskNameHook = std::function<QCoro::Task<std::optional<QString>>(QString title, QString initial)>;
    using ConfirmHook = std::function<QCoro::Task<bool>(QString question, QString button)>;
    using ResolveConflictHook = std::function<QCoro::Task<ConflictAnswer>(FileConflict conflict)>;

    // The customer's program that does not answer the greeting within this is taken as too old.
    static constexpr std::chrono::seconds HelloLimit{10};
    // A copy that lost its link waits this long for a new one.
    static constexpr std::chrono::seconds ReconnectLimit{300};
    // The capability bit of a program that serves folders.
    static constexpr qint32 ServesFolders = 1;

    explicit FileCommanderViewModel(std::shared_ptr<CommanderChat> chat,
                                    Core::TimeSource& time = Core::TimeSource::System(),
                                    QObject* parent = nullptr);
    ~FileCommanderViewModel() override;

    QString Title() const;
    FilePaneViewModel* Local() { return local_; }
    FilePaneViewModel* Client() { return client_; }
    FilePaneViewModel* Active() { return client_->IsActive() ? client_ : local_; }
    FilePaneViewModel* Other() { return client_->IsActive() ? local_ : client_; }
    CopyJobsModel* Jobs() { return &jobs_; }
    bool HasJobs() const { return jobs_.Count() > 0; }
    bool HasRunningJobs() const;
    const std::shared_ptr<ClientFileSide>& ClientSide() const { return clientSide_; }

    void SetAskName(AskNameHook hook) { askName_ = std::move(hook); }
    void SetConfirm(ConfirmHook hook) { confirm_ = std::move(hook); }
    void SetResolveConflict(ResolveConflictHook hook) { resolveConflict_ = std::move(hook); }

    // Lists this computer's locations, then makes one connection attempt.
    QCoro::Task<void> StartAsync();
    Q_INVOKABLE void activate(Tarnivex::Files::FilePaneViewModel* pane) { Activate(pane); }
    void Activate(FilePaneViewModel* pane);
    // Copies the active pane's entries into the folder the other pane shows.
    QCoro::Task<void> CopyAsync(QList<FolderEntry> entries, bool move);
    QCoro::Task<void> CopyAsync(FilePaneViewModel* source, QList<FolderEntry> entries,
                                std::optional<QString> targetFolder, bool move);
    // Copies files and folders of this computer, named by their paths, to the customer's computer.
    QCoro::Task<void> UploadAsync(QStringList localPaths, std::optional<QString> targetFolder);
    QCoro::Task<void> CreateFolderAsync();
    QCoro::Task<void> RenameAsync(std::optional<FolderEntry> entry);
    QCoro::Task<void> DeleteAsync(QList<FolderEntry> entries);
    static QCoro::Task<void> MoveWithinAsync(FilePaneViewModel* pane, QList<FolderEntry> entries,
                                             QString targetFolder);
    void CancelAll();
    void Dispose() override;

    // Drag and drop. Between the panes: a drop from the other pane copies (with Shift moves), a drop onto a
    // folder of the same pane moves into it. Files from outside the program upload onto the customer's pane.
    static QString PaneFormatName() { return QString::fromLatin1(PaneFormat); }
    static Qt::DropAction ActionOf(const PaneDrag& drag, FilePaneViewModel* target,
                                   const std::shared_ptr<const FileRowViewModel>& row, bool shift);
    QCoro::Task<void> DropAsync(PaneDrag drag, FilePaneViewModel* target,
                                std::shared_ptr<const FileRowViewModel> row, bool shift);
    QCoro::Task<void> DropFilesAsync(FilePaneViewModel* target, QList<QUrl> urls,
                                     std::shared_ptr<const FileRowViewModel> row);
    const std::optional<PaneDrag>& Drag() const { return drag_; }

    // For the pane views: the drag in flight, started from a pane's selection (false when it has no entry).
    Q_INVOKABLE bool beginDrag(Tarnivex::Files::FilePaneViewModel* source);
    Q_INVOKABLE void holdShift(bool shift) { dragShift_ = shift; }
    Q_INVOKABLE int dragAction(Tarnivex::Files::FilePaneViewModel* target, int row) const;
    Q_INVOKABLE void dropDrag(Tarnivex::Files::FilePaneViewModel* target, int row);
    Q_INVOKABLE void endDrag() { drag_.reset(); }
    Q_INVOKABLE bool acceptsFiles(Tarnivex::Files::FilePaneViewModel* target) const;
    Q_INVOKABLE void dropFiles(Tarnivex::Files::FilePaneViewModel* target, const QVariantList& urls, int row);

    QCoro::Task<std::shared_ptr<ClientFileSide>> WaitForClientAsync(std::shared_ptr<ClientFileSide> lost,
                                                                    std::stop_token stop);
    QCoro::Task<ConflictAnswer> AskConflictAsync(FileConflict conflict);

Q_SIGNALS:
    void titleChanged();
    void activeChanged();
    void otherChanged();
    void hasJobsChanged();
    void hasRunningJobsChanged();

private:
    QCoro::Task<void> ConnectClientAsync();
    void OnFilesChanged();
    static QCoro::Task<void> AfterOperationAsync(FilePaneViewModel* pane, FileOperationResult result,
                                                 std::optional<QString> selectName);
    static QCoro::Task<void> RefreshShowingAsync(FilePaneViewModel* pane, QString folder);
    static QCoro::Task<void> ReloadAndShowAsync(FilePaneViewModel* pane, QStringList lines);
    void EndJob(CopyJobViewModel* job);

    const std::shared_ptr<CommanderChat> chat_;
    Core::TimeSource& time_;
    const std::shared_ptr<LocalFileSide> localSide_ = std::make_shared<LocalFileSide>();
    std::shared_ptr<ClientFileSide> clientSide_;
    std::shared_ptr<Transport::Files::FileTransferEngine> link_;
    std::shared_ptr<std::stop_source> attempt_;
    // Completed with each new client side, and replaced by a fresh one at that moment.
    std::shared_ptr<Core::AsyncLatch> clientSignal_ = std::make_shared<Core::AsyncLatch>();
    // Shared with the running copies, so that a copy ending after Dispose releases a gate that still is.
    const std::shared_ptr<CopyGate> toClientGate_ = std::make_shared<CopyGate>();
    const std::shared_ptr<CopyGate> fromClientGate_ = std::make_shared<CopyGate>();
    CopyJobsModel jobs_;
    FilePaneViewModel* const local_;
    FilePaneViewModel* const client_;
    AskNameHook askName_;
    ConfirmHook confirm_;
    ResolveConflictHook resolveConflict_;
    // Jobs whose copy still runs: one dismissed meanwhile is deleted when its copy ends.
    QSet<CopyJobViewModel*> copying_;
    QSet<CopyJobViewModel*> dismissedWhileCopying_;
    bool disposed_ = false;
    std::optional<PaneDrag> drag_;
    bool dragShift_ = false;
    Core::Subscription filesChanged_;
    Core::Subscription titleChanged_;
};

} // namespace Tarnivex::Files
