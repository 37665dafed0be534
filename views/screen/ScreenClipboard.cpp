/*
 * Carries copies both ways between the technician's clipboard and the customer's computer. Going
 * out, Push reads the local clipboard and sends its text, image or files if the exchange has
 * something to send. Coming in, a copy is first only offered; TakeClientCopyAsync places text and
 * images at once, and files when their whole batch has arrived. File events are handled on the
 * thread that raises them, so the lists in shared_ are used under its Lock, while clipboard work
 * is posted to the main thread. RememberLocalClipboardAsync has to finish once before anything is
 * pushed.
 */
#include "views/screen/ScreenClipboard.h"

#include "core/ErrorSink.h"
#include "core/OwnerGuard.h"
#include "core/PostToMain.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "localization/CodedText.h"
#include "localization/FileSize.h"
#include "localization/ScreenTexts.h"
#include "protocols/ClipboardProtocol.h"
#include "transport/files/FileNames.h"
#include "transport/files/FileTransferEngine.h"

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <new>
#include <utility>

namespace Tarnivex::Views {

using Localization::ScreenTexts;
using Transport::Files::FileTransfer;
using Transport::Files::FileTransferEngine;
using Transport::Files::FileTransferState;

namespace {

const QString ClipboardDestination = QStringLiteral("clipboard");
const QString CopiedFilesType = QStringLiteral("x-special/gnome-copied-files");
const QString PngType = QStringLiteral("image/png");

// Runs a clipboard step; a failure other than running out of memory becomes a trace line.
template <typename Work> void Traced(const QString& prefix, Work&& work)
{
    // std::bad_alloc is itself a std::exception, so its handler must stand before the general one
    // or it would end as a trace line.
    try {
        work();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Core::Trace(prefix + Core::MessageOf(error));
    }
}

Localization::CodedText NotShared()
{
    return Localization::CodedText(QString(), QStringLiteral("Presse-papiers non partagé."));
}

QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper());
}

} // namespace

// The standard URL list wins; the copied-files format is parsed only when that list is empty.
// Without any clipboard data the result is none.
std::optional<ClipboardFileCopy> ClipboardFiles::Read(const QClipboard& clipboard)
{
    const QMimeData* data = clipboard.mimeData();
    if (!data)
        return std::nullopt;
    QList<QUrl> urls = data->urls();
    if (urls.isEmpty() && data->hasFormat(CopiedFilesType))
        urls = ScreenClipboardReader::CopiedFilesUrls(data->data(CopiedFilesType));
    return ScreenClipboardReader::FilesOf(urls);
}

bool ClipboardFiles::WritePaths(QClipboard& clipboard, const QStringList& paths)
{
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        const QUrl url = QUrl::fromLocalFile(path);
        urls.append(url);
        copied += '\n' + url.toEncoded();
    }
    // When none of the paths exists any more, the clipboard keeps what it had.
    if (urls.isEmpty())
        return false;
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    data->setData(CopiedFilesType, copied);
    // QClipboard takes ownership of the data, hence the release.
    clipboard.setMimeData(data.release());
    return true;
}

bool ClipboardImages::WritePng(QClipboard& clipboard, const QByteArray& png)
{
    // Both checks come before the clipboard is touched, so an image that is refused or does not
    // decode leaves the earlier content in place.
    if (!Contracts::Screen::ClipboardImageProtocol::IsShareable(png))
        return false;
    QImage image;
    if (!image.loadFromData(png, "PNG"))
        return false;
    // The PNG itself goes with the picture: read back, it is the same bytes, so it is known as placed here
    // and not sent back to the customer (a picture encoded again would differ).
    auto data = std::make_unique<QMimeData>();
    data->setImageData(image);
    data->setData(PngType, png);
    clipboard.setMimeData(data.release());
    return true;
}

ScreenClipboard::ScreenClipboard(Host host, const Core::TimeSource& time, QObject* parent)
    : QObject(parent), host_(std::move(host)), shared_(std::make_shared<Shared>()), offer_(time)
{
}

ScreenClipboard::~ScreenClipboard() = default;

void ScreenClipboard::SetFolderRoot(const QString& root)
{
    shared_->Folder = ScreenClipboardFolder(root);
}

QClipboard* ScreenClipboard::Clipboard() const
{
    // A host without a Windowed predicate counts as windowed. With the predicate false there is no
    // clipboard, and callers treat null as nothing to read or write.
    if (host_.Windowed && !host_.Windowed())
        return nullptr;
    return QGuiApplication::clipboard();
}

// Posted work passes a locked weak pointer here: a viewer that has gone gives null, and one
// replaced by another session differs from the host's, so both are turned away.
bool ScreenClipboard::IsCurrent(const std::shared_ptr<Session::ScreenViewer>& viewer) const
{
    return viewer && host_.Viewer() == viewer;
}

QCoro::Task<LocalClipboardContent> ScreenClipboard::ReadLocalClipboardAsync(ScreenClipboardReader::Part part)
{
    // Gives empty content without a Failure, so to the callers this looks like an empty clipboard
    // and not like an error.
    if (!Clipboard() || readsStop_.stop_requested())
        co_return LocalClipboardContent{};
    const Core::OwnerWatch owner(this);
    ++pendingReads_;
    // Lowers the count however the coroutine ends, an exception included, and sets the latch when
    // the last read finishes. It touches the members only while the owner still exists. The watch
    // is declared before it and so is destroyed after it.
    struct Counted {
        ScreenClipboard& self;
        const Core::OwnerWatch& owner;
        ~Counted()
        {
            if (!owner.Gone() && --self.pendingReads_ == 0 && self.readsEnded_)
                self.readsEnded_->Set();
        }
    } counted{*this, owner};
    LocalClipboardContent content = co_await ScreenClipboardReader::ReadAsync(part, readsStop_.get_token());
    // A failure after a requested stop is expected and not traced. Gone() is tested first because
    // readsStop_ is a member and must not be read once the owner is destroyed.
    if (!content.Failure.isEmpty() && (owner.Gone() || !readsStop_.stop_requested()))
        Core::Trace(QStringLiteral("Presse-papiers illisible : ") + content.Failure);
    co_return content;
}

QCoro::Task<void> ScreenClipboard::StopReadsAsync()
{
    // A stop request cannot be withdrawn from its source, so reads begun afterwards with it return
    // empty content at once.
    readsStop_.request_stop();
    if (pendingReads_ == 0)
        co_return;
    // The latch is made by the first caller that has to wait and shared with later ones. The local
    // pointer keeps it alive during the wait even if this object is destroyed.
    const auto ended = readsEnded_ ? readsEnded_ : (readsEnded_ = std::make_shared<Core::AsyncLatch>());
    // A read sees the stop within a tenth of a second; the limit is only for a worker stuck elsewhere.
    co_await ended->WaitAsync({}, nullptr, 2 * ScreenClipboardReader::AnswerLimit);
}

// Records what already lies on the technician's clipboard, so that the first push does not send
// content that was there beforehand. It changes nothing in the exchange when the read fails.
QCoro::Task<void> ScreenClipboard::RememberLocalClipboardAsync()
{
    const Core::OwnerWatch owner(this);
    const LocalClipboardContent content =
        co_await ReadLocalClipboardAsync(ScreenClipboardReader::Part::Everything);
    if (owner.Gone())
        co_return;
    if (content.Failure.isEmpty()) {
        if (content.Png)
            exchange_.RememberImage(*content.Png);
        else if (content.Files)
            exchange_.RememberFiles(content.Files->Paths);
        else
            exchange_.Remember(content.Text.isEmpty() ? std::nullopt : std::optional<QString>(content.Text));
    }
    // Set after a failed read too; otherwise one unreadable clipboard would leave
    // SendLocalClipboardAsync returning at its first test.
    remembered_ = true;
}

QCoro::Task<QString> ScreenClipboard::ReadPasteTextAsync()
{
    const LocalClipboardContent content = co_await ReadLocalClipboardAsync(ScreenClipboardReader::Part::Text);
    co_return content.Failure.isEmpty() ? content.Text : QString();
}

void ScreenClipboard::Push()
{
    Core::FireAndForget(SendLocalClipboardAsync());
}

QCoro::Task<void> ScreenClipboard::SendLocalClipboardAsync()
{
    // A push that comes while another is still reading is dropped, not queued. The tests on input,
    // viewer and clipboard spare a read that could not be sent.
    if (!remembered_ || sending_ || !host_.InputOn() || !host_.Viewer() || !Clipboard())
        co_return;
    const Core::OwnerWatch owner(this);
    sending_ = true;
    const LocalClipboardContent content =
        co_await ReadLocalClipboardAsync(ScreenClipboardReader::Part::Everything);
    if (owner.Gone())
        co_return;
    sending_ = false;
    // The session may have changed, or control gone, while the clipboard was read.
    const std::shared_ptr<Session::ScreenViewer> viewer = host_.Viewer();
    if (!content.Failure.isEmpty() || !viewer || !host_.InputOn())
        co_return;
    Traced(QStringLiteral("Presse-papiers illisible : "), [&] {
        // Text decides alone: when there is any, an image or files beside it are not looked at,
        // even if the text is not sent. Content is remembered only after the viewer took the
        // message, so a refused one can go with a later push.
        if (!content.Text.isEmpty()) {
            const std::optional<QString> message = exchange_.Prepare(content.Text);
            if (message && viewer->SendClipboard(*message)) {
                exchange_.Remember(content.Text);
                host_.Notice(ScreenTexts::ClipboardSent());
            }
            return;
        }
        if (const std::optional<QByteArray>& png = content.Png) {
            if (viewer->ClipboardImagesAvailable()) {
                const auto chunks = exchange_.PrepareImage(*png);
                if (chunks && viewer->SendClipboard(std::span<const QString>(*chunks))) {
                    exchange_.RememberImage(*png);
                    host_.Notice(ScreenTexts::ClipboardImageSent());
                }
                return;
            }
            // Not remembered: it goes as soon as the agent takes images again.
            const QString hash = Sha256(*png);
            // One hash is kept, so repeated pushes of the same image give a single notice. Copying
            // A, A, B and A again gives three: the second A is silent, but B has replaced the hash
            // by the time A returns.
            if (hash != lastRefusedImage_) {
                lastRefusedImage_ = hash;
                host_.Notice(ScreenTexts::ClipboardImageElevated());
            }
            return;
        }
        const auto engine = viewer->FileEngine();
        if (!viewer->ClipboardFilesAvailable() || !engine)
            return;
        if (content.Files && exchange_.PrepareFiles(content.Files->Paths))
            SendClipboardFiles(*viewer, *engine, *content.Files);
    });
}

// Offers every file under a fresh id first and announces the ids as one list afterwards. The copy
// goes whole or not at all: if an offer throws or the announcement is refused, the files already
// offered are cancelled and the list is not remembered, so a later push can try again.
void ScreenClipboard::SendClipboardFiles(Session::ScreenViewer& viewer, FileTransferEngine& engine,
                                         const ClipboardFileCopy& copy)
{
    if (!copy.Shareable) {
        // Once per list: the same copy does not bring the notice back.
        exchange_.RememberFiles(copy.Paths);
        host_.Notice(ScreenTexts::ClipboardFilesTooLarge(
            ClipboardFiles::MaxFiles, Localization::FileSize::Format(ClipboardFiles::MaxBytes)));
        return;
    }
    std::vector<QUuid> ids;
    const auto cancelOffered = [&] {
        for (const QUuid& id : ids)
            engine.Cancel(id);
    };
    try {
        for (const QString& path : copy.Paths) {
            const QUuid id = QUuid::createUuid();
            engine.Send(path, ClipboardDestination, std::nullopt, id, false);
            // Added after Send returns, so the cancelling covers just the files that were really
            // offered.
            ids.push_back(id);
        }
    } catch (...) {
        // Nothing is left offered of a list that could not go whole.
        cancelOffered();
        throw;
    }
    const std::optional<QString> message = Contracts::Screen::ClipboardFilesProtocol::Format(ids);
    if (!message || !viewer.SendClipboard(*message)) {
        cancelOffered();
        return;
    }
    exchange_.RememberFiles(copy.Paths);
    // Replaces the set of an earlier copy, whose late completions then match nothing in
    // OnClipboardFileSent.
    pendingSent_ = QSet<QUuid>(ids.begin(), ids.end());
    host_.Notice(ScreenTexts::ClipboardFilesSending(qint64(ids.size())));
}

// Counts a sent copy down by id. With three files the first two completions only shrink the set,
// and the third empties it and brings the ready notice. An unknown or repeated id is ignored
// because remove finds nothing.
void ScreenClipboard::OnClipboardFileSent(const std::shared_ptr<Session::ScreenViewer>& viewer,
                                          const QUuid& id)
{
    if (!IsCurrent(viewer) || !pendingSent_ || !pendingSent_->remove(id))
        return;
    if (pendingSent_->isEmpty()) {
        pendingSent_.reset();
        host_.Notice(ScreenTexts::ClipboardFilesReady());
    }
}

void ScreenClipboard::Wire(const std::shared_ptr<Session::ScreenViewer>& viewer,
                           std::vector<Core::Subscription>& into)
{
    // The handlers hold the viewer weakly: a strong pointer inside its own subscriptions would
    // keep it alive. If it has gone when the posted call runs, lock gives null and OfferClientCopy
    // drops the copy.
    const std::weak_ptr<Session::ScreenViewer> weak = viewer;
    into.push_back(viewer->ClipboardReceived.Subscribe([this, weak](const QString& text) {
        Core::PostToMain(this, [this, weak, text] {
            OfferClientCopy(weak.lock(), std::make_shared<Session::ClientTextCopy>(text));
        });
    }));
    into.push_back(viewer->ClipboardImageReceived.Subscribe([this, weak](const QByteArray& png) {
        Core::PostToMain(this, [this, weak, png] {
            OfferClientCopy(weak.lock(), std::make_shared<Session::ClientImageCopy>(png));
        });
    }));
    // On the raising thread: the copy may be whole already (its files were offered before the announcement).
    into.push_back(viewer->ClipboardFilesAnnounced.Subscribe(
        [this, weak](const std::vector<QUuid>& ids) { OnClipboardFilesAnnounced(weak, ids); }));
}

// Ties the file events of the viewer's engine to this object. The counters and lists are reset
// before the subscriptions are made, so that the first event of the new engine does not meet ids
// or totals of the previous session. Without an engine nothing is reset or subscribed.
void ScreenClipboard::WireEngine(const std::shared_ptr<Session::ScreenViewer>& viewer,
                                 std::vector<Core::Subscription>& into)
{
    const auto engine = viewer->FileEngine();
    if (!engine)
        return;
    // A new session brings its own files.
    shared_->IncomingFiles = 0;
    shared_->IncomingBytes = 0;
    {
        const std::lock_guard guard(shared_->Lock);
        shared_->Engine = engine;
        shared_->Announced.clear();
        shared_->Waiting.clear();
        shared_->Taken.clear();
        shared_->Offered.reset();
    }
    const std::weak_ptr<Session::ScreenViewer> weak = viewer;
    into.push_back(engine->Offered.Subscribe(
        [this, weak](FileTransferEngine& raising, const std::shared_ptr<FileTransfer>& transfer) {
            OnClipboardFileOffered(weak, raising, transfer);
        }));
    into.push_back(engine->Changed.Subscribe(
        [this, weak, shared = shared_](FileTransferEngine&, const std::shared_ptr<FileTransfer>& transfer) {
            // The engine also carries transfers that have nothing to do with the clipboard; the
            // destination name tells them apart.
            if (transfer->Destination() != ClipboardDestination)
                return;
            if (transfer->IsOutgoing()) {
                if (transfer->State() == FileTransferState::Completed)
                    Core::PostToMain(
                        this, [this, weak, id = transfer->Id()] { OnClipboardFileSent(weak.lock(), id); });
                return;
            }
            // Only a taken copy's files are accepted, so a whole batch is one the technician asked for.
            if (auto paths = shared->Batches.OnChanged(transfer))
                PostPlaceFiles(weak, std::move(*paths));
        }));
}

// The caller must hold Lock. Gives the announced copy once all its files wait, and only once,
// since Offered then stays set. With A and B announced and only B waiting the result is null; when
// A arrives the copy is made, its names in announced order and not in order of arrival.
std::shared_ptr<const Session::ClientFilesCopy> ScreenClipboard::OfferableLocked()
{
    Shared& shared = *shared_;
    if (shared.Announced.empty() || shared.Offered)
        return nullptr;
    QStringList names;
    for (const QUuid& id : shared.Announced) {
        const auto waiting = std::find_if(shared.Waiting.begin(), shared.Waiting.end(),
                                          [&](const auto& transfer) { return transfer->Id() == id; });
        if (waiting == shared.Waiting.end())
            return nullptr;
        names.append((*waiting)->Name());
    }
    shared.Offered = std::make_shared<Session::ClientFilesCopy>(names);
    return shared.Offered;
}

void ScreenClipboard::OnClipboardFilesAnnounced(const std::weak_ptr<Session::ScreenViewer>& viewer,
                                                const std::vector<QUuid>& ids)
{
    std::vector<std::shared_ptr<FileTransfer>> refused;
    std::shared_ptr<const Session::ClientFilesCopy> withdrawn, offerable;
    std::shared_ptr<FileTransferEngine> engine;
    {
        const std::lock_guard guard(shared_->Lock);
        Shared& shared = *shared_;
        engine = shared.Engine.lock();
        // The customer copied something else: what waits of any earlier copy never comes.
        shared.Announced = ids;
        shared.Taken.clear();
        withdrawn = std::exchange(shared.Offered, nullptr);
        // Files may be offered before their announcement, so those named in the new list stay. The
        // others are collected here and rejected after the lock is released, which keeps handlers
        // set off by the engine from running under it.
        std::erase_if(shared.Waiting, [&](const std::shared_ptr<FileTransfer>& transfer) {
            if (std::find(ids.begin(), ids.end(), transfer->Id()) != ids.end())
                return false;
            refused.push_back(transfer);
            return true;
        });
        offerable = OfferableLocked();
    }
    if (engine)
        for (const auto& transfer : refused)
            engine->Reject(transfer->Id(), NotShared());
    if (withdrawn)
        PostWithdraw(std::move(withdrawn));
    if (offerable)
        PostOffer(viewer, std::move(offerable));
}

// Sorts an incoming file by its id: one already taken is accepted, one that is announced waits and
// may complete the offer, and an unknown one waits for a possible announcement. The decision is
// made under Lock and carried out after it.
void ScreenClipboard::OnClipboardFileOffered(const std::weak_ptr<Session::ScreenViewer>& viewer,
                                             FileTransferEngine& engine,
                                             const std::shared_ptr<FileTransfer>& transfer)
{
    const auto live = viewer.lock();
    if (!live || transfer->IsOutgoing())
        return;
    if (transfer->Destination() != ClipboardDestination) {
        // Nothing of a screen session takes the customer's files elsewhere (a chat it is attached to refuses
        // them as well): unanswered, they would stay pending until the link refuses every later offer.
        engine.Reject(transfer->Id(), Localization::CodedText(QStringLiteral("file_refused_by_technician"),
                                                              QStringLiteral("Refusé par le technicien.")));
        return;
    }
    // A negative size is refused because it would lower the session's byte total in
    // AcceptClipboardFile. A file of exactly MaxIncomingFileBytes passes.
    if (!live->Control() || transfer->Size() < 0 || transfer->Size() > MaxIncomingFileBytes) {
        engine.Reject(transfer->Id(), NotShared());
        return;
    }
    bool accept = false, refuse = false;
    std::shared_ptr<const Session::ClientFilesCopy> offerable;
    {
        const std::lock_guard guard(shared_->Lock);
        Shared& shared = *shared_;
        const QUuid id = transfer->Id();
        // Erasing uses the id up, so it admits a single offer.
        if (shared.Taken.erase(id) > 0) {
            accept = true;
        } else if (std::find(shared.Announced.begin(), shared.Announced.end(), id) !=
                   shared.Announced.end()) {
            shared.Waiting.push_back(transfer);
            offerable = OfferableLocked();
        } else {
            // Perhaps of a copy announced next; no more of those than one copy holds.
            const auto unannounced =
                std::count_if(shared.Waiting.begin(), shared.Waiting.end(), [&](const auto& t) {
                    return std::find(shared.Announced.begin(), shared.Announced.end(), t->Id()) ==
                           shared.Announced.end();
                });
            refuse = std::size_t(unannounced) >= Contracts::Screen::ClipboardFilesProtocol::MaxIds;
            if (!refuse)
                shared.Waiting.push_back(transfer);
        }
    }
    if (refuse)
        engine.Reject(transfer->Id(), NotShared());
    else if (accept)
        AcceptClipboardFile(*shared_, *live, engine, *transfer);
    if (offerable)
        PostOffer(viewer, std::move(offerable));
}

// Turns a taken offer into accepted transfers. Under Lock the announced ids move to Taken and the
// waiting files among them to a local list; the engine is called afterwards. The offer is
// recognised by its pointer, so the caller must pass the very object that was offered.
void ScreenClipboard::FetchFiles(const std::shared_ptr<const Session::ClientFilesCopy>& copy)
{
    const std::shared_ptr<Session::ScreenViewer> viewer = host_.Viewer();
    std::vector<std::shared_ptr<FileTransfer>> accepted;
    std::shared_ptr<FileTransferEngine> engine;
    QList<QUuid> ids;
    {
        const std::lock_guard guard(shared_->Lock);
        Shared& shared = *shared_;
        // A copy the customer replaced meanwhile is not fetched.
        if (!viewer || shared.Offered != copy)
            return;
        engine = shared.Engine.lock();
        shared.Offered.reset();
        ids = QList<QUuid>(shared.Announced.begin(), shared.Announced.end());
        shared.Taken = std::set<QUuid>(shared.Announced.begin(), shared.Announced.end());
        std::erase_if(shared.Waiting, [&](const std::shared_ptr<FileTransfer>& transfer) {
            // Erasing from Taken both tests whether the file belongs to the copy and marks it as
            // dealt with. An id left over is accepted by OnClipboardFileOffered when its file
            // comes.
            if (shared.Taken.erase(transfer->Id()) == 0)
                return false;
            accepted.push_back(transfer);
            return true;
        });
        shared.Announced.clear();
    }
    if (!engine)
        return;
    // The batch is registered before the first file is accepted, so that a transfer finishing
    // quickly is counted towards it. Paths returned here mean that it is whole already.
    if (auto paths = shared_->Batches.Expect(ids))
        PostPlaceFiles(viewer, std::move(*paths));
    // Control is asked again for each file, as it may be withdrawn while the list is being worked
    // through.
    for (const auto& transfer : accepted)
        if (viewer->Control())
            AcceptClipboardFile(*shared_, *viewer, *engine, *transfer);
        else
            engine->Reject(transfer->Id(), NotShared());
}

// Forgets the announced copy and rejects the files that wait for an answer. Files already accepted
// have left Waiting and are not touched.
void ScreenClipboard::RefuseWaiting()
{
    std::vector<std::shared_ptr<FileTransfer>> refused;
    std::shared_ptr<FileTransferEngine> engine;
    {
        const std::lock_guard guard(shared_->Lock);
        Shared& shared = *shared_;
        engine = shared.Engine.lock();
        refused = std::exchange(shared.Waiting, {});
        shared.Announced.clear();
        shared.Taken.clear();
        shared.Offered.reset();
    }
    if (engine)
        for (const auto& transfer : refused)
            engine->Reject(transfer->Id(), NotShared());
}

void ScreenClipboard::PostOffer(const std::weak_ptr<Session::ScreenViewer>& viewer,
                                std::shared_ptr<const Session::ClientFilesCopy> copy)
{
    Core::PostToMain(this, [this, viewer, copy = std::move(copy)] { OfferClientCopy(viewer.lock(), copy); });
}

void ScreenClipboard::PostPlaceFiles(const std::weak_ptr<Session::ScreenViewer>& viewer, QStringList paths)
{
    Core::PostToMain(this, [this, viewer, paths = std::move(paths)] {
        // Tested when the posted call runs, not when it is posted: files of a session replaced in
        // between do not reach the clipboard.
        if (IsCurrent(viewer.lock()))
            PlaceFiles(paths);
    });
}

void ScreenClipboard::PostWithdraw(std::shared_ptr<const Session::ClientFilesCopy> copy)
{
    Core::PostToMain(this, [this, copy = std::move(copy)] {
        // Compared by pointer, so a newer offer that has taken its place meanwhile stays.
        if (offer_.Current() == copy) {
            offer_.Clear();
            Q_EMIT offerChanged();
        }
    });
}

void ScreenClipboard::AcceptClipboardFile(Shared& shared, Session::ScreenViewer& viewer,
                                          FileTransferEngine& engine, const FileTransfer& transfer)
{
    if (!viewer.Control()) {
        engine.Reject(transfer.Id(), NotShared());
        return;
    }
    // Counted before the answer: once over, every later offer of the session is refused.
    const int files = shared.IncomingFiles.fetch_add(1) + 1;
    const qint64 bytes = shared.IncomingBytes.fetch_add(transfer.Size()) + transfer.Size();
    if (files > MaxIncomingSessionFiles || bytes > MaxIncomingSessionBytes) {
        engine.Reject(transfer.Id(), NotShared());
        return;
    }
    try {
        shared.Folder.Ensure();
        // A name of the customer's is made a plain name, and never takes the place of an earlier file.
        const QString target = Transport::Files::FileNames::Unique(
            shared.Folder.Path(), Transport::Files::FileNames::Sanitize(transfer.Name()));
        engine.Accept(transfer.Id(), target, false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        Core::Trace(QStringLiteral("Dossier du presse-papiers indisponible : ") + Core::MessageOf(error));
        // Refused, not left open: the customer's side learns at once that the file does not come.
        engine.Reject(transfer.Id(), NotShared());
    }
}

// Text, images and files all arrive here through a post to the main thread. Whether the session is
// current and input is on is therefore judged at this moment; if not, the copy is dropped without
// a notice.
void ScreenClipboard::OfferClientCopy(const std::shared_ptr<Session::ScreenViewer>& viewer,
                                      std::shared_ptr<const Session::ClientCopy> copy)
{
    if (!IsCurrent(viewer) || !host_.InputOn() || !copy)
        return;
    offer_.Offer(std::move(copy));
    Q_EMIT offerChanged();
    host_.Notice(ScreenTexts::ClientCopyOffered());
}

QString ScreenClipboard::OfferTip() const
{
    return offer_.Current() ? offer_.Current()->Describe() : QString();
}

void ScreenClipboard::ClearOffer()
{
    // Done even when no offer is visible, since files can be waiting for the rest of their copy or
    // for an announcement.
    RefuseWaiting();
    // Read before the offer is cleared, so that the signal goes out only if something visible has
    // gone.
    const bool had = OfferVisible();
    offer_.Clear();
    if (had)
        Q_EMIT offerChanged();
}

void ScreenClipboard::previewed()
{
    if (OfferVisible())
        offer_.Previewed();
}

void ScreenClipboard::take()
{
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the first suspension.
    Core::FireAndForget([](QPointer<ScreenClipboard> self) -> QCoro::Task<void> {
        if (self)
            co_await self->TakeClientCopyAsync();
    }(QPointer<ScreenClipboard>(this)));
}

// Takes the current offer and places it by its kind. False means that nothing was taken, either
// because there was no copy or because a new preview is needed first. For files, true only says
// that fetching was asked for; they are placed later.
QCoro::Task<bool> ScreenClipboard::TakeClientCopyAsync()
{
    Session::ClientCopyOffer::Taken taken = offer_.Take();
    if (taken.PreviewNeeded) {
        host_.Notice(ScreenTexts::ClientCopyChanged());
        Q_EMIT previewAgain();
        co_return false;
    }
    if (!taken.Copy)
        co_return false;
    Q_EMIT offerChanged();
    if (const auto* text = dynamic_cast<const Session::ClientTextCopy*>(taken.Copy.get()))
        PlaceText(text->Text);
    else if (const auto* image = dynamic_cast<const Session::ClientImageCopy*>(taken.Copy.get()))
        PlaceImage(image->Png);
    else if (const auto files = std::dynamic_pointer_cast<const Session::ClientFilesCopy>(taken.Copy))
        // Placed once they all arrived.
        FetchFiles(files);
    host_.Focus();
    co_return true;
}

void ScreenClipboard::PlaceText(const QString& text)
{
    Traced(QStringLiteral("Presse-papiers non écrit : "), [&] {
        QClipboard* clipboard = Clipboard();
        if (!clipboard)
            return;
        // First, so that the next push does not send it back.
        exchange_.Remember(text);
        clipboard->setText(text);
        host_.Notice(ScreenTexts::ClipboardReceived());
    });
}

void ScreenClipboard::PlaceImage(const QByteArray& png)
{
    Traced(QStringLiteral("Image du presse-papiers non écrite : "), [&] {
        QClipboard* clipboard = Clipboard();
        if (!clipboard)
            return;
        // Remembered before the write, as with text, so that a push set off by the clipboard
        // change finds it known.
        exchange_.RememberImage(png);
        if (ClipboardImages::WritePng(*clipboard, png))
            host_.Notice(ScreenTexts::ClipboardImageReceived());
        else {
            // The offer is gone: without a word the technician would think the copy was placed.
            Core::Trace(
                QStringLiteral("Image du presse-papiers non écrite : image illisible ou trop grande."));
            host_.Notice(ScreenTexts::ClipboardImageNotPlaced());
        }
    });
}

void ScreenClipboard::PlaceFiles(const QStringList& paths)
{
    Traced(QStringLiteral("Fichiers du presse-papiers non placés : "), [&] {
        QClipboard* clipboard = Clipboard();
        if (!clipboard)
            return;
        exchange_.RememberFiles(paths);
        // The notice needs at least one path that still exists; otherwise the clipboard is left
        // alone and nothing is said.
        if (ClipboardFiles::WritePaths(*clipboard, paths))
            host_.Notice(ScreenTexts::ClipboardFilesReceived());
    });
}

void ScreenClipboard::ClearFolder()
{
    // A folder that cannot be emptied leaves a trace line and does not interrupt the caller.
    Traced(QStringLiteral("Dossier du presse-papiers non vidé : "), [&] { shared_->Folder.Clear(); });
}

} // namespace Tarnivex::Views
