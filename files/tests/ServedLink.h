#pragma once

#include "transport/files/FileTransferEngine.h"

#include "TestFolder.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Kestova::Testing::Files {

// One direction of an in-memory "files" channel: each message goes to the engine at the other end.
class PipeChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    bool TrySend(const QByteArray& message) override;
    std::uint64_t BufferedAmount() const override { return 0; }
    void Connect(std::weak_ptr<Tarnivex::Transport::Files::FileTransferEngine> engine);

    std::atomic<bool> open{true};
    // Counts the data frames that went through; a hook may cut the link at the n-th one.
    std::atomic<int> dataFrames{0};
    std::function<void(int dataFrame)> onData;

private:
    std::mutex lock_;
    std::weak_ptr<Tarnivex::Transport::Files::FileTransferEngine> peer_;
};

// The customer's computer as the tests play it: a folder served through a second transfer engine, whose
// listings, walks, operations and fetches are answered by this fixture's own file code (Qt's), never by the
// console's sides. Trash is a hidden folder beside the served one, or unavailable when the test says so.
class ServedFolder {
public:
    explicit ServedFolder(QString root);
    void Serve(Tarnivex::Transport::Files::FileTransferEngine& engine);

    const QString& Root() const { return root_; }
    QString Path(const QString& relative) const { return root_ + QLatin1Char('/') + relative; }

    std::atomic<bool> trashAvailable{true};
    // Off: offers are left unanswered, as by a computer that has stopped answering.
    std::atomic<bool> answerOffers{true};
    // Operations applied, as "type path[ -> target]".
    QStringList Applied() const;
    QStringList Trashed() const;

private:
    bool Inside(const QString& path) const;
    Tarnivex::Transport::Files::FolderListing List(const std::optional<QString>& folder) const;
    Tarnivex::Transport::Files::FolderListing Walk(const QString& folder) const;
    Tarnivex::Transport::Files::FileOperationResult Apply(const Tarnivex::Transport::Files::FileControl& c);

    const QString root_;
    const QString trash_;
    mutable std::mutex lock_;
    QStringList applied_;
    QStringList trashed_;
    std::vector<Tarnivex::Core::Subscription> subscriptions_;
};

// A console engine linked in memory to a peer engine that serves `served`.
struct ServedLink {
    explicit ServedLink(ServedFolder& served,
                        std::shared_ptr<Tarnivex::Transport::Files::PartialReceipts> receipts = nullptr);
    ~ServedLink();
    // The link drops: both channels close and both engines close with "file_link_lost".
    void Cut();
    enum class Sender { Console, Peer };
    // The link drops once `sender` has sent its `frame`-th data frame: cut by the sender's count, so that
    // a receiver starved of processor time cannot let a whole file through first. The sender waits there
    // (60 s at most) until the peer has written `peerBytes` of what the console sent, so that the next link
    // has fewer to carry; nothing goes through after that frame, either way: both channels close at once
    // and the engines close on the main thread. `cutBySender` is set once that frame has gone.
    void CutAtSentFrame(int frame, qint64 peerBytes = 0, Sender sender = Sender::Console);
    // The bytes the peer has written of the files it receives (its engine works through what arrived at
    // its own pace: a cut made before it has caught up leaves it fewer bytes to keep).
    qint64 PeerReceived() const;

    std::shared_ptr<PipeChannel> toPeer = std::make_shared<PipeChannel>();
    std::shared_ptr<PipeChannel> toConsole = std::make_shared<PipeChannel>();
    std::shared_ptr<Tarnivex::Transport::Files::FileTransferEngine> console;
    std::shared_ptr<Tarnivex::Transport::Files::FileTransferEngine> peer;
    std::atomic<bool> cutBySender{false};
};

QByteArray WriteFile(const QString& path, qint64 size, int seed = 1);
QByteArray ReadFile(const QString& path);

} // namespace Kestova::Testing::Files
