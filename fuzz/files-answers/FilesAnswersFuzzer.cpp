// What the other computer answers to the console's own requests must be refused or read within its limits,
// never crash nor leave a request hanging past its stop.
#include "fuzz/support/FuzzCheck.h"
#include "fuzz/support/FuzzRuntime.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/FileTransferProtocol.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>

using Kestova::Fuzz::Check;
using namespace Tarnivex::Transport::Files;
using Tarnivex::Localization::CodedText;

namespace {

// Keeps the last control frame the console sent.
class CapturingChannel final : public IFileChannel {
public:
    // Accepts every message, so no request fails for want of a channel. The lock lets sending and
    // Last run on different threads.
    bool TrySend(const QByteArray& message) override
    {
        std::lock_guard guard(lock_);
        last_ = message;
        return true;
    }
    std::uint64_t BufferedAmount() const override { return 0; }
    QByteArray Last()
    {
        std::lock_guard guard(lock_);
        return last_;
    }

private:
    std::mutex lock_;
    QByteArray last_;
};

// An absent reason passes, and so does an empty code; a code that is present must be valid.
void CheckReason(const std::optional<CodedText>& reason)
{
    if (!reason)
        return;
    Check(reason->Code().isEmpty() || CodedText::IsValidCode(reason->Code()));
    Check(reason->Text().size() <= CodedText::MaxTextLength);
}

// Next is optional, but when given it must not be negative; 0 passes.
void CheckListing(const FolderListing& listing)
{
    Check(listing.Entries.size() <= FileTransferProtocol::MaxEntries);
    for (const FolderEntry& entry : listing.Entries)
        Check(entry.Size >= 0);
    Check(!listing.Next || *listing.Next >= 0);
    CheckReason(listing.Error);
}

// Exactly one of path and error must be set: both together fail, and so does neither.
void CheckOperation(const FileOperationResult& result)
{
    Check(result.Path.has_value() != result.Error.has_value());
    CheckReason(result.Error);
}

// Sets done on success and on a caught exception alike, so the caller can tell an ended request
// from a hanging one. done points into the caller's frame, which must stay until it is set.
template <class T, class CheckResult>
QCoro::Task<void> Finish(QCoro::Task<T> task, CheckResult check, bool* done)
{
    try {
        check(co_await std::move(task));
    } catch (const std::exception&) {
        // a stop, or an answer the engine refused: the request ends either way
    }
    *done = true;
}

// The task was started while the caller built the arguments, so the channel already holds the
// request's control frame. The answer needs that frame's id to be matched to the request; a frame
// without one aborts the run.
template <class T, class CheckResult>
void Ask(FileTransferEngine& engine, CapturingChannel& channel, std::stop_source& stop, QCoro::Task<T> task,
         CheckResult check, const std::uint8_t* answer, std::size_t size)
{
    bool done = false;
    auto finishing = Finish(std::move(task), check, &done);
    QUuid id;
    if (!FileTransferProtocol::TryReadControlId(channel.Last(), id))
        std::abort();
    // The answer's object, given the request's id before its first member.
    QByteArray frame(1, FileTransferProtocol::ControlTag);
    QByteArray body(reinterpret_cast<const char*>(answer), static_cast<qsizetype>(size));
    // For example, {"a":1} becomes {"id":"...","a":1}. Input that does not begin with a brace goes
    // in unchanged, without an id.
    if (body.startsWith('{'))
        body.insert(1, "\"id\":\"" + id.toString(QUuid::WithoutBraces).toLatin1() + "\",");
    engine.OnMessage(frame + body);
    // Gives the answer up to five short rounds of the event loop to finish the request before the
    // stop is requested.
    for (int i = 0; i < 5 && !done; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    stop.request_stop();
    // After the stop the request has 20 seconds to end, and one still open then aborts as a hang.
    // Returning earlier would leave Finish with a dangling pointer to done.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done) {
        if (std::chrono::steady_clock::now() > until)
            std::abort();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

// The first byte picks the request and the rest is the answer, so a single byte tests an empty
// answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Kestova::Fuzz::EnsureApplication();
    if (size < 1)
        return 0;
    auto channel = std::make_shared<CapturingChannel>();
    auto engine = FileTransferEngine::Create(channel);
    std::stop_source stop;
    const std::uint8_t* answer = data + 1;
    const std::size_t length = size - 1;
    const auto listing = [](const FolderListing& l) { CheckListing(l); };
    const auto operation = [](const FileOperationResult& r) { CheckOperation(r); };
    const QString folder = QStringLiteral("C:/Users/anne");
    // A first byte of 9 gives 9 % 7 = 2, a walk; remainder 6 falls to the default, a delete.
    switch (data[0] % 7) {
    case 0:
        // The hello result is a bare number with no limits checked here, so only its ending
        // matters.
        Ask(
            *engine, *channel, stop, engine->HelloAsync(stop.get_token()), [](qint32) {}, answer, length);
        break;
    case 1:
        Ask(*engine, *channel, stop, engine->BrowseAsync(folder, 0, stop.get_token()), listing, answer,
            length);
        break;
    case 2:
        Ask(*engine, *channel, stop, engine->WalkAsync(folder, 500, stop.get_token()), listing, answer,
            length);
        break;
    case 3:
        Ask(*engine, *channel, stop,
            engine->CreateFolderAsync(folder, QStringLiteral("neuf"), stop.get_token()), operation, answer,
            length);
        break;
    case 4:
        Ask(*engine, *channel, stop,
            engine->RenameAsync(folder + QStringLiteral("/a.txt"), QStringLiteral("b.txt"), stop.get_token()),
            operation, answer, length);
        break;
    case 5:
        Ask(*engine, *channel, stop,
            engine->MoveAsync(folder + QStringLiteral("/a.txt"), QStringLiteral("D:/"), stop.get_token()),
            operation, answer, length);
        break;
    default:
        Ask(*engine, *channel, stop,
            engine->DeleteAsync(folder + QStringLiteral("/a.txt"), false, stop.get_token()), operation,
            answer, length);
        break;
    }
    // Ask has already seen the request end, so the engine is disposed with nothing of it pending
    // and released before the next input.
    engine->Dispose();
    Kestova::Fuzz::ReleaseAndWait(engine);
    return 0;
}
