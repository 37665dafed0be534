// Whatever the peer sends on the "files" channel must be refused or handled, never crash, and a received
// file must never land outside the folder it was accepted into.
//
// Input: records of [kind][length, 2 bytes little-endian][bytes]. Kind % 4: 0 a raw frame, 1 a control frame
// (0x01 is put in front), 2 a data frame for the n-th offered transfer (n = the first byte), 3 a data frame
// for an id nobody offered. Kind bit 4 accepts the offers with the replace flag; the bits above it repeat a
// data frame (1 + kind / 8 times), so that a short input reaches a transfer of many frames.
//
// Each input's engine is gone before the next input starts: no thread of one input runs into the next.

#include "fuzz/support/FuzzRuntime.h"
#include "transport/files/FileTransferEngine.h"
#include "transport/files/FileTransferProtocol.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace Tarnivex::Transport::Files;

namespace {

// Keeps nothing but the answer to the last browse, which marks the end of one input.
class MarkerChannel final : public IFileChannel {
public:
    explicit MarkerChannel(QByteArray marker) : marker_(std::move(marker)) {}
    bool TrySend(const QByteArray& message) override
    {
        if (message.contains(marker_) && message.contains("\"folders\"")) {
            std::lock_guard guard(lock_);
            answered_ = true;
            signal_.notify_all();
        }
        return true;
    }
    std::uint64_t BufferedAmount() const override { return 0; }
    bool Wait()
    {
        std::unique_lock guard(lock_);
        return signal_.wait_for(guard, std::chrono::seconds(20), [&] { return answered_; });
    }

private:
    QByteArray marker_;
    std::mutex lock_;
    std::condition_variable signal_;
    bool answered_ = false;
};

QByteArray DataFrame(const QUuid& id, const std::uint8_t* data, std::size_t size)
{
    return FileTransferProtocol::FormatData(id, reinterpret_cast<const char*>(data),
                                            static_cast<qsizetype>(std::min<std::size_t>(size, 16'384)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Kestova::Fuzz::EnsureApplication();
    static QTemporaryDir root;

    QTemporaryDir folder(root.path() + QStringLiteral("/in-XXXXXX"));
    const QString base = QFileInfo(folder.path()).canonicalFilePath();
    const QUuid markerId = QUuid::createUuid();
    auto channel = std::make_shared<MarkerChannel>(markerId.toString(QUuid::WithoutBraces).toLatin1());
    auto engine = FileTransferEngine::Create(channel);
    auto receipts = std::make_shared<PartialReceipts>();
    engine->SetPartialReceipts(receipts);

    // The offers of the input in its order, read here rather than when the engine gets to them, so that a
    // data record names the same transfer on every run of the input.
    // The replace flag of an offer is that of its own record.
    std::vector<QUuid> offers;
    std::mutex replacingLock;
    std::set<QUuid> replacing;
    bool replace = false;
    const auto feed = [&](const QByteArray& frame) {
        FileControl control;
        if (FileTransferProtocol::TryParseControl(frame, control) &&
            control.Type == FileControlTypes::Offer) {
            offers.push_back(control.Id);
            if (replace) {
                std::lock_guard guard(replacingLock);
                replacing.insert(control.Id);
            }
        }
        engine->OnMessage(frame);
    };
    auto offered =
        engine->Offered.Subscribe([&](FileTransferEngine& e, const std::shared_ptr<FileTransfer>& t) {
            bool replaced = false;
            {
                std::lock_guard guard(replacingLock);
                replaced = replacing.count(t->Id()) > 0;
            }
            e.Accept(t->Id(), QDir(base).filePath(t->Name()), replaced);
        });

    std::size_t at = 0;
    while (at + 3 <= size) {
        const std::uint8_t kind = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        const std::uint8_t* body = data + at + 3;
        at += 3 + length;
        replace = (kind & 4) != 0;
        const int repeats = 1 + kind / 8;
        switch (kind % 4) {
        case 0:
            feed(QByteArray(reinterpret_cast<const char*>(body), static_cast<qsizetype>(length)));
            break;
        case 1:
            feed(QByteArray(1, '\x01') +
                 QByteArray(reinterpret_cast<const char*>(body), static_cast<qsizetype>(length)));
            break;
        case 2: {
            QUuid id;
            if (!offers.empty() && length > 0) {
                id = offers[body[0] % offers.size()];
            }
            if (!id.isNull()) {
                const QByteArray frame = DataFrame(id, body + 1, length - 1);
                for (int i = 0; i < repeats; ++i) {
                    engine->OnMessage(frame);
                }
            }
            break;
        }
        default: {
            const QByteArray frame = DataFrame(QUuid::createUuid(), body, length);
            for (int i = 0; i < repeats; ++i) {
                engine->OnMessage(frame);
            }
            break;
        }
        }
    }
    engine->OnMessage(QByteArray(1, '\x01') + QStringLiteral(R"({"v":1,"t":"browse","id":"%1"})")
                                                  .arg(markerId.toString(QUuid::WithoutBraces))
                                                  .toUtf8());
    if (!channel->Wait()) {
        std::abort();
    }
    for (const auto& t : engine->Transfers()) {
        if (t->State() == FileTransferState::Completed) {
            const QFileInfo saved(*t->Path());
            if (QFileInfo(saved.absolutePath()).canonicalFilePath() != base || !saved.isFile()) {
                std::abort();
            }
        }
    }
    engine->Dispose();
    // The handlers above use this input's locals: wait until the last thread of the engine let it go.
    Kestova::Fuzz::ReleaseAndWait(engine);
    receipts->Dispose();
    // Nothing but plain files in the folder: no folder or link was made from a received name.
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isFile() || it.fileInfo().isSymLink()) {
            std::abort();
        }
    }
    return 0;
}
