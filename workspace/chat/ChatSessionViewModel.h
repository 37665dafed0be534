#pragma once

#include "ChatFileItemViewModel.h"
#include "ChatItemList.h"
#include "views/screen/camera/CameraPicture.h"

#include "contracts/ConnectivityContracts.h"
#include "contracts/SupportContracts.h"
#include "core/Command.h"
#include "core/Event.h"
#include "core/ViewModelBase.h"
#include "server/http/ApiClient.h"
#include "server/storage/IChatHistoryStore.h"
#include "session/VoiceLink.h"
#include "transport/files/FileTransferEngine.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QtQml/qqml.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tarnivex::Workspace {

// The conversation of one support request: its messages and clipboard-file rows, the unread counter, the
// stored history, the file-transfer engine lent to it (its clipboard transfers shown, every completed
// transfer reported to the server), and the voice and camera controls over the request's voice link.
//
// UI thread. The engine's and the voice link's events arrive on their threads: states are posted here and
// applied while their link is still this chat's; camera pictures go straight to the two CameraPictures.
// The subscriptions end before the chat's members go.
class ChatSessionViewModel : public Tarnivex::Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the support request item")
    Q_PROPERTY(QString title READ Title WRITE SetTitle NOTIFY titleChanged FINAL)
    Q_PROPERTY(bool canChat READ CanChat WRITE SetCanChat NOTIFY canChatChanged FINAL)
    Q_PROPERTY(QString draft READ Draft WRITE SetDraft NOTIFY draftChanged FINAL)
    Q_PROPERTY(bool isSending READ IsSending NOTIFY isSendingChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool canSendFiles READ CanSendFiles NOTIFY canSendFilesChanged FINAL)
    Q_PROPERTY(bool hasVoice READ HasVoice NOTIFY hasVoiceChanged FINAL)
    Q_PROPERTY(bool isMicrophoneOn READ IsMicrophoneOn NOTIFY isMicrophoneOnChanged FINAL)
    Q_PROPERTY(bool isClientMicrophoneOn READ IsClientMicrophoneOn NOTIFY isClientMicrophoneOnChanged FINAL)
    Q_PROPERTY(bool hasCamera READ HasCamera NOTIFY hasCameraChanged FINAL)
    Q_PROPERTY(bool isCameraOn READ IsCameraOn NOTIFY isCameraOnChanged FINAL)
    Q_PROPERTY(bool isClientCameraOn READ IsClientCameraOn NOTIFY isClientCameraOnChanged FINAL)
    Q_PROPERTY(int unread READ Unread WRITE SetUnread NOTIFY unreadChanged FINAL)
    Q_PROPERTY(bool hasUnread READ HasUnread NOTIFY unreadChanged FINAL)
    Q_PROPERTY(QString unreadLabel READ UnreadLabel NOTIFY unreadChanged FINAL)
    Q_PROPERTY(bool isEmpty READ IsEmpty NOTIFY isEmptyChanged FINAL)
    Q_PROPERTY(QString hint READ Hint NOTIFY hintChanged FINAL)
    Q_PROPERTY(QString filesUnavailableReason READ FilesUnavailableReason NOTIFY hintChanged FINAL)
    Q_PROPERTY(bool hasVideo READ HasVideo NOTIFY hasVideoChanged FINAL)
    Q_PROPERTY(QString microphoneIcon READ MicrophoneIcon NOTIFY isMicrophoneOnChanged FINAL)
    Q_PROPERTY(QString microphoneLabel READ MicrophoneLabel NOTIFY microphoneLabelChanged FINAL)
    Q_PROPERTY(QString microphoneTip READ MicrophoneTip NOTIFY microphoneTipChanged FINAL)
    Q_PROPERTY(QString cameraIcon READ CameraIcon NOTIFY isCameraOnChanged FINAL)
    Q_PROPERTY(QString cameraLabel READ CameraLabel NOTIFY cameraLabelChanged FINAL)
    Q_PROPERTY(QString cameraTip READ CameraTip NOTIFY cameraTipChanged FINAL)
    Q_PROPERTY(Tarnivex::Workspace::ChatItemList* items READ Items CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::CameraPicture* ownCamera READ OwnCamera CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Views::CameraPicture* clientCamera READ ClientCamera CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* sendCommand READ SendCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* toggleMicrophoneCommand READ ToggleMicrophoneCommand CONSTANT FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* toggleCameraCommand READ ToggleCameraCommand CONSTANT FINAL)
public:
    using Engine = Transport::Files::FileTransferEngine;
    using Transfer = Transport::Files::FileTransfer;

    // The store keeps this many messages of a request; a transferred history is cut to as many.
    static constexpr std::size_t HistoryLimit = 500;
    // What the server takes in one message.
    static constexpr int MaxMessageLength = 2000;

    // The request's identity for the server and the store; the store is shared by the panel's chats (the
    // no-op store of ChatHistoryStores::None when nothing is kept); `microphoneAtStart` tells whether the
    // technician's option is on now (none: off); the technician's own id recognises own messages.
    ChatSessionViewModel(std::shared_ptr<Server::ApiClient> api, QUuid requestId,
                         std::shared_ptr<Server::IChatHistoryStore> history,
                         std::function<bool()> microphoneAtStart = {}, std::optional<QUuid> technicianId = {},
                         QObject* parent = nullptr);
    ~ChatSessionViewModel() override;

    const QUuid& RequestId() const { return requestId_; }

    // Messages.
    void Receive(const Contracts::ChatMessageDto& message);
    void LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages);
    const std::vector<Contracts::ChatMessageDto>& Messages() const { return messages_; }
    QCoro::Task<> SendAsync();
    bool CanSend() const;

    // The request item's state.
    void SetConsent(bool granted);
    void SetGuest(const std::optional<QString>& hostName);
    bool HasConsent() const { return hasConsent_; }
    const std::optional<QString>& HostName() const { return hostName_; }

    // Files. The support panel lends the file link's engine (and says so through SetFileLinkEngine); the
    // screen view lends its session's engine only while neither that nor a host is there.
    void Attach(const std::shared_ptr<Engine>& engine);
    void Detach(const std::shared_ptr<Engine>& engine);
    const std::shared_ptr<Engine>& AttachedEngine() const { return engine_; }
    const std::shared_ptr<Engine>& FileLinkEngine() const { return fileLinkEngine_; }
    void SetFileLinkEngine(std::shared_ptr<Engine> engine) { fileLinkEngine_ = std::move(engine); }
    // The engine of the customer's files for the file commander: the attached one with consent and no host.
    std::shared_ptr<Engine> Files() const;
    void CancelFile(const ChatFileItemViewModel* row);
    static void OpenFolder(const ChatFileItemViewModel* row);
    QCoro::Task<void> ReportFileOperationAsync(Contracts::FileOperationReport report);
    Q_INVOKABLE void cancelFile(Tarnivex::Workspace::ChatFileItemViewModel* row) { CancelFile(row); }
    Q_INVOKABLE void openFolder(Tarnivex::Workspace::ChatFileItemViewModel* row) { OpenFolder(row); }

    // Voice and camera.
    void AttachVoice(const std::shared_ptr<Session::VoiceLink>& link);
    void DetachVoiceLink();
    const std::shared_ptr<Session::VoiceLink>& Voice() const { return voice_; }
    void ToggleMicrophone();
    void ToggleCamera();

    // What the views report.
    void ViewOpened();
    void ViewClosed();
    void MicrophoneShown();
    void MicrophoneHidden();
    void ScreenShown(bool shown);
    void CloseMicrophoneIfUnseen();
    int VisibleViews() const { return visibleViews_; }
    int ShownMicrophones() const { return shownMicrophones_; }

    // Properties.
    const QString& Title() const { return title_; }
    void SetTitle(const QString& title);
    bool CanChat() const { return canChat_; }
    void SetCanChat(bool canChat);
    const QString& Draft() const { return draft_; }
    void SetDraft(const QString& draft);
    bool IsSending() const { return isSending_; }
    const QString& ErrorMessage() const { return errorMessage_; }
    bool HasError() const { return !errorMessage_.isEmpty(); }
    bool CanSendFiles() const { return canSendFiles_; }
    bool HasVoice() const { return hasVoice_; }
    bool IsMicrophoneOn() const { return isMicrophoneOn_; }
    bool IsClientMicrophoneOn() const { return isClientMicrophoneOn_; }
    bool HasCamera() const { return hasCamera_; }
    bool IsCameraOn() const { return isCameraOn_; }
    bool IsClientCameraOn() const { return isClientCameraOn_; }
    int Unread() const { return unread_; }
    void SetUnread(int unread);
    bool HasUnread() const { return unread_ > 0; }
    QString UnreadLabel() const;
    bool IsEmpty() const { return items_->Count() == 0; }
    QString Hint() const;
    QString FilesUnavailableReason() const;
    bool HasVideo() const { return isCameraOn_ || isClientCameraOn_; }
    QString MicrophoneIcon() const;
    QString MicrophoneLabel() const;
    QString MicrophoneTip() const;
    QString CameraIcon() const;
    QString CameraLabel() const;
    QString CameraTip() const;
    ChatItemList* Items() const { return items_; }
    Views::CameraPicture* OwnCamera() const { return ownCamera_; }
    Views::CameraPicture* ClientCamera() const { return clientCamera_; }
    Core::Command* SendCommand();
    Core::Command* ToggleMicrophoneCommand();
    Core::Command* ToggleCameraCommand();

Q_SIGNALS:
    void titleChanged();
    void canChatChanged();
    void draftChanged();
    void isSendingChanged();
    void errorMessageChanged();
    void canSendFilesChanged();
    void hasVoiceChanged();
    void isMicrophoneOnChanged();
    void isClientMicrophoneOnChanged();
    void hasCameraChanged();
    void isCameraOnChanged();
    void isClientCameraOnChanged();
    void unreadChanged();
    void isEmptyChanged();
    void hintChanged();
    void hasVideoChanged();
    void microphoneTipChanged();
    void microphoneLabelChanged();
    void cameraTipChanged();
    void cameraLabelChanged();
    // File exchange may have become possible or impossible.
    void filesChanged();
    // A customer message arrived while no chat view of the request is visible.
    void attentionNeeded();

private:
    bool Add(const Contracts::ChatMessageDto& message, bool save);
    void SaveHistory();
    void Track(const std::shared_ptr<Transfer>& transfer);
    // Reports the transfer once; once a report is taken, the ones refused before go again.
    void Report(const std::shared_ptr<Transfer>& transfer);
    QCoro::Task<> ReportAsync(std::shared_ptr<Transfer> transfer);
    enum class Device { Microphone, Camera };
    QCoro::Task<> SwitchAsync(Device device);
    // Sets a flag and raises its notifications when it changes; true when it did.
    template <typename... Signals> bool Change(bool& field, bool value, Signals... signals)
    {
        if (field == value)
            return false;
        field = value;
        (Q_EMIT(this->*signals)(), ...);
        return true;
    }
    bool TryMicrophoneAtStart();
    // Runs on the UI thread while the link that raised it is still this chat's.
    void OnVoice(std::uint64_t epoch, std::function<void()> apply);
    void SetErrorMessage(const QString& message);
    void SetIsSending(bool value);
    void SetCanSendFiles(bool value);
    void SetHasVoice(bool value);
    void SetIsMicrophoneOn(bool value);
    void SetIsClientMicrophoneOn(bool value);
    void SetHasCamera(bool value);
    void SetIsCameraOn(bool value);
    void SetIsClientCameraOn(bool value);
    void UpdateCommands();

    const std::shared_ptr<Server::ApiClient> api_;
    const QUuid requestId_;
    const std::shared_ptr<Server::IChatHistoryStore> history_;
    const bool keepsHistory_;
    const std::function<bool()> microphoneAtStart_;
    const std::optional<QUuid> technicianId_;

    QSet<QUuid> messageIds_;
    std::vector<Contracts::ChatMessageDto> messages_;
    QHash<QUuid, ChatFileItemViewModel*> fileRows_;
    QSet<QUuid> refusedTransfers_;
    QSet<QUuid> reportedTransfers_;
    // Reports the server did not take, sent again once a later report is taken (at most MaxUnreported).
    static constexpr std::size_t MaxUnreported = 100;
    std::vector<std::shared_ptr<Transfer>> unreported_;
    // Counts the reports the server took, so that a refusal can tell whether one was taken since it went.
    std::uint64_t reportsTaken_ = 0;
    ChatItemList* items_;
    // The one-shot "microphone at start": pending until it was asked with a microphone control shown.
    bool microphoneAtStartPending_ = true;
    int shownMicrophones_ = 0;
    Views::CameraPicture* ownCamera_;
    Views::CameraPicture* clientCamera_;
    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Engine> fileLinkEngine_;
    std::shared_ptr<Session::VoiceLink> voice_;
    // Raised at every attach and detach of a voice link: a posted event of an older link is dropped.
    std::uint64_t voiceEpoch_ = 0;
    std::optional<QString> hostName_;
    bool hasConsent_ = false;
    std::int32_t microphoneGeneration_ = 0;
    std::int32_t cameraGeneration_ = 0;
    int visibleViews_ = 0;
    int shownScreens_ = 0;

    QString title_;
    bool canChat_ = false;
    QString draft_ = QStringLiteral("");
    bool isSending_ = false;
    QString errorMessage_;
    bool canSendFiles_ = false;
    bool hasVoice_ = false;
    bool isMicrophoneOn_ = false;
    bool isClientMicrophoneOn_ = false;
    bool hasCamera_ = false;
    bool isCameraOn_ = false;
    bool isClientCameraOn_ = false;
    int unread_ = 0;

    Core::Command* sendCommand_ = nullptr;
    Core::Command* toggleMicrophoneCommand_ = nullptr;
    Core::Command* toggleCameraCommand_ = nullptr;

    // Last, so that they end first: no handler runs once the chat is being taken apart.
    std::vector<Core::Subscription> engineSubscriptions_;
    std::vector<Core::Subscription> voiceSubscriptions_;
    Core::Subscription languageSubscription_;
};

} // namespace Tarnivex::Workspace
