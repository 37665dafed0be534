/*
 * Drives transfer engines in memory, without a network. An engine sends through a MemoryChannel,
 * which records controls, counts data frames and passes each message on the same thread to the
 * engine connected at its other end, if there is one. Link joins two engines this way; Single has
 * one engine, whose input the test supplies as frames. Watcher gathers engine events under a lock
 * so that the test thread can wait for them.
 */
#include "EngineFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <thread>

namespace Kestova::Testing::Files {

using namespace Tarnivex::Transport::Files;

bool MemoryChannel::TrySend(const QByteArray& message)
{
    if (!open.load()) {
        return false;
    }
    if (refuse && refuse(message)) {
        return false;
    }
    // The first byte 0x01 marks a control; anything else, an empty message included, counts as
    // data.
    if (!message.isEmpty() && message[0] == 0x01) {
        const QJsonObject json = QJsonDocument::fromJson(message.mid(1)).object();
        std::lock_guard guard(lock_);
        controls_.push_back({json.value("t").toString(), QUuid(json.value("id").toString()), json});
        signal_.notify_all();
    } else {
        dataFrames.fetch_add(1);
    }
    // The peer gets the message after lock_ is released, so its handling can't block Controls or
    // WaitForControl. As the control is already recorded, a waiter may wake before the peer has
    // processed it.
    std::shared_ptr<FileTransferEngine> peer;
    {
        std::lock_guard guard(lock_);
        peer = peer_.lock();
    }
    if (peer) {
        peer->OnMessage(message);
    }
    return true;
}

void MemoryChannel::Connect(std::weak_ptr<FileTransferEngine> engine)
{
    std::lock_guard guard(lock_);
    peer_ = std::move(engine);
}

std::vector<SeenControl> MemoryChannel::Controls() const
{
    std::lock_guard guard(lock_);
    return controls_;
}

std::optional<SeenControl> MemoryChannel::WaitForControl(const QString& type, const QUuid& id,
                                                         std::chrono::seconds limit)
{
    std::unique_lock guard(lock_);
    std::optional<SeenControl> found;
    signal_.wait_for(guard, limit, [&] {
        for (const auto& c : controls_) {
            // The search starts from the first control sent, so one that went through before the
            // call is found at once; a null id matches any.
            if (c.type == type && (id.isNull() || c.id == id)) {
                found = c;
                return true;
            }
        }
        return false;
    });
    return found;
}

void Watcher::Attach(FileTransferEngine& engine)
{
    subscriptions_.push_back(
        engine.Changed.Subscribe([this](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            std::lock_guard guard(lock_);
            changes_.emplace_back(t->Id(), t->State());
            signal_.notify_all();
        }));
    subscriptions_.push_back(
        engine.Offered.Subscribe([this](FileTransferEngine&, const std::shared_ptr<FileTransfer>& t) {
            std::lock_guard guard(lock_);
            offers_.push_back(t);
            signal_.notify_all();
        }));
}

// The callback runs with lock_ held, so it must not call ChangedCount or OfferedCount, which lock
// the same non-recursive mutex.
bool Watcher::WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(lock_);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        signal_.wait_for(guard, std::chrono::milliseconds(50));
    }
    return true;
}

// Hands out each offer once, in arrival order, including those that came before the call; null
// when the limit passes.
std::shared_ptr<FileTransfer> Watcher::WaitForOffer(std::chrono::seconds limit)
{
    std::unique_lock guard(lock_);
    if (!signal_.wait_for(guard, limit, [&] { return offers_.size() > offersTaken_; })) {
        return nullptr;
    }
    return offers_[offersTaken_++];
}

int Watcher::ChangedCount(const QUuid& id) const
{
    std::lock_guard guard(lock_);
    int n = 0;
    for (const auto& c : changes_) {
        n += c.first == id ? 1 : 0;
    }
    return n;
}

int Watcher::OfferedCount() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(offers_.size());
}

QByteArray ControlFrame(const QString& json)
{
    return QByteArray(1, '\x01') + json.toUtf8();
}

QByteArray DataFrame(const QUuid& id, const QByteArray& payload)
{
    QByteArray frame(17, '\0');
    frame[0] = 0x02;
    const QByteArray text = QByteArray::fromHex(id.toString(QUuid::Id128).toLatin1());
    // The first three groups are written least significant byte first.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    // The id 00112233-4455-6677-8899-aabbccddeeff becomes 33 22 11 00 55 44 77 66, then 88 to ff
    // unchanged, in bytes 1 to 16 after the type byte.
    for (int i = 0; i < 16; ++i) {
        frame[1 + i] = text[order[i]];
    }
    return frame + payload;
}

QString Sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString Id(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

Link::Link()
{
    console = FileTransferEngine::Create(toPeer);
    peer = FileTransferEngine::Create(toConsole);
    // Each engine sends into its own channel, which must lead to the other engine; channels hold
    // engines weakly, so the pair forms no ownership cycle.
    toPeer->Connect(peer);
    toConsole->Connect(console);
    consoleEvents.Attach(*console);
    peerEvents.Attach(*peer);
}

Link::~Link()
{
    console->Dispose();
    peer->Dispose();
}

Single::Single()
{
    engine = FileTransferEngine::Create(out);
    events.Attach(*engine);
}

Single::~Single()
{
    engine->Dispose();
}

void Single::Feed(const QByteArray& frame)
{
    engine->OnMessage(frame);
    Sync();
}

void Single::Sync()
{
    // A fresh id ties the folders reply to this browse, so an earlier reply can't end the wait. If
    // the channel is closed or refuses the reply, the wait lasts its full 60 seconds and then
    // returns without an error.
    const QUuid marker = QUuid::createUuid();
    engine->OnMessage(ControlFrame(QStringLiteral(R"({"v":1,"t":"browse","id":"%1"})").arg(Id(marker))));
    out->WaitForControl(QStringLiteral("folders"), marker);
}

QByteArray WriteFile(const QString& path, qint64 size, int seed)
{
    QByteArray content(size, Qt::Uninitialized);
    QRandomGenerator random(static_cast<quint32>(seed));
    random.fillRange(reinterpret_cast<quint32*>(content.data()), static_cast<qsizetype>(size / 4));
    // Whole 4-byte words are filled above; for size 10 they cover bytes 0 to 7 and this loop adds
    // 8 and 9.
    for (qint64 i = size / 4 * 4; i < size; ++i) {
        content[i] = static_cast<char>(random.generate() & 0xFF);
    }
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
    return content;
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // To the caller, a file that can't be opened looks the same as an empty one.
        return {};
    }
    return file.readAll();
}

} // namespace Kestova::Testing::Files
