#pragma once

#include "FileLinkMedia.h"
#include "VoiceCall.h"
#include "VoiceLink.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "core/TimeSource.h"
#include "server/http/ApiClient.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/PartialReceipts.h"

#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Tarnivex::Session {

// A support request's second peer link to the end user's computer: files always, voice (and camera) when
// the remote side takes them. It keeps trying to be connected for as long as it lives: each attempt asks the
// server for ICE servers, offers through the server's file-link route and waits for the connection and its
// "files" channel; an open link hands out its transfer engine (and its voice link) until the connection
// ends, then the next attempt
// follows after the retry delay. A "screen_unavailable" refusal steps the offered media down; a request
// that the server no longer knows ("not_found") ends the loop, since no later attempt can open.
//
// Threads: the connect loop is a coroutine of the thread that starts it (the main thread's event loop, as
// every network coroutine here); the four events are raised from the loop on that thread, never on the WebRTC
// library's threads. Create with std::make_shared; the loop keeps the link alive until it ends.
class FileLink : public std::enable_shared_from_this<FileLink> {
public:
    static constexpr std::chrono::seconds ConnectLimit{20};

    FileLink(std::shared_ptr<Server::ApiClient> api, QUuid requestId,
             std::shared_ptr<Transport::Files::PartialReceipts> receipts,
             Core::TimeSource& time = Core::TimeSource::System(),
             VoiceCall::Streams streams = VoiceCall::Streams::Default(), VoiceLink::CameraParts camera = {});
    ~FileLink();
    FileLink(const FileLink&) = delete;
    FileLink& operator=(const FileLink&) = delete;

    // Subscribe before Start. The owner uses an engine from Opened until Closed and a voice link from
    // VoiceOpened until VoiceClosed; the file link disposes both. A handler of an opening that fails ends
    // that attempt; one of a closing that fails is reported, and the closing goes on.
    Core::Event<FileLink&, const std::shared_ptr<Transport::Files::FileTransferEngine>&> Opened;
    Core::Event<FileLink&, const std::shared_ptr<Transport::Files::FileTransferEngine>&> Closed;
    Core::Event<FileLink&, const std::shared_ptr<VoiceLink>&> VoiceOpened;
    Core::Event<FileLink&, const std::shared_ptr<VoiceLink>&> VoiceClosed;

    // Starts the connect loop; later calls do nothing.
    void Start();
    // Cancels the loop and waits for its end; an open attempt raises VoiceClosed and Closed on the way.
    QCoro::Task<void> DisposeAsync();
    // The loop has ended: disposed, or its request gone from the server.
    bool HasEnded() const { return loopEnded_->IsSet(); }

    static FileLinkMedia FallBack(FileLinkMedia media);
    static FileLinkMedia AfterRefusal(FileLinkMedia current, std::optional<FileLinkMedia> lastOpened);

private:
    struct Attempt;

    QCoro::Task<void> RunLoopAsync(std::shared_ptr<FileLink> self, std::stop_token stop);
    QCoro::Task<void> RunAsync(std::stop_token stop);
    QCoro::Task<bool> ConnectOnceAsync(std::stop_token stop);
    QCoro::Task<void> OpenedAsync(Attempt& attempt, std::stop_token stop);
    QCoro::Task<void> EndAttemptAsync(Attempt& attempt);

    const std::shared_ptr<Server::ApiClient> api_;
    const QUuid requestId_;
    const std::shared_ptr<Transport::Files::PartialReceipts> receipts_;
    Core::TimeSource& time_;
    const VoiceCall::Streams streams_;
    const VoiceLink::CameraParts camera_;

    std::stop_source cancel_;
    bool started_ = false;
    std::shared_ptr<Core::AsyncLatch> loopEnded_ = std::make_shared<Core::AsyncLatch>();
    FileLinkMedia nextMedia_ = FileLinkMedia::VoiceAndCamera;
    std::optional<FileLinkMedia> lastOpenedMedia_;
    bool requestGone_ = false;
};

} // namespace Tarnivex::Session
