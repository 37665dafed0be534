#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Tarnivex::AgentDouble {

// Part files of uploads that their link cut off, kept for an hour (at most 100) so that the same offer made
// again on a later link continues where the bytes end. One store serves every link of the agent.
class KeptUploads {
public:
    struct Upload {
        QString PartPath;
        QString TargetPath;
        bool Overwrite = false;
        qint64 Size = 0;
        std::chrono::steady_clock::time_point Expires;
    };
    static constexpr std::size_t MaxKept = 100;
    static constexpr std::chrono::hours Lifetime{1};

    KeptUploads() = default;
    KeptUploads(const KeptUploads&) = delete;
    KeptUploads& operator=(const KeptUploads&) = delete;
    ~KeptUploads();

    void Keep(const QString& id, Upload upload);
    // Removes and returns the live upload of that id; an expired one is deleted.
    std::optional<Upload> Take(const QString& id);
    std::size_t Count();

private:
    std::mutex lock_;
    std::map<QString, Upload> kept_;
};

// The file side of the "files" channel as a remote computer speaks it, with this double's own code: it
// takes the console's offers into the served folder (names checked, nothing outside it, the disk's free
// space checked before anything is written, the SHA-256 of "end" compared before the file gets its name,
// cut-off uploads kept for a resume under the same id) and answers the console's fetches of files inside it
// with an offer of the fetch's id, then the file in pieces of 16 KiB behind at most 1 MiB buffered in the
// channel, honouring the offset of "accept" (the skipped bytes are hashed all the same).
//
// Threads: OnControl and OnData run on the channel's thread; one sending thread of its own streams the
// accepted fetches in order. Nothing is sent while the lock is held, since the channel's thread holds the
// channel's lock when it hands a message over.
class FileExchange {
public:
    using SendFunction = std::function<bool(const QByteArray&)>;
    using BufferedFunction = std::function<std::uint64_t()>;

    static constexpr qint64 MaxPayload = 16'384;
    static constexpr qint64 MaxFileSize = 274'877'906'944LL; // 256 GiB, announced by capability 4
    static constexpr std::uint64_t MaxBuffered = 1'048'576;
    static constexpr std::size_t MaxUploads = 20;
    static constexpr std::size_t MaxSends = 20;

    FileExchange(QString root, KeptUploads& kept, SendFunction send, BufferedFunction buffered);
    FileExchange(const FileExchange&) = delete;
    FileExchange& operator=(const FileExchange&) = delete;
    ~FileExchange();

    // True when the control belongs to a file transfer (and was answered or taken here).
    bool OnControl(const QJsonObject& control);
    void OnData(const QByteArray& frame);
    // Ends the link's transfers: the sending thread stops, running uploads are kept for a resume. A second
    // call waits until the first is over.
    void Stop();
    // The same from a thread of the link, which must not wait for the sending thread: on a thread of its
    // own, that holds the exchange until it is done.
    static void StopLater(std::shared_ptr<FileExchange> exchange);

private:
    struct Upload {
        QString TargetPath;
        QString PartPath;
        qint64 Size = 0;
        qint64 Received = 0;
        bool Overwrite = false;
        bool Resumable = false;
        std::unique_ptr<QFile> Part;
        QCryptographicHash Hash{QCryptographicHash::Sha256};
    };
    struct Outgoing {
        QString Id;
        QString Path;
        qint64 Size = 0;
        qint64 Offset = 0;
        bool Accepted = false;
        bool Ended = false; // cancelled, failed or answered; the sending thread drops it
    };

    void Offer(const QJsonObject& control, std::vector<QByteArray>& replies);
    void Fetch(const QJsonObject& control, std::vector<QByteArray>& replies);
    void End(const QString& id, const QString& hash, std::vector<QByteArray>& replies);
    // Closes and deletes the part file of an upload that will not complete.
    static void Discard(Upload& upload);
    void SendLoop();
    void Stream(Outgoing& outgoing, const std::shared_ptr<Outgoing>& shared);
    bool Cancelled(const std::shared_ptr<Outgoing>& outgoing);
    std::optional<QString> Inside(const QString& path) const;

    const QString root_;
    KeptUploads& kept_;
    const SendFunction send_;
    const BufferedFunction buffered_;
    std::mutex stopping_; // held through Stop
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::map<QString, std::unique_ptr<Upload>> uploads_;
    std::map<QString, std::shared_ptr<Outgoing>> sends_;
    std::deque<std::shared_ptr<Outgoing>> queue_;
    std::thread sender_;
};

} // namespace Tarnivex::AgentDouble
