#include "SessionRecorder.h"

// Placeholder until the recording loop and the uploads land: records nothing.

namespace Tarnivex::Session {

struct SessionRecorder::State {
    InterruptedHandler interrupted;
};

SessionRecorder::SessionRecorder(Server::ApiClient&, QUuid, QUuid, KeyFrameRequest, Core::TimeSource&)
    : state_(std::make_shared<State>())
{
}

SessionRecorder::~SessionRecorder() = default;

void SessionRecorder::Add(Transport::ReceivedFrame) {}

void SessionRecorder::SetInterruptedHandler(InterruptedHandler handler)
{
    state_->interrupted = std::move(handler);
}

void SessionRecorder::Disable() {}

QCoro::Task<void> SessionRecorder::DisposeAsync()
{
    co_return;
}

} // namespace Tarnivex::Session
