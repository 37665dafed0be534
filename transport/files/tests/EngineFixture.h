#pragma once

#include "transport/files/FileTransferEngine.h"

#include "TestFolder.h"
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Kestova::Testing::Files {

// The test's own view of a control frame: read with Qt's JSON reader, never with the engine's.
struct SeenControl {
    QString type;
    QUuid id;
    QJsonObject json;
};

// One direction of an in-memory "files" channel: hands each message to the engine at the other end and
// keeps what went through for the test.
class MemoryChannel final : public Tarnivex::Transport::Files::IFileChannel {
public:
    bool TrySend(const QByteArray& message) override;
    std::uint64_t BufferedAmount() const override { return buffered.load(); }

    void Connect(std::weak_ptr<Tarnivex::Transport::Files::FileTransferEngine> engine);
    // Controls sent so far (data frames are only counted).
    std::vector<SeenControl> Controls() const;
    // Waits until a control of that type (and id, when given) went through.
    std::optional<SeenControl> WaitForControl(const QString& type, const QUuid& id = QUuid(),
                                              std::chrono::seconds limit = std::chrono::seconds(60));
    int DataFrames() const { return dataFrames.load(); }

    std::atomic<bool> open{true};
    std::atomic<std::uint64_t> buffered{0};
    // Decides per message whether the send succeeds (after the open check); null: always.
    std::function<bool(const QByteArray&)> refuse;

private:
    mutable std::mutex lock_;
    std::condition_variable signal_;
    std::weak_ptr<Tarnivex::Transport::Files::FileTransferEngine> peer_;
    std::vector<SeenControl> controls_;
    std::atomic<int> dataFrames{0};
};

// Collects the Changed events of an engine and waits on them.
class Watcher {
public:
    void Attach(Tarnivex::Transport::Files::FileTransferEngine& engine);
    // Waits until `done` holds (checked after each event and at least every 50 ms).
    bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60));
    std::shared_ptr<Tarnivex::Transport::Files::FileTransfer>
    WaitForOffer(std::chrono::seconds limit = std::chrono::seconds(60));
    int ChangedCount(const QUuid& id) const;
    int OfferedCount() const;

private:
    mutable std::mutex lock_;
    std::condition_variable signal_;
    std::vector<std::pair<QUuid, Tarnivex::Transport::Files::FileTransferState>> changes_;
    std::vector<std::shared_ptr<Tarnivex::Transport::Files::FileTransfer>> offers_;
    std::size_t offersTaken_ = 0;
    std::vector<Tarnivex::Core::Subscription> subscriptions_;
};

// A peer that speaks the protocol with the test's own frames.
QByteArray ControlFrame(const QString& json);
QByteArray DataFrame(const QUuid& id, const QByteArray& payload);
QString Sha256Hex(const QByteArray& bytes);
QString Id(const QUuid& id);

// Two engines linked by in-memory channels: `console` and `peer`, each with a folder of its own.
struct Link {
    Link();
    ~Link();
    std::shared_ptr<MemoryChannel> toPeer = std::make_shared<MemoryChannel>();
    std::shared_ptr<MemoryChannel> toConsole = std::make_shared<MemoryChannel>();
    std::shared_ptr<Tarnivex::Transport::Files::FileTransferEngine> console;
    std::shared_ptr<Tarnivex::Transport::Files::FileTransferEngine> peer;
    Watcher consoleEvents;
    Watcher peerEvents;
    TestFolder consoleDir;
    TestFolder peerDir;
};

// One engine fed by the test: `out` holds what it sends.
struct Single {
    Single();
    ~Single();
    // Feeds a frame and waits until the engine processed it (a browse behind it was answered).
    void Feed(const QByteArray& frame);
    void Sync();
    std::shared_ptr<MemoryChannel> out = std::make_shared<MemoryChannel>();
    std::shared_ptr<Tarnivex::Transport::Files::FileTransferEngine> engine;
    Watcher events;
    TestFolder dir;
};

QByteArray WriteFile(const QString& path, qint64 size, int seed = 1);
QByteArray ReadFile(const QString& path);

} // namespace Kestova::Testing::Files
