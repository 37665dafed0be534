/*
 * Moves files in both directions over one channel and keeps a table of the transfers. The
 * transport's thread queues incoming messages and the engine's own thread handles them one at a
 * time, while streaming, rehashing of kept parts and disk syncs run on workers. An outgoing file
 * goes through offer, accept, data, "end" and "done"; an incoming one mirrors that with a part
 * file, renamed once size and hash agree. State changes happen under lock_, which nested calls
 * take again on the same thread; the table, the queue and the dropped ids have locks of their own.
 * Endings pass through End.
 */
#include "FileTransferEngine.h"

#include "FileNames.h"
#include "FileTransferProtocol.h"
#include "PendingFetch.h"
#include "TransferReasons.h"
#include "contracts/Json.h"
#include "core/ErrorSink.h"
#include "core/Errors.h"
#include "core/Trace.h"
#include "localization/FileSize.h"
#include "localization/TransferTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Tarnivex::Transport::Files {

using Localization::CodedText;

using Types = FileControlTypes;

namespace {

// One read of the source fills at most one data message, so a chunk never has to be split before
// it is sent.
constexpr qsizetype ChunkSize = FileTransferProtocol::MaxDataPayload;

QString FileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Moves the part file to its final name: over an existing file only when asked, else under a free name.
QString MoveIntoPlace(const QString& partPath, const QString& targetPath, bool replace)
{
    const QByteArray from = QFile::encodeName(partPath);
    if (replace) {
        // Accept puts a new part file in the folder of its target, so this rename stays on one
        // file system and swaps the old file for the new one in a single step.
        if (::rename(from.constData(), QFile::encodeName(targetPath).constData()) != 0) {
            throw FileIoError(SystemErrorText(errno));
        }
        return targetPath;
    }
    const QString folder = QFileInfo(targetPath).absolutePath();
    const QString name = FileName(targetPath);
    // Unique only tells that a name is free at that moment. If something takes "a.txt" before the
    // rename, RENAME_NOREPLACE makes it fail with EEXIST instead of overwriting, and the next
    // round asks for another name.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString finalPath = FileNames::Unique(folder, name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(finalPath).constData(),
                        RENAME_NOREPLACE) == 0) {
            return finalPath;
        }
        // Only a lost race for the name is worth another round; any other error would come back
        // the same.
        if (errno != EEXIST) {
            throw FileIoError(SystemErrorText(errno));
        }
    }
    throw FileIoError(SystemErrorText(EEXIST));
}

} // namespace

// Starting is a separate step because shared_from_this works only once a shared_ptr owns the
// engine, which is not yet so in the constructor.
std::shared_ptr<FileTransferEngine> FileTransferEngine::Create(std::shared_ptr<IFileChannel> channel,
                                                               Core::TimeSource& time)
{
    if (!channel) {
        throw Core::ArgumentError("channel");
    }
    std::shared_ptr<FileTransferEngine> engine(new FileTransferEngine(std::move(channel), time));
    engine->Start();
    return engine;
}

FileTransferEngine::FileTransferEngine(std::shared_ptr<IFileChannel> channel, Core::TimeSource& time)
    : channel_(std::move(channel)), time_(time)
{
}

FileTransferEngine::~FileTransferEngine() = default;

void FileTransferEngine::Start()
{
    // The thread keeps the engine alive until Dispose ends its loop; it is never joined, so the last
    // reference may go on it.
    std::thread([self = shared_from_this()] { self->ProcessLoop(); }).detach();
}

// Runs `work` on a worker. An exception that gets this far is traced and dropped, so work that
// must end its transfer on failure, such as Stream, catches its own.
void FileTransferEngine::RunWorker(std::function<void()> work)
{
    // The task keeps the engine alive while it waits and runs: the last reference may go on a worker.
    workers_.Post([self = shared_from_this(), work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            Core::Trace(QStringLiteral("Échange de fichiers : tâche interrompue (") + Core::TypeName(e) +
                        QStringLiteral(")."));
        }
    });
}

// Callers such as End still hold lock_ here, so the event is handed to the lock to raise rather
// than raised on the spot.
void FileTransferEngine::RaiseChanged(const std::shared_ptr<FileTransfer>& t)
{
    lock_.RaiseOutside([this, t] { Changed.Raise(*this, t); });
}

void FileTransferEngine::RaiseOffered(const std::shared_ptr<FileTransfer>& t)
{
    lock_.RaiseOutside([this, t] { Offered.Raise(*this, t); });
}

// Returns a snapshot, so callers can loop and end transfers without holding tableLock_. The shared
// pointers keep each transfer alive even if ReceiveOffer drops it from the table meanwhile.
QList<std::shared_ptr<FileTransfer>> FileTransferEngine::Transfers() const
{
    std::lock_guard guard(tableLock_);
    QList<std::shared_ptr<FileTransfer>> all;
    all.reserve(static_cast<qsizetype>(table_.size()));
    for (const auto& [id, t] : table_) {
        all.append(t);
    }
    return all;
}

std::shared_ptr<FileTransfer> FileTransferEngine::Find(const QUuid& id) const
{
    std::lock_guard guard(tableLock_);
    const auto it = table_.find(id);
    return it == table_.end() ? nullptr : it->second;
}

bool FileTransferEngine::SendControl(const FileControl& control)
{
    return channel_->TrySend(FileTransferProtocol::Format(control));
}

// The result of the send is dropped: callers have already settled the local outcome, and a lost
// message cannot change it.
void FileTransferEngine::SendSimple(const QString& type, const QUuid& id,
                                    const std::optional<CodedText>& reason)
{
    FileControl c;
    c.Type = type;
    c.Id = id;
    c.Reason = reason;
    SendControl(c);
}

// ---- intake and processing ----

void FileTransferEngine::OnMessage(QByteArray message)
{
    const qint64 length = message.size();
    // The bytes are reserved before the test, so two callers cannot both take the last room.
    // fetch_add returns the old count, hence the second `+ length`: with 10 bytes left a message
    // of 10 is queued, while one of 11 is refused and its reservation given back.
    if (queuedBytes_.fetch_add(length) + length > MaxQueuedBytes) {
        queuedBytes_.fetch_sub(length);
        // Nothing is failed on this thread; Process acts on the flag when it takes the next queued
        // message.
        overflow_.store(true);
        // A dropped control would leave its transfer or request waiting for ever: note whose it was. Only
        // its id is read, in one pass: this is the transport's callback thread, which every peer shares.
        QUuid dropped;
        if (FileTransferProtocol::TryReadControlId(message, dropped)) {
            std::lock_guard guard(droppedLock_);
            // The cap keeps a flood of dropped controls with ever new ids from growing the set
            // without limit.
            if (droppedControls_.size() < static_cast<std::size_t>(MaxTransfers)) {
                droppedControls_.insert(dropped);
            }
        }
        return;
    }
    std::lock_guard guard(queueLock_);
    // Close has shut the queue: the message is dropped and its reservation returned.
    if (!queueOpen_) {
        queuedBytes_.fetch_sub(length);
        return;
    }
    queue_.push_back(std::move(message));
    queueSignal_.notify_one();
}

void FileTransferEngine::ProcessLoop()
{
    for (;;) {
        QByteArray message;
        {
            std::unique_lock guard(queueLock_);
            queueSignal_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
            // Tested before the queue is looked at, so messages still waiting when Dispose is
            // called are not processed.
            if (stopping_) {
                break;
            }
            message = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without queueLock_, so OnMessage can go on queuing while a message is handled.
        Process(message);
    }
    // Close ended every stream, so the queued tasks run out quickly; the engine's own thread waits for them.
    workers_.Join();
    std::lock_guard guard(queueLock_);
    // Set only after the workers have run out, so Dispose, which waits for this flag, waits for
    // them too.
    processingDone_ = true;
    queueSignal_.notify_all();
}

void FileTransferEngine::Process(const QByteArray& message)
{
    // The room is given back as soon as the message leaves the queue, whether or not its handling
    // succeeds.
    queuedBytes_.fetch_sub(message.size());
    try {
        // Comes before the message is parsed: a transfer that lost data must fail before later
        // data is appended after the gap. The exchange clears the flag, so one overflow is handled
        // once.
        if (overflow_.exchange(false)) {
            FailOnOverflow();
        }
        QUuid id;
        QByteArrayView payload;
        FileControl control;
        // `payload` is a view that owns no bytes, so HandleData has to write it out before
        // `message` goes away.
        if (FileTransferProtocol::TryParseData(message, id, payload)) {
            HandleData(id, payload);
        } else if (FileTransferProtocol::TryParseControl(message, control)) {
            Dispatch(control);
        }
    } catch (const std::exception& e) {
        Core::Trace(QStringLiteral("Échange de fichiers : message ignoré (") + Core::TypeName(e) +
                    QStringLiteral(")."));
    }
}

// A dropped data message leaves no id behind, so it is unknown which incoming file now has a gap
// and all active ones fail. An outgoing transfer loses only controls, so it fails just when its id
// is among the dropped ones. Pending requests with such an id get the same reason.
void FileTransferEngine::FailOnOverflow()
{
    std::set<QUuid> dropped;
    {
        std::lock_guard guard(droppedLock_);
        // The swap empties the shared set in one short step, so the transport's thread is not held
        // up during the failures below.
        dropped.swap(droppedControls_);
    }
    const CodedText reason = TransferReasons::ReceiveOverflow();
    {
        std::lock_guard guard(lock_);
        for (const auto& t : Transfers()) {
            if (t->IsActive() && (!t->IsOutgoing() || dropped.count(t->Id()) > 0)) {
                Fail(t, reason, true);
            }
        }
    }
    CompletePendingWithIds(dropped, reason);
}

// The order of the tests matters, because some types have several meanings. "Hello", "Ok" and
// "Reject" are first offered to the engine's own pending requests. A "Hello" nobody waited for is
// the peer's greeting and is served; a "Reject" nobody waited for may still answer a fetch, and
// after that an offer.
void FileTransferEngine::Dispatch(const FileControl& c)
{
    const QString& t = c.Type;
    if (t == Types::Offer) {
        ReceiveOffer(c);
        return;
    }
    if (t == Types::List || t == Types::Browse) {
        ServeListing(c);
        return;
    }
    if (t == Types::Fetch) {
        ServeFetch(c);
        return;
    }
    if ((t == Types::Hello || t == Types::Ok || t == Types::Reject) && CompletePendingRequest(c)) {
        return;
    }
    if (t == Types::Hello) {
        ServeHello(c);
        return;
    }
    if (t == Types::Walk) {
        ServeListing(c);
        return;
    }
    if (Types::IsOperation(t)) {
        ServeOperation(c);
        return;
    }
    if (t == Types::Reject &&
        CompletePendingFetch(c.Id, c.Reason ? *c.Reason : TransferReasons::RejectedByPeer())) {
        return;
    }
    if (t == Types::Folders) {
        CompletePendingListing(c);
        return;
    }
    // What is left concerns a transfer in the table, or is ignored there when its type or id is
    // unknown.
    HandleTransferControl(c);
}

// Applies a control to its transfer. The direction and state tests ignore messages that do not
// fit, and End does nothing for a finished transfer, so late or repeated controls are harmless
// here.
void FileTransferEngine::HandleTransferControl(const FileControl& c)
{
    const auto t = Find(c.Id);
    if (!t) {
        return;
    }
    const QString& type = c.Type;
    if (type == Types::Accept) {
        if (t->IsOutgoing()) {
            OnAcceptReceived(t, c.Offset);
        }
    } else if (type == Types::Reject) {
        std::lock_guard guard(lock_);
        // A rejection answers an offer only; once the peer has accepted, it has to send "cancel"
        // or "error" to stop the transfer.
        if (t->IsOutgoing() && t->State() == FileTransferState::Offered) {
            End(t, FileTransferState::Rejected, c.Reason ? *c.Reason : TransferReasons::RejectedByPeer());
        }
    } else if (type == Types::Cancel) {
        std::lock_guard guard(lock_);
        End(t, FileTransferState::Canceled, c.Reason ? *c.Reason : TransferReasons::CanceledByPeer());
    } else if (type == Types::Error) {
        std::lock_guard guard(lock_);
        End(t, FileTransferState::Failed, c.Reason ? *c.Reason : TransferReasons::FailedAtPeer());
    } else if (type == Types::End) {
        if (!t->IsOutgoing() && c.Hash) {
            CompleteOnEnd(t, *c.Hash);
        }
    } else if (type == Types::Done) {
        std::lock_guard guard(lock_);
        // A peer cannot have saved what it was not sent in full.
        if (t->IsOutgoing() && t->State() == FileTransferState::Transferring && t->endSent_.load()) {
            // Set before End, so whoever reacts to the completion already finds the saved name.
            t->SetSavedAs(c.SavedAs);
            End(t, FileTransferState::Completed, std::nullopt);
        }
    }
}

// ---- ending transfers ----

void FileTransferEngine::ReleaseFiles(FileTransfer& t)
{
    t.file_.reset();
    t.hash_.reset();
}

// Takes a transfer out of its active state. The test and the change share one hold of lock_, so
// the first ending wins and later ones get false; Fail, Refuse and Cancel use that result to send
// the peer at most one message.
bool FileTransferEngine::End(const std::shared_ptr<FileTransfer>& t, FileTransferState state,
                             std::optional<CodedText> error)
{
    std::lock_guard guard(lock_);
    if (!t->IsActive()) {
        return false;
    }
    // The error is stored before the state, so a reader that sees the final state also finds its
    // reason.
    t->SetError(state == FileTransferState::Completed ? std::nullopt : std::move(error));
    ReleaseFiles(*t);
    // An incoming file that did not complete loses its part file. KeepPartial clears partPath_
    // beforehand to spare a part that a later resume will need.
    if (!t->IsOutgoing() && state != FileTransferState::Completed && !t->partPath_.isEmpty()) {
        const QString part = t->partPath_;
        t->partPath_.clear();
        try {
            RunInScope(scope_, [&] { RemoveFile(part); });
        } catch (const FileIoError& e) {
            // A part file that cannot be deleted is only traced; the transfer ends all the same.
            Core::Trace(QStringLiteral("Fichier partiel non supprimé : ") + e.Message());
        }
    }
    t->state_.store(state);
    // Makes a Stream or ResumeFrom still running for this transfer leave at its next check, and
    // wakes Stream from its wait for the channel.
    t->cancel_.request_stop();
    RaiseChanged(t);
    return true;
}

// `tellPeer` is false where the link itself failed and a message could not arrive. Nothing is sent
// either when the transfer had already ended for another reason.
void FileTransferEngine::Fail(const std::shared_ptr<FileTransfer>& t, const CodedText& reason, bool tellPeer)
{
    std::lock_guard guard(lock_);
    if (End(t, FileTransferState::Failed, reason) && tellPeer) {
        SendSimple(Types::Error, t->Id(), reason);
    }
}

// For an offer that never entered the table: there is no transfer to end, so the peer and a fetch
// waiting for this id are told directly.
void FileTransferEngine::RefuseUnrecorded(const QUuid& id, const CodedText& reason)
{
    SendSimple(Types::Reject, id, reason);
    CompletePendingFetch(id, reason);
}

void FileTransferEngine::Refuse(const std::shared_ptr<FileTransfer>& t, const CodedText& reason)
{
    std::lock_guard guard(lock_);
    if (End(t, FileTransferState::Rejected, reason)) {
        SendSimple(Types::Reject, t->Id(), reason);
    }
}

// Limits change events to one per 200 ms for each transfer. The first call goes through because
// progressed_ is still false. With a clock of 1,000,000 ticks a second the interval is 200,000
// ticks; bytes counted between two events show in the next one.
void FileTransferEngine::Progress(const std::shared_ptr<FileTransfer>& t)
{
    const std::int64_t now = time_.GetTimestamp();
    const std::int64_t interval = time_.TimestampFrequency() / 5; // 200 ms
    if (t->progressed_.load() && now - t->lastProgress_.load() < interval) {
        return;
    }
    t->progressed_.store(true);
    t->lastProgress_.store(now);
    RaiseChanged(t);
}

// ---- sending ----

std::shared_ptr<FileTransfer> FileTransferEngine::Send(const QString& path,
                                                       const std::optional<QString>& destination,
                                                       const std::optional<QString>& folder, const QUuid& id,
                                                       bool overwrite)
{
    if (path.isEmpty()) {
        throw Core::ArgumentError("path");
    }
    // An early test, so a known id is refused before the file is touched. The emplace further down
    // decides when two calls with the same id run at once.
    if (Find(id)) {
        throw Core::InvalidOperationError(
            QStringLiteral("Échange %1 déjà en cours sur cette liaison.").arg(Contracts::GuidText(id)));
    }
    // Stays -1 for a missing file, for a source that openRead_ does not open, and for whatever is
    // not a regular file, such as a folder or a pipe. An empty file gives 0 and is sent.
    qint64 length = -1;
    if (openRead_) {
        if (auto source = openRead_(path)) {
            length = source->size();
        }
    } else {
        struct stat info {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            length = info.st_size;
        }
    }
    if (length < 0) {
        throw FileNotFoundError(Localization::TransferTexts::FileNotFound(), path);
    }
    // The limit follows what the peer has announced so far, so the same file may be refused on one
    // link and accepted on another.
    const qint64 limit = FileTransferProtocol::MaxFileSizeFor(peerCapabilities_.load());
    if (length > limit) {
        throw Core::InvalidOperationError(Localization::TransferTexts::FileTooLarge(
            Localization::FileSize::Format(length), Localization::FileSize::Format(limit)));
    }
    // `folder` wins over `destination`: when both are given the destination is dropped. The offer
    // carries only the sanitized file name; the local path is kept in the transfer for Stream.
    const auto t = std::make_shared<FileTransfer>(id, FileNames::Sanitize(FileName(path)), length,
                                                  folder ? std::nullopt : destination, folder, true, false);
    t->SetPath(QFileInfo(path).absoluteFilePath());
    {
        // Recorded before the offer goes out, because the peer's answer is handled on another
        // thread and must find the transfer.
        std::lock_guard guard(tableLock_);
        if (!table_.emplace(id, t).second) {
            throw Core::InvalidOperationError(
                QStringLiteral("Échange %1 déjà en cours sur cette liaison.").arg(Contracts::GuidText(id)));
        }
    }
    FileControl offer;
    offer.Type = Types::Offer;
    offer.Id = id;
    offer.Name = t->Name();
    offer.Size = length;
    offer.Destination = t->Destination();
    offer.Folder = folder;
    offer.Capabilities = FileTransferProtocol::ConsoleCapabilities;
    // Overwriting is asked for only together with a folder; without one the flag is sent as false.
    offer.Overwrite = folder.has_value() && overwrite;
    if (!closed_.load() && SendControl(offer)) {
        RaiseChanged(t);
        return t;
    }
    // A link that is closed or refuses the offer does not throw: the caller gets the transfer back
    // already failed, with its reason.
    std::lock_guard guard(lock_);
    End(t, FileTransferState::Failed, TransferReasons::LinkNotEstablished());
    return t;
}

// Starts the streaming. Only the first accept finds the state Offered, so a repeated one cannot
// start a second Stream for the same file.
void FileTransferEngine::OnAcceptReceived(const std::shared_ptr<FileTransfer>& t, qint64 offset)
{
    {
        std::lock_guard guard(lock_);
        if (t->State() != FileTransferState::Offered) {
            return;
        }
        // An offset equal to the size is valid: for a file of 1000 bytes and offset 1000, Stream
        // rehashes all of it, sends no data and goes straight to "end".
        if (offset > t->Size()) {
            Fail(t, TransferReasons::Incomplete(), true);
            return;
        }
        // Written before the worker is posted, so Stream reads the final value without taking
        // lock_.
        t->resumeOffset_ = offset;
        t->state_.store(FileTransferState::Transferring);
    }
    RaiseChanged(t);
    RunWorker([this, t] { Stream(t); });
}

// Runs on a worker: reads the source, sends what the peer does not have yet and finishes with a
// hash of the whole file. Reaching "end" does not complete the transfer; only the peer's "done"
// does.
void FileTransferEngine::Stream(const std::shared_ptr<FileTransfer>& t)
{
    const std::stop_token stop = t->cancel_.get_token();
    const QString path = t->Path().value_or(QString());
    std::unique_ptr<QIODevice> device;
    int fd = -1;
    // May be called more than once, as it forgets what it closed. The failure paths call it before
    // Fail, so the source is released before anyone hears of the failure.
    const auto closeSource = [&] {
        device.reset();
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    };
    // Gives the number of bytes read, possibly fewer than wanted, and 0 for the end of the source.
    // A read interrupted by a signal is tried again.
    const auto readSome = [&](char* buffer, qsizetype wanted) -> qsizetype {
        if (device) {
            const qint64 n = device->read(buffer, wanted);
            if (n < 0) {
                throw FileIoError(device->errorString());
            }
            return n;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buffer, static_cast<std::size_t>(wanted));
            if (n >= 0) {
                return n;
            }
            if (errno != EINTR) {
                throw FileIoError(SystemErrorText(errno));
            }
        }
    };
    try {
        Sha256 hash;
        if (openRead_) {
            device = openRead_(path);
            if (!device) {
                throw FileIoError(SystemErrorText(ENOENT));
            }
        } else {
            fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                throw FileIoError(SystemErrorText(errno));
            }
        }
        QByteArray buffer(ChunkSize, Qt::Uninitialized);
        const qint64 size = t->Size();
        const qint64 offset = t->resumeOffset_;
        qint64 total = 0;
        // The receiver's hash covers the whole file, so the part it already has is read and hashed
        // here but not sent. For a size of 250 and offset 100 this loop reads 100 bytes and the
        // next one sends 150.
        while (total < offset) {
            if (stop.stop_requested()) {
                closeSource();
                return;
            }
            const qsizetype n = readSome(buffer.data(), std::min<qint64>(ChunkSize, offset - total));
            // The source ends before the offset the peer holds, so it has become shorter since the
            // offer.
            if (n == 0) {
                throw FileChangedException();
            }
            hash.Update(buffer.constData(), n);
            total += n;
        }
        // Progress starts at the resumed part: 100 of 250 in the example above, not 0.
        t->transferred_.fetch_add(offset);
        std::mutex waitLock;
        std::condition_variable_any waitSignal;
        for (;;) {
            if (stop.stop_requested()) {
                break;
            }
            // Asks for a full chunk even when fewer bytes should remain; that is how a file that
            // has grown is noticed.
            const qsizetype n = readSome(buffer.data(), ChunkSize);
            if (n == 0) {
                if (total != size) {
                    throw FileChangedException();
                }
                FileControl end;
                end.Type = Types::End;
                end.Id = t->Id();
                end.Hash = hash.FinalHex();
                // "done" may be handled on the engine's thread before SendControl even returns,
                // and it is ignored unless this flag is set.
                t->endSent_.store(true);
                if (!stop.stop_requested() && !SendControl(end)) {
                    // Without "end" the peer never answers: the transfer would stay open for ever.
                    Fail(t, TransferReasons::LinkLost(), false);
                }
                break;
            }
            // Holds back while the channel has too much unsent data, so a fast disk does not fill
            // memory. Nothing signals that the buffer has drained, so it is looked at again every
            // 5 ms; the predicate is always false, and only a stop ends a wait early.
            while (channel_->BufferedAmount() > MaxBufferedBytes && !stop.stop_requested()) {
                std::unique_lock guard(waitLock);
                waitSignal.wait_for(guard, stop, std::chrono::milliseconds(5), [] { return false; });
            }
            if (stop.stop_requested()) {
                break;
            }
            // With an offered size of 100 and a file grown to 130, a first read of 130 bytes fails
            // here before any of it is sent.
            if (total + n > size) {
                throw FileChangedException();
            }
            // Part of the file may already be on its way, but the link is gone, so the failure
            // stays local.
            if (!channel_->TrySend(FileTransferProtocol::FormatData(t->Id(), buffer.constData(), n))) {
                Fail(t, TransferReasons::LinkLost(), false);
                break;
            }
            hash.Update(buffer.constData(), n);
            total += n;
            t->transferred_.fetch_add(n);
            Progress(t);
        }
    } catch (const FileChangedException&) {
        closeSource();
        Fail(t, TransferReasons::ChangedDuringSend(), true);
        return;
    } catch (const FileIoError& e) {
        closeSource();
        Fail(t, TransferReasons::ReadFailed(e.Message()), true);
        return;
    } catch (const std::exception& e) {
        // Any other fault of the source (a stream of OpenRead, memory) ends the transfer all the same:
        // nothing else would.
        closeSource();
        Core::Trace(QStringLiteral("Envoi de fichier interrompu (") + Core::TypeName(e) +
                    QStringLiteral(")."));
        Fail(t, TransferReasons::ReadFailed(QString::fromLocal8Bit(e.what())), true);
        return;
    }
    closeSource();
}

// Declines an incoming offer that still waits for an answer. Unknown ids, outgoing files and
// transfers already under way are left alone; Cancel stops the latter.
void FileTransferEngine::Reject(const QUuid& id, const CodedText& reason)
{
    const auto t = Find(id);
    if (!t || t->IsOutgoing()) {
        return;
    }
    std::lock_guard guard(lock_);
    if (t->State() == FileTransferState::Offered) {
        Refuse(t, reason);
    }
}

// Stops a transfer in either direction. True means it was active and the peer's notice was sent;
// false may also mean that it was canceled here but the notice could not go out.
bool FileTransferEngine::Cancel(const QUuid& id)
{
    const auto t = Find(id);
    if (!t) {
        return false;
    }
    std::lock_guard guard(lock_);
    if (!End(t, FileTransferState::Canceled, TransferReasons::Canceled())) {
        return false;
    }
    FileControl cancel;
    cancel.Type = Types::Cancel;
    cancel.Id = id;
    // Worded for the reader at the other end: what is a plain cancellation here is one by the peer
    // there.
    cancel.Reason = TransferReasons::CanceledByPeer();
    return SendControl(cancel);
}

// ---- receiving ----

void FileTransferEngine::ReceiveOffer(const FileControl& offer)
{
    // A repeated offer gets no answer, and the transfer already known under that id goes on
    // unchanged.
    if (Find(offer.Id)) {
        return;
    }
    {
        std::lock_guard guard(tableLock_);
        // Finished transfers stay in the table for owners to read and are cleared out only when it
        // is full. Active ones are never removed here, so the count below can still be at the
        // limit.
        if (table_.size() >= static_cast<std::size_t>(MaxTransfers)) {
            for (auto it = table_.begin(); it != table_.end();) {
                it = it->second->IsActive() ? std::next(it) : table_.erase(it);
            }
        }
    }
    if (Transfers().size() >= MaxTransfers) {
        RefuseUnrecorded(offer.Id, TransferReasons::TooManyTransfers());
        return;
    }
    // The bits add up over the offers: one that announces less does not take back what an earlier
    // one announced.
    peerCapabilities_.fetch_or(offer.Capabilities);
    const auto t = std::make_shared<FileTransfer>(
        offer.Id, FileNames::Sanitize(offer.Name.value_or(QString())), offer.Size, offer.Destination,
        offer.Folder, false, (offer.Capabilities & FileTransferProtocol::ResumesOffers) != 0);
    std::optional<CodedText> closed;
    {
        // The closed test and the insertion share one hold of lock_, under which Close sets
        // closed_. So either Close finds this transfer in its loop, or the offer is refused here.
        // tableLock_ is taken inside lock_, as it is when Transfers runs under lock_; the reverse
        // order could deadlock.
        std::lock_guard guard(lock_);
        if (closed_.load()) {
            closed = closeReason_;
        } else {
            std::lock_guard tableGuard(tableLock_);
            if (!table_.emplace(offer.Id, t).second) {
                return;
            }
        }
    }
    if (closed) {
        // An offer still queued when the link closed: nothing would ever end its transfer.
        RefuseUnrecorded(offer.Id, *closed);
        return;
    }
    // The new offer is in the table already and counts itself. With a limit of 3, three offers may
    // wait and the fourth is refused.
    int waiting = 0;
    for (const auto& other : Transfers()) {
        if (!other->IsOutgoing() && other->State() == FileTransferState::Offered) {
            ++waiting;
        }
    }
    if (waiting > MaxWaitingOffers) {
        {
            std::lock_guard guard(lock_);
            Refuse(t, TransferReasons::TooManyPending());
        }
        // The engine's own fetch that this offer answers learns why it will not come.
        CompletePendingFetch(offer.Id, TransferReasons::TooManyPending());
        return;
    }
    RaiseChanged(t);
    // An offer that answers the engine's own fetch already has its target, so it is accepted at
    // once and not put to the owners through Offered.
    if (const auto fetch = TakePendingFetch(offer.Id)) {
        Accept(offer.Id, fetch->localPath, fetch->replace);
        // An empty answer says that the offer came. If Accept refused it, for a full disk say, the
        // transfer itself carries that error.
        fetch->answer.SetValue(std::nullopt);
        return;
    }
    RaiseOffered(t);
}

// Chooses the part file, fresh or kept from an earlier link, under lock_ and answers the peer
// after letting go of it. Problems with the target or the disk do not throw: they refuse the
// offer. An offer that is gone or already answered is ignored.
void FileTransferEngine::Accept(const QUuid& id, const QString& targetPath, bool replace)
{
    if (targetPath.isEmpty()) {
        throw Core::ArgumentError("targetPath");
    }
    const auto t = Find(id);
    if (!t || t->IsOutgoing() || t->State() != FileTransferState::Offered) {
        return;
    }
    // A receipt taken here is either used for the resume or deleted before the method returns, so
    // its part file does not linger unused.
    std::optional<PartialReceipt> receipt;
    if (t->resumable_ && receipts_) {
        receipt = receipts_->Take(id);
    }
    bool receiptUsed = false;
    bool resuming = false;
    bool enough = false;
    PartFile* resumedFile = nullptr;
    qint64 kept = 0;
    {
        std::lock_guard guard(lock_);
        // The first look at the state was made without lock_; the offer may have been canceled or
        // the link closed since then.
        if (t->State() != FileTransferState::Offered || closed_.load()) {
            if (receipt) {
                receipt->Delete();
            }
            if (closed_.load()) {
                Refuse(t, *closeReason_);
            }
            return;
        }
        // Space the other running downloads still need: one of 500 bytes with 200 received
        // reserves 300. Without it, several files could each seem to fit and then fill the disk
        // together.
        qint64 reserved = 0;
        for (const auto& other : Transfers()) {
            if (!other->IsOutgoing() && other->State() == FileTransferState::Transferring) {
                reserved += std::max<qint64>(0, other->Size() - other->Transferred());
            }
        }
        std::unique_ptr<PartFile> file;
        bool missing = false;
        std::optional<QString> failure;
        try {
            RunInScope(scope_, [&] {
                const QString absolute = QDir::cleanPath(QFileInfo(targetPath).absoluteFilePath());
                const QFileInfo info(absolute);
                const QString folder = info.absolutePath();
                // A path such as the root has no file name or is its own parent, and so cannot be
                // a target.
                if (info.fileName().isEmpty() || folder == absolute) {
                    throw FileIoError(QStringLiteral("Dossier de destination invalide."));
                }
                if (!QFileInfo(folder).isDir()) {
                    throw DestinationMissingError();
                }
                // Resuming needs the same target, the same overwrite choice and the same size, and
                // a part file that is still there; otherwise the file starts afresh.
                if (receipt && receipt->Matches(absolute, replace, t->Size()) &&
                    QFileInfo::exists(receipt->PartPath)) {
                    file = PartFile::OpenExisting(receipt->PartPath);
                    kept = file->Length();
                    // A part longer than the whole file cannot be the beginning of it.
                    if (kept > t->Size()) {
                        file.reset();
                        kept = 0;
                    } else {
                        resuming = true;
                    }
                }
                const qint64 free = FreeSpace(folder);
                // Only the bytes still to come need room. With 1000 free, 300 reserved and a
                // margin of 100, 600 can be used: a file of 900 with 350 kept needs 550 and fits,
                // while without the kept part it is refused.
                if (free >= 0 && free != std::numeric_limits<qint64>::max() &&
                    free - reserved - SpaceMargin < t->Size() - kept) {
                    file.reset();
                    resuming = false;
                    kept = 0;
                    // Leaves `enough` false without an exception, which the code below turns into
                    // the disk full refusal.
                    return;
                }
                enough = true;
                t->targetPath_ = absolute;
                t->replaceTarget_ = replace;
                if (resuming) {
                    t->partPath_ = receipt->PartPath;
                    receiptUsed = true;
                } else {
                    // The part file lies beside its target, so the final move is a rename and not
                    // a copy. Unique keeps it off a ".part" file that already exists.
                    const QString part = FileNames::Unique(folder, info.fileName() + QStringLiteral(".part"));
                    file = PartFile::CreateNew(part);
                    t->partPath_ = part;
                }
                t->file_ = std::move(file);
            });
        } catch (const DestinationMissingError&) {
            missing = true;
        } catch (const FileIoError& e) {
            failure = e.Message();
        }
        if (missing || failure) {
            // The exception may have come after `enough` was set, for example from creating the
            // part file, so the results are put back to a refusal.
            enough = false;
            ReleaseFiles(*t);
            // A part file created here goes with the refusal: End deletes it.
            receiptUsed = false;
            resuming = false;
            Refuse(t,
                   missing ? TransferReasons::DestinationMissing() : TransferReasons::WriteFailed(*failure));
        } else if (!enough) {
            Refuse(t, TransferReasons::DiskFull());
        } else {
            // When resuming, hash_ stays empty until ResumeFrom has read the kept bytes, and until
            // then HandleData and CompleteOnEnd ignore this transfer.
            if (!resuming) {
                t->hash_ = std::make_unique<Sha256>();
            }
            // Lets ResumeFrom check later that the transfer still has this very file open.
            resumedFile = t->file_.get();
            t->state_.store(FileTransferState::Transferring);
        }
    }
    if (receipt && !receiptUsed) {
        receipt->Delete();
    }
    if (!enough) {
        return;
    }
    // A fresh file can be answered at once. Kept bytes must be hashed first, which takes time for
    // a large part, so that goes to a worker and the accept follows from there.
    if (!resuming) {
        SendAccept(t, 0);
        return;
    }
    RaiseChanged(t);
    RunWorker([this, t, resumedFile, kept] { ResumeFrom(t, resumedFile, kept); });
}

void FileTransferEngine::SendAccept(const std::shared_ptr<FileTransfer>& t, qint64 offset)
{
    FileControl accept;
    accept.Type = Types::Accept;
    accept.Id = t->Id();
    accept.Offset = offset;
    if (SendControl(accept)) {
        RaiseChanged(t);
        return;
    }
    std::vector<int> unsynced;
    {
        // KeepPartial must come before Fail: End deletes the part file that partPath_ still names.
        // Both run in one hold of lock_, so no other ending can come between them.
        std::lock_guard guard(lock_);
        KeepPartial(t, unsynced);
        Fail(t, TransferReasons::LinkLost(), false);
    }
    SyncKeptParts(std::move(unsynced));
}

// Rebuilds the hash of the bytes kept from an earlier link, then asks the peer for the rest. It
// reads through a descriptor of its own, so End can close the transfer's file meanwhile without
// breaking the read.
void FileTransferEngine::ResumeFrom(const std::shared_ptr<FileTransfer>& t, PartFile* file, qint64 kept)
{
    const std::stop_token stop = t->cancel_.get_token();
    int fd = -1;
    try {
        {
            std::lock_guard guard(lock_);
            if (t->State() != FileTransferState::Transferring || t->file_.get() != file) {
                return;
            }
            fd = file->Duplicate();
        }
        auto hash = std::make_unique<Sha256>();
        QByteArray buffer(PartFile::BufferSize, Qt::Uninitialized);
        qint64 read = 0;
        while (read < kept) {
            if (stop.stop_requested()) {
                // A stop comes from End, so the Fail in the handler below finds the transfer
                // inactive and sends nothing.
                throw FileIoError(QStringLiteral("Opération annulée."));
            }
            // pread takes its own position and leaves that of the descriptor alone. The minimum
            // keeps it within the kept length: with 150 kept and a buffer of 100 it asks for 100,
            // then 50.
            const ssize_t n =
                ::pread(fd, buffer.data(),
                        static_cast<std::size_t>(std::min<qint64>(buffer.size(), kept - read)), read);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw FileIoError(SystemErrorText(errno));
            }
            if (n == 0) {
                throw FileIoError(QStringLiteral("Fichier partiel raccourci."));
            }
            hash->Update(buffer.constData(), n);
            read += n;
        }
        ::close(fd);
        // Keeps the handlers below from closing the descriptor again if a later step throws; by
        // then its number may belong to another file.
        fd = -1;
        {
            std::lock_guard guard(lock_);
            // The transfer may have ended while the bytes were read; its new state must not be
            // touched, nor an accept sent.
            if (t->State() != FileTransferState::Transferring || t->file_.get() != file) {
                return;
            }
            // Hash and count are in place before the accept goes out, since the first data may
            // arrive right after it and would be ignored without a hash.
            t->hash_ = std::move(hash);
            t->transferred_.fetch_add(kept);
        }
        SendAccept(t, kept);
    } catch (const FileIoError& e) {
        if (fd >= 0) {
            ::close(fd);
        }
        Fail(t, TransferReasons::ReadFailed(e.Message()), true);
    } catch (const std::exception& e) {
        if (fd >= 0) {
            ::close(fd);
        }
        Core::Trace(QStringLiteral("Reprise de fichier interrompue (") + Core::TypeName(e) +
                    QStringLiteral(")."));
        Fail(t, TransferReasons::ReadFailed(QString::fromLocal8Bit(e.what())), true);
    }
}

// Appends one chunk. Data messages carry no position, so chunks count in order of arrival. The
// write happens under lock_, so End cannot close the file in the middle of it.
void FileTransferEngine::HandleData(const QUuid& id, QByteArrayView payload)
{
    const auto t = Find(id);
    if (!t || t->IsOutgoing()) {
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (t->State() != FileTransferState::Transferring || !t->file_ || !t->hash_) {
            return;
        }
        // With a size of 100 and 90 received, a chunk of 10 still fits and one of 11 fails the
        // transfer before anything is written.
        if (t->Transferred() + payload.size() > t->Size()) {
            Fail(t, TransferReasons::TooLarge(), true);
            return;
        }
        try {
            t->file_->Append(payload.data(), payload.size());
        } catch (const FileIoError& e) {
            Fail(t, TransferReasons::WriteFailed(e.Message()), true);
            return;
        }
        // Hashed and counted only after the write succeeded, so file, hash and count describe the
        // same bytes.
        t->hash_->Update(payload.data(), payload.size());
        t->transferred_.fetch_add(payload.size());
    }
    Progress(t);
}

// Checks the received file against its size and the sender's hash, moves it to its final name and
// only then reports "done". Until the move a failure ends the transfer through Fail, which also
// deletes the part file.
void FileTransferEngine::CompleteOnEnd(const std::shared_ptr<FileTransfer>& t, const QString& hash)
{
    QString savedName;
    {
        std::lock_guard guard(lock_);
        if (t->State() != FileTransferState::Transferring || !t->file_ || !t->hash_) {
            return;
        }
        // Tested before the hash, so missing bytes are reported as incomplete and not as altered
        // content.
        if (t->Transferred() != t->Size()) {
            Fail(t, TransferReasons::Incomplete(), true);
            return;
        }
        if (t->hash_->FinalHex().compare(hash, Qt::CaseInsensitive) != 0) {
            Fail(t, TransferReasons::Altered(), true);
            return;
        }
        try {
            // Comes before the rename, so the final name does not appear ahead of the flush.
            t->file_->FlushToDisk();
            // A local copy, because the check below may turn it off; the file is then saved under
            // a free name beside the target.
            bool replace = t->replaceTarget_;
            RunInScope(scope_, [&] {
                // What is moved into place must be the file written here, and what it replaces never the
                // part file of another receipt (a peer may name a file after it).
                if (!t->file_->IsAt(t->partPath_)) {
                    // Whatever now has that name is not ours to move or delete.
                    t->partPath_.clear();
                    throw FileIoError(QStringLiteral("Fichier partiel remplacé."));
                }
                replace = replace && !IsLivePart(t->targetPath_);
            });
            t->file_->Close();
            // Called only when a replacement is really going to happen, and before the old file is
            // gone.
            if (replace && beforeReplace_) {
                beforeReplace_(t->targetPath_);
            }
            QString finalPath;
            RunInScope(scope_, [&] { finalPath = MoveIntoPlace(t->partPath_, t->targetPath_, replace); });
            // Cleared only once the move has succeeded. If it throws, the path is still set and
            // End deletes the part file.
            t->partPath_.clear();
            t->SetPath(finalPath);
            savedName = FileName(finalPath);
        } catch (const FileIoError& e) {
            Fail(t, TransferReasons::SaveFailed(e.Message()), true);
            return;
        }
        End(t, FileTransferState::Completed, std::nullopt);
    }
    FileControl done;
    done.Type = Types::Done;
    done.Id = t->Id();
    done.SavedAs = savedName;
    // Sent after lock_ is released. Its result is not needed: the file is saved here even if the
    // peer never learns of it.
    SendControl(done);
}

// Asks each open part file whether it is the one at `path`, so the answer does not rest on
// comparing names. lock_ keeps the files from being closed during the search.
bool FileTransferEngine::IsLivePart(const QString& path) const
{
    std::lock_guard guard(lock_);
    for (const auto& t : Transfers()) {
        if (!t->IsOutgoing() && t->file_ && t->file_->IsAt(path)) {
            return true;
        }
    }
    return false;
}

// Turns a running download into a receipt for a later resume. Call it before End, with lock_ held
// across both. It does nothing for outgoing files, offers not yet accepted or peers that did not
// announce resuming, and End then deletes the part file as usual.
void FileTransferEngine::KeepPartial(const std::shared_ptr<FileTransfer>& t, std::vector<int>& unsynced)
{
    std::lock_guard guard(lock_);
    if (!receipts_ || t->IsOutgoing() || !t->resumable_ || t->State() != FileTransferState::Transferring ||
        !t->file_ || t->partPath_.isEmpty() || t->targetPath_.isEmpty()) {
        return;
    }
    try {
        // The descriptor now belongs to the caller's list, which SyncKeptParts later syncs and
        // closes.
        unsynced.push_back(t->file_->Release());
        PartialReceipt receipt;
        receipt.Id = t->Id();
        receipt.PartPath = t->partPath_;
        receipt.TargetPath = t->targetPath_;
        receipt.Overwrite = t->replaceTarget_;
        receipt.Size = t->Size();
        receipt.Scope = scope_;
        // Spares the part file when End runs next.
        t->partPath_.clear();
        receipts_->Keep(std::move(receipt));
    } catch (const FileIoError& e) {
        Core::Trace(QStringLiteral("Fichier partiel non gardé : ") + e.Message());
    }
}

// Takes over the descriptors and closes them when done. Call it after releasing lock_.
void FileTransferEngine::SyncKeptParts(std::vector<int> unsynced)
{
    if (unsynced.empty()) {
        return;
    }
    // The bytes are written already, so a resume may read them at once; only the wait for the disk is
    // left, and it is the engine's, never the closing thread's (often the UI thread).
    RunWorker([this, unsynced = std::move(unsynced)] {
        try {
            RunInScope(scope_, [&] {
                for (const int fd : unsynced) {
                    // A failed sync is only traced and the others still get their turn; the
                    // receipt is already stored.
                    if (::fsync(fd) != 0) {
                        Core::Trace(QStringLiteral("Fichier partiel non synchronisé : ") +
                                    SystemErrorText(errno));
                    }
                }
            });
        } catch (const std::exception& e) {
            Core::Trace(QStringLiteral("Fichier partiel non synchronisé : ") + Core::TypeName(e));
        }
        // Outside the try block, so the descriptors are closed even when the sync was cut short by
        // an exception.
        for (const int fd : unsynced) {
            ::close(fd);
        }
    });
}

// ---- lifecycle ----

void FileTransferEngine::Close(const CodedText& reason)
{
    {
        // Offers are recorded under the lock as well: none can slip in after the loop below.
        std::lock_guard guard(lock_);
        // The first call wins, and its reason is the one that later offers are refused with.
        if (closed_.load()) {
            return;
        }
        closeReason_ = reason;
        closed_.store(true);
    }
    {
        std::lock_guard guard(queueLock_);
        // New messages are dropped from here on. Those already queued are still handled, and an
        // offer among them meets closed_ in ReceiveOffer.
        queueOpen_ = false;
    }
    std::vector<int> unsynced;
    {
        std::lock_guard guard(lock_);
        for (const auto& t : Transfers()) {
            if (t->IsActive()) {
                // The order counts: once End has run, the state is final and the part file gone,
                // so there would be nothing left to keep.
                KeepPartial(t, unsynced);
                End(t, FileTransferState::Failed, reason);
            }
        }
    }
    SyncKeptParts(std::move(unsynced));
    // Requests waiting for an answer from the peer will not get one now, so they are completed
    // with the same reason.
    CompleteAllPending(reason);
}

// Closes the link and stops the engine's thread. A second call returns at once, without waiting
// for the first one.
void FileTransferEngine::Dispose()
{
    if (disposed_.exchange(true)) {
        return;
    }
    Close(TransferReasons::ExchangeInterrupted());
    std::unique_lock guard(queueLock_);
    stopping_ = true;
    queueSignal_.notify_all();
    // The wait is bounded, so a worker stuck on a slow disk delays the caller by 2 seconds at
    // most. The thread may finish later, as it holds its own reference to the engine.
    queueSignal_.wait_for(guard, std::chrono::seconds(2), [&] { return processingDone_; });
}

} // namespace Tarnivex::Transport::Files
