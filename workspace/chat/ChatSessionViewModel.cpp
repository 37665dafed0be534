/*
 * Runs one support chat. Messages from the history, the server and this side go through Add, which
 * drops known ids and appends rows; file transfers go through Track, which shows clipboard files
 * and reports completed ones. Transfer changes and voice states are posted to the main thread and
 * dropped there if their engine or link has been replaced. Coroutines that touch the chat after a
 * wait first ask an OwnerWatch whether it still exists. Setters keep the state, the signals and
 * the enabled commands in step.
 */
#include "ChatSessionViewModel.h"

#include "ChatTextItemViewModel.h"

#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/AuthTexts.h"
#include "localization/ChatTexts.h"
#include "localization/CurrentLanguage.h"
#include "localization/FilesTexts.h"
#include "media/camera/Cameras.h"
#include "server/crypto/CryptographicError.h"
#include "server/http/ServerUnavailableException.h"
#include "server/storage/ChatHistoryStores.h"
#include "session/DeviceSwitch.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <new>
#include <system_error>
#include <typeinfo>

namespace Tarnivex::Workspace {

using Localization::ChatTexts;
using Localization::FilesTexts;
using Transport::Files::FileTransferState;

namespace {

// Files, access rights and the keyring: what a history save may meet and the chat outlives.
bool IsStorageFailure(const std::exception& error)
{
    // The casts accept derived types too: a std::filesystem::filesystem_error is a system_error
    // and counts, a std::logic_error does not.
    return dynamic_cast<const std::system_error*>(&error) != nullptr ||
           dynamic_cast<const Server::CryptographicError*>(&error) != nullptr;
}

QString SendFailureText(const Server::AppApiException& failure)
{
    // A missing code, like an unknown one, matches no case below and ends as the general server
    // text.
    const QString code = failure.ErrorCode().value_or(QString());
    if (code == u"agent_unavailable")
        return ChatTexts::AgentNotConnected();
    if (code == u"rate_limited")
        return ChatTexts::TooManyMessages();
    if (code == u"validation_failed")
        return ChatTexts::MessageTooLong(ChatSessionViewModel::MaxMessageLength);
    if (code == u"not_found")
        return ChatTexts::SupportEnded();
    return Localization::AuthTexts::ServerUnavailable();
}

} // namespace

// Without a store, None() stands in and keepsHistory_ turns loading and saving off; passing None()
// itself has the same effect. keepsHistory_ is worked out from history_, so history_ must be
// initialized first. A missing microphoneAtStart counts as "no".
ChatSessionViewModel::ChatSessionViewModel(std::shared_ptr<Server::ApiClient> api, QUuid requestId,
                                           std::shared_ptr<Server::IChatHistoryStore> history,
                                           std::function<bool()> microphoneAtStart,
                                           std::optional<QUuid> technicianId, QObject* parent)
    : Core::ViewModelBase(parent), api_(std::move(api)), requestId_(requestId),
      history_(history ? std::move(history) : Server::ChatHistoryStores::None()),
      keepsHistory_(history_ != Server::ChatHistoryStores::None()),
      microphoneAtStart_(microphoneAtStart ? std::move(microphoneAtStart) : [] { return false; }),
      technicianId_(technicianId), items_(new ChatItemList(this)), ownCamera_(new Views::CameraPicture(this)),
      clientCamera_(new Views::CameraPicture(this)), title_(ChatTexts::DefaultTitle())
{
    // Added without saving: the messages come from the store, and each save would write the whole
    // list again.
    if (keepsHistory_)
        for (const auto& message : history_->Load(requestId_))
            Add(message, false);
    // The texts made from the catalogs are read again in the new language.
    languageSubscription_ = Localization::CurrentLanguage::Changed().Subscribe([this] {
        // These texts are built at each read, so emitting their signals is enough for bindings to
        // fetch them anew. Texts kept in a field, such as title_, stay as they are.
        Core::PostToMain(this, [this] {
            Q_EMIT hintChanged();
            Q_EMIT microphoneTipChanged();
            Q_EMIT microphoneLabelChanged();
            Q_EMIT cameraTipChanged();
            Q_EMIT cameraLabelChanged();
        });
    });
}

ChatSessionViewModel::~ChatSessionViewModel()
{
    // The handlers go before anything they write into.
    languageSubscription_.Reset();
    voiceSubscriptions_.clear();
    engineSubscriptions_.clear();
}

// Messages

bool ChatSessionViewModel::Add(const Contracts::ChatMessageDto& message, bool save)
{
    // The same message may come by several ways, for instance as the answer to SendAsync and
    // through Receive. The first copy wins, and the false result lets callers skip the unread
    // count or the save.
    if (messageIds_.contains(message.Id()))
        return false;
    messageIds_.insert(message.Id());
    messages_.push_back(message);
    items_->Append(new ChatTextItemViewModel(message, technicianId_));
    Q_EMIT isEmptyChanged();
    if (save)
        SaveHistory();
    return true;
}

void ChatSessionViewModel::SaveHistory()
{
    if (!keepsHistory_)
        return;
    try {
        history_->Save(requestId_, messages_);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // A storage failure costs only a trace, as the message is already in memory and in the
        // list. Any other exception goes on to the caller of Add.
        if (!IsStorageFailure(error))
            throw;
        // The whole list is written again with the next message.
        Core::Trace(u"Historique de la discussion non enregistré : "_qs + Core::MessageOf(error));
    }
}

void ChatSessionViewModel::Receive(const Contracts::ChatMessageDto& message)
{
    if (!Add(message, true))
        return;
    // Only a client message that arrives while no view is open counts as unread. Duplicates have
    // left above, so a message delivered twice counts once.
    if (message.Author() == u"client" && visibleViews_ == 0) {
        SetUnread(unread_ + 1);
        Q_EMIT attentionNeeded();
    }
}

void ChatSessionViewModel::LoadTransferred(const std::vector<Contracts::ChatMessageDto>& messages)
{
    // Cuts by position in the given list, before the sort by time. The size is tested first
    // because the subtraction is unsigned and would wrap on a short list. If the limit were 3,
    // five messages would give skip 2 and keep the last three.
    const std::size_t skip = messages.size() > HistoryLimit ? messages.size() - HistoryLimit : 0;
    std::vector<Contracts::ChatMessageDto> last(messages.begin() + std::ptrdiff_t(skip), messages.end());
    // Stable, so messages with the same tick count keep the order in which they came.
    std::stable_sort(last.begin(), last.end(), [](const auto& a, const auto& b) {
        return a.SentAt().UtcTicks() < b.SentAt().UtcTicks();
    });
    bool added = false;
    // Add stands on the left of || so that it runs for each message; the other way round, the
    // short circuit would stop adding after the first new one.
    for (const auto& message : last)
        added = Add(message, false) || added;
    // One save for the whole batch, and none if all the messages were known.
    if (added)
        SaveHistory();
}

bool ChatSessionViewModel::CanSend() const
{
    // A draft of spaces alone cannot be sent, though the trimming is only for this test: SendAsync
    // sends the draft as typed. The isSending_ test holds back a second send while one is out.
    return canChat_ && !isSending_ && !draft_.trimmed().isEmpty();
}

QCoro::Task<> ChatSessionViewModel::SendAsync()
{
    SetIsSending(true);
    SetErrorMessage({});
    // A copy, because the draft can be edited during the wait. If "hello" was sent and the box
    // holds "hello again" when the answer comes, mid(5) leaves " again"; if the beginning was
    // changed, the draft is left whole.
    const QString text = draft_;
    const Core::OwnerWatch owner(this);
    std::optional<QString> failure;
    try {
        auto sending = api_->SendChatAsync(requestId_, text);
        Contracts::ChatMessageDto message = co_await sending;
        if (owner.Gone())
            co_return;
        Add(message, true);
        // What was typed while the message went out stays in the box.
        if (draft_.startsWith(text))
            SetDraft(draft_.mid(text.size()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const Server::AppApiException& error) {
        // typeid compares the exact type: only a plain AppApiException has its code turned into a
        // text, and a derived one gets the general text.
        failure = typeid(error) == typeid(Server::AppApiException)
                      ? SendFailureText(error)
                      : Localization::AuthTexts::ServerUnavailable();
    } catch (const Server::ServerUnavailableException& error) {
        // Our client turns the server's 429 "rate_limited" into a passing unavailability: it is the same
        // refusal of too many messages.
        failure = error.StatusCode() == 429 ? ChatTexts::TooManyMessages()
                                            : Localization::AuthTexts::ServerUnavailable();
    } catch (...) {
        failure = Localization::AuthTexts::ServerUnavailable();
    }
    // The handlers above also come here after the wait, so the owner is checked again before a
    // member is touched. On failure the draft is left in the box for another try.
    if (owner.Gone())
        co_return;
    if (failure)
        SetErrorMessage(*failure);
    SetIsSending(false);
}

// Consent and guest

void ChatSessionViewModel::SetConsent(bool granted)
{
    if (granted == hasConsent_)
        return;
    hasConsent_ = granted;
    // Files need both the consent and an engine, which may come in either order; Attach makes the
    // same test from its side.
    SetCanSendFiles(granted && engine_ != nullptr);
    // Emitted even if canSendFiles_ did not move: without an engine, consent still changes the
    // hint from "after consent" to "link pending".
    Q_EMIT hintChanged();
    Q_EMIT filesChanged();
}

void ChatSessionViewModel::SetGuest(const std::optional<QString>& hostName)
{
    if (hostName == hostName_)
        return;
    hostName_ = hostName;
    // A guest lets go of the engine. Clearing the host name later does not bring it back: Attach
    // has to be called again.
    if (hostName_)
        Detach(engine_);
    Q_EMIT hintChanged();
    Q_EMIT filesChanged();
}

QString ChatSessionViewModel::Hint() const
{
    // The first case that applies wins, so the order matters: no agent, guest, files ready,
    // consent without an engine, no consent yet.
    if (!canChat_)
        return ChatTexts::AgentNotConnectedHint();
    if (hostName_)
        return ChatTexts::GuestFilesHint(*hostName_);
    if (canSendFiles_)
        return FilesTexts::FilesReadyHint();
    if (hasConsent_)
        return FilesTexts::LinkPending();
    return FilesTexts::FilesAfterConsent();
}

QString ChatSessionViewModel::FilesUnavailableReason() const
{
    if (hostName_)
        return ChatTexts::GuestFilesHint(*hostName_);
    if (hasConsent_)
        return FilesTexts::LinkPending();
    return FilesTexts::FilesAfterConsent();
}

std::shared_ptr<ChatSessionViewModel::Engine> ChatSessionViewModel::Files() const
{
    // Null stands for each of the cases that FilesUnavailableReason words: guest, no consent, or
    // consent with no engine attached.
    return hasConsent_ && !hostName_ ? engine_ : nullptr;
}

// Files

void ChatSessionViewModel::Attach(const std::shared_ptr<Engine>& engine)
{
    // The previous engine goes first, so that its subscriptions do not mix with the new ones.
    // Attaching null therefore amounts to a detach.
    Detach(engine_);
    if (!engine)
        return;
    engine_ = engine;
    // An update posted just before this engine was detached or replaced arrives late: it is the old
    // engine's, and only the attached engine's transfers are shown and reported.
    const std::weak_ptr<Engine> source = engine;
    // The handler and the posted call hold the engine weakly, so neither keeps a detached engine
    // alive.
    engineSubscriptions_.push_back(
        engine->Changed.Subscribe([this, source](Engine&, const std::shared_ptr<Transfer>& t) {
            Core::PostToMain(this, [this, source, t] {
                if (engine_ && source.lock() == engine_)
                    Track(t);
            });
        }));
    // This handler captures nothing of the chat and answers through the sender, so it can act
    // within the engine's own call without being posted.
    engineSubscriptions_.push_back(
        engine->Offered.Subscribe([](Engine& sender, const std::shared_ptr<Transfer>& t) {
            // Only the clipboard is exchanged through a chat: any other offer of the customer is refused
            // here.
            if (t->Destination() == u"clipboard"_qs)
                return;
            sender.Reject(t->Id(), Localization::CodedText(u"file_refused_by_technician"_qs,
                                                           u"Refusé par le technicien."_qs, {}));
        }));
    // Picks up transfers that began before the subscription. Subscribing first leaves no gap; a
    // transfer seen both here and by the handler is harmless, since Track finds its existing row
    // and its report mark.
    for (const auto& transfer : engine->Transfers())
        Track(transfer);
    SetCanSendFiles(hasConsent_);
    Q_EMIT filesChanged();
}

void ChatSessionViewModel::Detach(const std::shared_ptr<Engine>& engine)
{
    // A late detach of an engine that has already been replaced must not cut off the current one.
    if (!engine || engine != engine_)
        return;
    engineSubscriptions_.clear();
    // The parameter may be a reference to engine_ itself, as when Attach and SetGuest call this,
    // so it must not be read after the reset.
    engine_.reset();
    SetCanSendFiles(false);
    Q_EMIT filesChanged();
}

void ChatSessionViewModel::Track(const std::shared_ptr<Transfer>& transfer)
{
    const QUuid id = transfer->Id();
    // Later changes of a refused transfer are ignored, even once consent has been given.
    if (refusedTransfers_.contains(id))
        return;
    const bool completed = transfer->State() == FileTransferState::Completed;
    if (transfer->Destination() != u"clipboard"_qs) {
        // Files of the screen view or the file commander: reported, never shown.
        if (completed && !reportedTransfers_.contains(id))
            Report(transfer);
        return;
    }
    // value() gives null for an unknown id and inserts nothing.
    ChatFileItemViewModel* row = fileRows_.value(id);
    if (!row) {
        // Only an incoming file still at the offer stage is refused for lack of consent. Its id is
        // recorded before Reject, so a change that follows from the refusal does not create a row.
        if (!transfer->IsOutgoing() && transfer->State() == FileTransferState::Offered && !hasConsent_) {
            refusedTransfers_.insert(id);
            if (engine_)
                engine_->Reject(id,
                                Localization::CodedText(
                                    u"files_after_consent"_qs,
                                    u"Les fichiers s'échangent une fois la prise en main acceptée."_qs, {}));
            return;
        }
        row = new ChatFileItemViewModel(*transfer);
        fileRows_.insert(id, row);
        items_->Append(row);
        Q_EMIT isEmptyChanged();
    }
    row->Update(*transfer);
    // A completed transfer can pass here again, at a later change or when an engine is attached;
    // reportedTransfers_ keeps it from being reported anew.
    if (row->IsCompleted() && !reportedTransfers_.contains(id))
        Report(transfer);
}

void ChatSessionViewModel::Report(const std::shared_ptr<Transfer>& transfer)
{
    // Marked before the request leaves, so an update during the wait does not start a second
    // report. A failed report is retried by ReportAsync, not by Track.
    reportedTransfers_.insert(transfer->Id());
    Core::FireAndForget(ReportAsync(transfer));
}

// Takes the pointer by value: the coroutine can outlive the reference that Report was given.
QCoro::Task<> ChatSessionViewModel::ReportAsync(std::shared_ptr<Transfer> transfer)
{
    // Held locally so that the client lasts until the request ends, even if the chat goes first.
    const auto api = api_;
    const Core::OwnerWatch owner(this);
    const std::uint64_t takenBefore = reportsTaken_;
    try {
        auto reporting = api->ReportFileTransferAsync(
            requestId_,
            Contracts::FileTransferReport(transfer->IsOutgoing() ? u"to_client"_qs : u"from_client"_qs,
                                          transfer->Name(), transfer->Size()));
        co_await reporting;
        if (owner.Gone())
            co_return;
        // The server takes reports again: the ones it refused before go now. Taken only once this answer
        // is in, so that a refusal that comes back after a later report was sent is not left for a
        // transfer that may never come.
        ++reportsTaken_;
        // The queue is emptied before the loop starts, because a report that fails again may push
        // itself back into unreported_ while this list is being walked.
        for (auto& each : std::exchange(unreported_, {}))
            Core::FireAndForget(ReportAsync(std::move(each)));
        co_return;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        Core::Trace(u"Échange de fichier non déclaré : "_qs + Core::MessageOf(std::current_exception()));
    }
    if (owner.Gone())
        co_return;
    // If the count was 4 at the start and is 5 now, another report got through meanwhile and this
    // one is sent again at once. With equal counts it waits for the next success, or is dropped
    // once MaxUnreported are already waiting.
    if (reportsTaken_ != takenBefore)
        // A later report was taken while this one was refused: the server answers, so this one goes again.
        Core::FireAndForget(ReportAsync(std::move(transfer)));
    else if (unreported_.size() < MaxUnreported)
        unreported_.push_back(std::move(transfer));
}

void ChatSessionViewModel::CancelFile(const ChatFileItemViewModel* row)
{
    // After a detach there is no engine to ask, and the row stays as it is.
    if (engine_ && row)
        engine_->Cancel(row->TransferId());
}

void ChatSessionViewModel::OpenFolder(const ChatFileItemViewModel* row)
{
    if (!row || row->LocalPath().isNull())
        return;
    const QFileInfo file(row->LocalPath());
    const QString folder = file.absolutePath();
    // A path that ends in a slash has no file name and opens nothing, while /home/a/x.pdf opens
    // /home/a.
    if (file.fileName().isEmpty() || folder.isEmpty())
        return;
    // Started directly, never through a shell: the path is one argument whatever it holds.
    QProcess process;
    process.setProgram(u"xdg-open"_qs);
    process.setArguments({QDir::toNativeSeparators(folder)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    qint64 pid = 0;
    // Detached, so that the file manager outlives this local QProcess, whose destructor would kill
    // a program begun with start().
    if (!process.startDetached(&pid))
        Core::Trace(u"Ouverture du dossier impossible (xdg-open) : "_qs + process.errorString());
}

QCoro::Task<void> ChatSessionViewModel::ReportFileOperationAsync(Contracts::FileOperationReport report)
{
    // No exception is caught here: a failure reaches the caller that awaits the task, and nothing
    // is queued for a retry. The local pointer keeps the client alive during the wait, after which
    // the chat is not touched.
    const auto api = api_;
    co_await api->ReportFileOperationAsync(requestId_, std::move(report));
}

// Voice and camera

void ChatSessionViewModel::OnVoice(std::uint64_t epoch, std::function<void()> apply)
{
    // The epoch is compared when the call runs, not when it is posted. An event of link 3 still in
    // the queue when the link is replaced finds epoch 5, one step for the detach and one for the
    // attach, and is dropped.
    Core::PostToMain(this, [this, epoch, apply = std::move(apply)] {
        if (epoch == voiceEpoch_)
            apply();
    });
}

void ChatSessionViewModel::AttachVoice(const std::shared_ptr<Session::VoiceLink>& link)
{
    if (!link)
        throw Core::ArgumentError("link");
    // Brings each voice and camera state back to off, so the new link starts from a known point.
    DetachVoiceLink();
    voice_ = link;
    const std::uint64_t epoch = ++voiceEpoch_;
    using Session::VoiceLink;
    voiceSubscriptions_.push_back(link->ClientMicrophoneChanged.Subscribe(
        [this, epoch](VoiceLink&, bool on) { OnVoice(epoch, [this, on] { SetIsClientMicrophoneOn(on); }); }));
    voiceSubscriptions_.push_back(link->ClientCameraChanged.Subscribe(
        [this, epoch](VoiceLink&, bool on) { OnVoice(epoch, [this, on] { SetIsClientCameraOn(on); }); }));
    voiceSubscriptions_.push_back(
        link->MicrophoneFailed.Subscribe([this, epoch](VoiceLink&, const QString& text) {
            OnVoice(epoch, [this, text] {
                // Overtakes a SwitchAsync that is still waiting: its answer then finds another
                // generation and cannot turn the shown state on again.
                ++microphoneGeneration_;
                SetIsMicrophoneOn(false);
                SetErrorMessage(text);
            });
        }));
    voiceSubscriptions_.push_back(
        link->CameraFailed.Subscribe([this, epoch](VoiceLink&, const QString& text) {
            OnVoice(epoch, [this, text] {
                ++cameraGeneration_;
                SetIsCameraOn(false);
                SetErrorMessage(text);
            });
        }));
    // Images bypass OnVoice: they are pushed within the call that raises them, with no epoch test.
    // The handlers capture only the picture, not the chat.
    Views::CameraPicture* own = ownCamera_;
    Views::CameraPicture* client = clientCamera_;
    voiceSubscriptions_.push_back(link->CameraImage.Subscribe(
        [own](VoiceLink&, const Media::DecodedImage& image) { own->Push(image); }));
    voiceSubscriptions_.push_back(link->ClientCameraImage.Subscribe(
        [client](VoiceLink&, const Media::DecodedImage& image) { client->Push(image); }));

    SetHasVoice(true);
    SetIsMicrophoneOn(false);
    // Read after subscribing: a change that happens in between is posted and applied after this
    // value.
    SetIsClientMicrophoneOn(link->ClientMicrophoneOn());
    SetHasCamera(link->Camera() != nullptr);
    SetIsCameraOn(false);
    SetIsClientCameraOn(link->ClientCameraOn());
    // ScreenShown may have been called before there was a link, so the camera is told the current
    // count now.
    if (auto* camera = link->Camera())
        camera->SetSharing(shownScreens_ > 0);
    // Comes last because ToggleMicrophone needs voice_ and turns the microphone on only if it is
    // shown as off.
    if (TryMicrophoneAtStart())
        ToggleMicrophone();
}

void ChatSessionViewModel::DetachVoiceLink()
{
    // The epoch moves only if a link was attached, but the states below are reset in either case.
    if (voice_) {
        voiceSubscriptions_.clear();
        voice_.reset();
        ++voiceEpoch_;
    }
    SetHasVoice(false);
    SetIsMicrophoneOn(false);
    SetIsClientMicrophoneOn(false);
    SetHasCamera(false);
    SetIsCameraOn(false);
    SetIsClientCameraOn(false);
}

void ChatSessionViewModel::ToggleMicrophone()
{
    if (voice_)
        Core::FireAndForget(SwitchAsync(Device::Microphone));
}

void ChatSessionViewModel::ToggleCamera()
{
    if (voice_)
        Core::FireAndForget(SwitchAsync(Device::Camera));
}

QCoro::Task<> ChatSessionViewModel::SwitchAsync(Device device)
{
    const bool camera = device == Device::Camera;
    // Held for the whole switch: voice_ may be detached or replaced during the wait, and the
    // comparison at the end tells whether this link is still the current one.
    const auto link = voice_;
    const bool wanted = !(camera ? isCameraOn_ : isMicrophoneOn_);
    // Refers to a member of the chat, so after the wait it may be read only once the owner check
    // has passed.
    std::int32_t& generationOf = camera ? cameraGeneration_ : microphoneGeneration_;
    const auto setState = [this, camera](bool on) { camera ? SetIsCameraOn(on) : SetIsMicrophoneOn(on); };
    // Shown at once, before the device answers; the result then confirms or corrects it.
    setState(wanted);
    if (camera)
        SetErrorMessage({});
    // With two quick clicks, the first takes generation 1 and wants on, the second takes 2 and
    // wants off. When the first answer comes, 1 no longer matches 2, so it leaves the state to the
    // second.
    const std::int32_t generation = ++generationOf;
    const Core::OwnerWatch owner(this);
    bool on = false;
    std::exception_ptr failure;
    try {
        auto switching = camera ? link->SetCameraAsync(wanted) : link->Microphone().SetAsync(wanted);
        on = co_await switching;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (owner.Gone())
        co_return;
    if (failure) {
        on = false;
        SetErrorMessage(camera ? Session::DeviceSwitch::DescribeCamera(failure)
                               : Session::DeviceSwitch::DescribeMicrophone(failure));
    }
    // Only the latest switch of the device, not overtaken by a failure, sets its state.
    if (voice_ == link && generationOf == generation)
        setState(on);
}

bool ChatSessionViewModel::TryMicrophoneAtStart()
{
    if (!microphoneAtStartPending_ || shownMicrophones_ == 0)
        return false;
    // Lowered before the question is asked, so a "no" also uses up the chance and later calls give
    // false.
    microphoneAtStartPending_ = false;
    return microphoneAtStart_();
}

// What the views report

void ChatSessionViewModel::ViewOpened()
{
    ++visibleViews_;
}

void ChatSessionViewModel::ViewClosed()
{
    // Stays at 0 if more closings than openings are reported, so that the next opening counts as
    // 1.
    visibleViews_ = std::max(0, visibleViews_ - 1);
    CloseMicrophoneIfUnseen();
}

void ChatSessionViewModel::MicrophoneShown()
{
    ++shownMicrophones_;
    // hasVoice_ is tested first: otherwise the single chance to start the microphone would be
    // spent before there is a link to switch.
    if (hasVoice_ && TryMicrophoneAtStart() && !isMicrophoneOn_)
        ToggleMicrophone();
}

void ChatSessionViewModel::MicrophoneHidden()
{
    shownMicrophones_ = std::max(0, shownMicrophones_ - 1);
    CloseMicrophoneIfUnseen();
}

void ChatSessionViewModel::CloseMicrophoneIfUnseen()
{
    // A chat view or a shown microphone is enough to keep the devices running. Once both counts
    // are 0 nothing on screen would show that they are live, so both are switched off; the tests
    // below make sure that each toggle can only turn off.
    if (visibleViews_ != 0 || shownMicrophones_ != 0)
        return;
    if (isMicrophoneOn_)
        ToggleMicrophone();
    if (isCameraOn_)
        ToggleCamera();
}

void ChatSessionViewModel::ScreenShown(bool shown)
{
    // Counted rather than kept as a flag: with two screens shown, hiding one leaves 1 and sharing
    // stays on.
    shownScreens_ = std::max(0, shownScreens_ + (shown ? 1 : -1));
    if (voice_)
        if (auto* camera = voice_->Camera())
            camera->SetSharing(shownScreens_ > 0);
}

// Properties

void ChatSessionViewModel::SetTitle(const QString& title)
{
    // QString treats null and empty as equal, so nullness is compared as well and a move from one
    // to the other is still announced.
    if (title == title_ && title.isNull() == title_.isNull())
        return;
    title_ = title;
    Q_EMIT titleChanged();
}

void ChatSessionViewModel::SetCanChat(bool canChat)
{
    if (Change(canChat_, canChat, &ChatSessionViewModel::canChatChanged, &ChatSessionViewModel::hintChanged))
        UpdateCommands();
}

void ChatSessionViewModel::SetDraft(const QString& draft)
{
    const QString value = draft.isNull() ? u""_qs : draft;
    if (value == draft_)
        return;
    draft_ = value;
    Q_EMIT draftChanged();
    // CanSend reads the draft, so the send command has to follow each edit.
    UpdateCommands();
}

void ChatSessionViewModel::SetIsSending(bool value)
{
    if (Change(isSending_, value, &ChatSessionViewModel::isSendingChanged))
        UpdateCommands();
}

void ChatSessionViewModel::SetErrorMessage(const QString& message)
{
    if (message == errorMessage_ && message.isNull() == errorMessage_.isNull())
        return;
    errorMessage_ = message;
    Q_EMIT errorMessageChanged();
}

void ChatSessionViewModel::SetCanSendFiles(bool value)
{
    Change(canSendFiles_, value, &ChatSessionViewModel::canSendFilesChanged,
           &ChatSessionViewModel::hintChanged);
}

void ChatSessionViewModel::SetHasVoice(bool value)
{
    if (Change(hasVoice_, value, &ChatSessionViewModel::hasVoiceChanged,
               &ChatSessionViewModel::microphoneTipChanged))
        UpdateCommands();
}

void ChatSessionViewModel::SetIsMicrophoneOn(bool value)
{
    Change(isMicrophoneOn_, value, &ChatSessionViewModel::isMicrophoneOnChanged,
           &ChatSessionViewModel::microphoneTipChanged, &ChatSessionViewModel::microphoneLabelChanged);
}

void ChatSessionViewModel::SetIsClientMicrophoneOn(bool value)
{
    Change(isClientMicrophoneOn_, value, &ChatSessionViewModel::isClientMicrophoneOnChanged);
}

void ChatSessionViewModel::SetHasCamera(bool value)
{
    if (Change(hasCamera_, value, &ChatSessionViewModel::hasCameraChanged,
               &ChatSessionViewModel::cameraTipChanged))
        UpdateCommands();
}

void ChatSessionViewModel::SetIsCameraOn(bool value)
{
    // Leaves before the picture is touched: SwitchAsync sets the same value twice when a switch
    // succeeds, and the second call must not activate or clear it again.
    if (value == isCameraOn_)
        return;
    // The picture first, so that a view shown by the notification finds it ready.
    value ? ownCamera_->Activate() : ownCamera_->Clear();
    Change(isCameraOn_, value, &ChatSessionViewModel::isCameraOnChanged,
           &ChatSessionViewModel::cameraTipChanged, &ChatSessionViewModel::cameraLabelChanged,
           &ChatSessionViewModel::hasVideoChanged);
}

void ChatSessionViewModel::SetIsClientCameraOn(bool value)
{
    if (value == isClientCameraOn_)
        return;
    value ? clientCamera_->Activate() : clientCamera_->Clear();
    Change(isClientCameraOn_, value, &ChatSessionViewModel::isClientCameraOnChanged,
           &ChatSessionViewModel::hasVideoChanged);
}

void ChatSessionViewModel::SetUnread(int unread)
{
    if (unread == unread_)
        return;
    unread_ = unread;
    Q_EMIT unreadChanged();
}

QString ChatSessionViewModel::UnreadLabel() const
{
    // Keeps the label to two characters: 9 gives "9", 10 and above give "9+".
    return unread_ > 9 ? u"9+"_qs : QString::number(unread_);
}

QString ChatSessionViewModel::MicrophoneIcon() const
{
    return isMicrophoneOn_ ? u"micro"_qs : u"micro-coupe"_qs;
}

QString ChatSessionViewModel::MicrophoneLabel() const
{
    return isMicrophoneOn_ ? ChatTexts::MicrophoneOn() : ChatTexts::Microphone();
}

QString ChatSessionViewModel::MicrophoneTip() const
{
    if (!hasVoice_)
        return ChatTexts::VoiceUnavailable();
    return isMicrophoneOn_ ? ChatTexts::MuteMicrophone() : ChatTexts::UnmuteMicrophone();
}

QString ChatSessionViewModel::CameraIcon() const
{
    return isCameraOn_ ? u"camera"_qs : u"camera-coupee"_qs;
}

QString ChatSessionViewModel::CameraLabel() const
{
    return isCameraOn_ ? ChatTexts::CameraOn() : ChatTexts::Camera();
}

QString ChatSessionViewModel::CameraTip() const
{
    // The system's lack of support is named first, as no new link can change it.
    if (!Media::Video::Cameras::IsSupported())
        return ChatTexts::CameraNotOnThisSystem();
    if (!hasCamera_)
        return ChatTexts::CameraUnavailable();
    return isCameraOn_ ? ChatTexts::TurnOffCamera() : ChatTexts::TurnOnCamera();
}

Core::Command* ChatSessionViewModel::SendCommand()
{
    // Made at the first request, with the chat as its parent. UpdateCommands skips a command that
    // does not exist yet, so the starting state is set here.
    if (!sendCommand_) {
        sendCommand_ = new Core::Command(Core::Command::AsyncAction([this] { return SendAsync(); }), this);
        sendCommand_->SetEnabled(CanSend());
    }
    return sendCommand_;
}

Core::Command* ChatSessionViewModel::ToggleMicrophoneCommand()
{
    if (!toggleMicrophoneCommand_) {
        toggleMicrophoneCommand_ =
            new Core::Command(Core::Command::Action([this] { ToggleMicrophone(); }), this);
        toggleMicrophoneCommand_->SetEnabled(hasVoice_);
    }
    return toggleMicrophoneCommand_;
}

Core::Command* ChatSessionViewModel::ToggleCameraCommand()
{
    if (!toggleCameraCommand_) {
        toggleCameraCommand_ = new Core::Command(Core::Command::Action([this] { ToggleCamera(); }), this);
        // The same condition as in UpdateCommands; the two must change together, or the button
        // would start in a state that the next update contradicts.
        toggleCameraCommand_->SetEnabled(hasCamera_ && Media::Video::Cameras::IsSupported());
    }
    return toggleCameraCommand_;
}

void ChatSessionViewModel::UpdateCommands()
{
    // Called by the setters whose values these conditions read. A null command has not been
    // requested yet and takes its state when it is made.
    if (sendCommand_)
        sendCommand_->SetEnabled(CanSend());
    if (toggleMicrophoneCommand_)
        toggleMicrophoneCommand_->SetEnabled(hasVoice_);
    if (toggleCameraCommand_)
        toggleCameraCommand_->SetEnabled(hasCamera_ && Media::Video::Cameras::IsSupported());
}

} // namespace Tarnivex::Workspace
