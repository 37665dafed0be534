#pragma once

#include "views/screen/ScreenClipboardFolder.h"
#include "views/screen/ScreenClipboardReader.h"

#include "core/AsyncLatch.h"
#include "core/Event.h"
#include "protocols/ClipboardExchange.h"
#include "session/ClientCopy.h"
#include "session/ClientCopyOffer.h"
#include "session/ScreenViewer.h"
#include "transport/files/ClipboardFileBatches.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

class QClipboard;

namespace Tarnivex::Views {

// The desktop clipboard's files.
class ClipboardFiles {
public:
    static constexpr int MaxFiles = ScreenClipboardReader::MaxFiles;
    static constexpr qint64 MaxBytes = ScreenClipboardReader::MaxFilesBytes;

    // The file list of a clipboard that answers in-process (the console's own); any other is read by
    // `ScreenClipboardReader`.
    static std::optional<ClipboardFileCopy> Read(const QClipboard& clipboard);
    // The existing files among the paths, as a file list (the desktop's copy type too); false when none
    // exists.
    static bool WritePaths(QClipboard& clipboard, const QStringList& paths);
};

// The desktop clipboard's picture, as PNG.
class ClipboardImages {
public:
    // A picture larger than a clipboard image may be is not encoded at all.
    static constexpr qint64 MaxPixels = 40'000'000;

    // False unless the PNG is one that may be shared (size, pixels) and decodes.
    static bool WritePng(QClipboard& clipboard, const QByteArray& png);
};

// The screen view's clipboard exchange with the customer, both ways: the snapshot at the start, the push on
// the technician's attention (text, image in chunks, files through the session's file engine), the
// customer's copy offered with its preview and placed only on the technician's click (never sent back), the
// received files' folder. UI thread, except the engine's
// offer and progress handlers and the files-announced handler, which touch only the shared part.
class ScreenClipboard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A screen view's clipboard belongs to its view.")
    Q_PROPERTY(bool offerVisible READ OfferVisible NOTIFY offerChanged FINAL)
    Q_PROPERTY(QString offerTip READ OfferTip NOTIFY offerChanged FINAL)

public:
    static constexpr qint64 MaxIncomingFileBytes = 268'435'456;
    // What one session may bring into the clipboard folder in all (ten copies of the largest).
    static constexpr int MaxIncomingSessionFiles = 200;
    static constexpr qint64 MaxIncomingSessionBytes = 2'684'354'560;

    // What the clipboard needs of its view.
    struct Host {
        std::function<std::shared_ptr<Session::ScreenViewer>()> Viewer;
        std::function<bool()> InputOn;
        // The view's top-level window is there (no clipboard without one).
        std::function<bool()> Windowed;
        std::function<void(const QString&)> Notice;
        std::function<void()> Focus;
    };

    explicit ScreenClipboard(Host host, const Core::TimeSource& time = Core::TimeSource::System(),
                             QObject* parent = nullptr);
    ~ScreenClipboard() override;

    // For tests: received files go under `root` in place of the temporary folder.
    void SetFolderRoot(const QString& root);
    const ScreenClipboardFolder& Folder() const { return shared_->Folder; }

    // Lifecycle hooks of the view.
    QCoro::Task<void> RememberLocalClipboardAsync();
    // The clipboard's text for a paste as keystrokes; empty when it has none or could not be read.
    QCoro::Task<QString> ReadPasteTextAsync();
    bool Remembered() const { return remembered_; }
    // The session's clipboard events (before it starts), then its file engine (once started).
    void Wire(const std::shared_ptr<Session::ScreenViewer>& viewer, std::vector<Core::Subscription>& into);
    void WireEngine(const std::shared_ptr<Session::ScreenViewer>& viewer,
                    std::vector<Core::Subscription>& into);
    QCoro::Task<void> SendLocalClipboardAsync();
    // Fire-and-forget push, for the attention events.
    void Push();
    void ClearOffer();
    void ClearFolder();
    // Ends the clipboard reads under way and waits until they are over; later reads find nothing.
    QCoro::Task<void> StopReadsAsync();

    // The customer's copy.
    void OfferClientCopy(const std::shared_ptr<Session::ScreenViewer>& viewer,
                         std::shared_ptr<const Session::ClientCopy> copy);
    const Session::ClientCopyOffer& Offer() const { return offer_; }
    bool OfferVisible() const { return offer_.Current() != nullptr; }
    QString OfferTip() const;
    // Whether the copy was placed; false when the offer asked for a new look first (or there was none).
    QCoro::Task<bool> TakeClientCopyAsync();
    Q_INVOKABLE void previewed();
    Q_INVOKABLE void take();

    const std::optional<QSet<QUuid>>& PendingSentFiles() const { return pendingSent_; }

Q_SIGNALS:
    void offerChanged();
    // The clicked button's tooltip is to be shown again (the copy changed since it was seen).
    void previewAgain();

private:
    // What the engine's and session's threads may reach: never the view.
    struct Shared {
        ScreenClipboardFolder Folder;
        Transport::Files::ClipboardFileBatches Batches;
        // The current session's accepted files, so that a customer's side cannot fill the disk.
        std::atomic<int> IncomingFiles{0};
        std::atomic<qint64> IncomingBytes{0};
        // The customer's clipboard files wait unanswered until the technician takes the copy they belong to.
        std::mutex Lock;
        std::weak_ptr<Transport::Files::FileTransferEngine> Engine;
        std::vector<QUuid> Announced;
        std::vector<std::shared_ptr<Transport::Files::FileTransfer>> Waiting;
        std::set<QUuid> Taken;
        // What the view offers for the announced copy, once all its files wait.
        std::shared_ptr<const Session::ClientFilesCopy> Offered;
    };

    QClipboard* Clipboard() const;
    // Never makes the UI thread wait; a failure is written to the trace and leaves the content empty.
    QCoro::Task<LocalClipboardContent> ReadLocalClipboardAsync(ScreenClipboardReader::Part part);
    bool IsCurrent(const std::shared_ptr<Session::ScreenViewer>& viewer) const;
    void SendClipboardFiles(Session::ScreenViewer& viewer, Transport::Files::FileTransferEngine& engine,
                            const ClipboardFileCopy& copy);
    void OnClipboardFileSent(const std::shared_ptr<Session::ScreenViewer>& viewer, const QUuid& id);
    void PostOffer(const std::weak_ptr<Session::ScreenViewer>& viewer,
                   std::shared_ptr<const Session::ClientFilesCopy> copy);
    void PostPlaceFiles(const std::weak_ptr<Session::ScreenViewer>& viewer, QStringList paths);
    void PostWithdraw(std::shared_ptr<const Session::ClientFilesCopy> copy);
    void OnClipboardFilesAnnounced(const std::weak_ptr<Session::ScreenViewer>& viewer,
                                   const std::vector<QUuid>& ids);
    void OnClipboardFileOffered(const std::weak_ptr<Session::ScreenViewer>& viewer,
                                Transport::Files::FileTransferEngine& engine,
                                const std::shared_ptr<Transport::Files::FileTransfer>& transfer);
    // The announced copy's files, once its offer was taken: those that wait are accepted, the rest as they
    // come.
    void FetchFiles(const std::shared_ptr<const Session::ClientFilesCopy>& copy);
    // The waiting files of no copy the technician took.
    void RefuseWaiting();
    // Called with the lock held: the copy to offer once every announced file waits.
    std::shared_ptr<const Session::ClientFilesCopy> OfferableLocked();
    static void AcceptClipboardFile(Shared& shared, Session::ScreenViewer& viewer,
                                    Transport::Files::FileTransferEngine& engine,
                                    const Transport::Files::FileTransfer& transfer);
    void PlaceText(const QString& text);
    void PlaceImage(const QByteArray& png);
    void PlaceFiles(const QStringList& paths);

    Host host_;
    std::shared_ptr<Shared> shared_;
    Contracts::Screen::ClipboardExchange exchange_;
    Session::ClientCopyOffer offer_;
    std::stop_source readsStop_;
    int pendingReads_ = 0;
    std::shared_ptr<Core::AsyncLatch> readsEnded_;
    bool remembered_ = false;
    bool sending_ = false;
    std::optional<QString> lastRefusedImage_;
    std::optional<QSet<QUuid>> pendingSent_;
};

} // namespace Tarnivex::Views
