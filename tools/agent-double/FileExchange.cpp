/*
 * Runs both directions of file transfer for one link: JSON controls go through OnControl and
 * binary frames through OnData, while a separate thread streams files out. An upload is registered
 * by an offer, filled frame by frame into a part file beside its target, and renamed only after
 * its size and hash agree with the "end" control. A fetch is answered with an offer, waits for
 * "accept", then passes through queue_ to the sending thread. lock_ guards the transfer maps, the
 * queue and the stop flag; answers are gathered under it and sent after its release. Stop hands
 * resumable uploads to the KeptUploads store, where a later Offer with the same id picks them up.
 */
#include "FileExchange.h"
#include "FolderService.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Tarnivex::AgentDouble {

using namespace std::chrono_literals;

namespace {

// Files are hashed in blocks of this size, so memory use stays flat however large the file is.
constexpr qint64 HashBlock = 65'536;
// Bit tested in an offer's "caps": 7 & 2 is non-zero and makes the upload resumable, 5 & 2 is zero
// and its part file is deleted when the link stops.
constexpr int ResumesOffers = 2;
// How long the sending thread sleeps between two looks at a full channel buffer; it also bounds
// how late a cancellation is noticed there.
constexpr auto FlowPoll = 5ms;

// Builds the body shared by "reject" and "error" answers. The text goes through fromUtf8 because
// the messages hold accented letters; the code is plain ASCII.
QJsonObject Reasoned(const char* type, const QString& id, const char* code, const char* text)
{
    return QJsonObject{{QStringLiteral("t"), QLatin1String(type)},
                       {QStringLiteral("id"), id},
                       {QStringLiteral("reason"), QString::fromUtf8(text)},
                       {QStringLiteral("reasonCode"), QLatin1String(code)}};
}

// The id as the console writes it (36 characters, lower case), or none.
std::optional<QString> IdOf(const QJsonObject& control)
{
    const QString text = control.value(QStringLiteral("id")).toString();
    // fromString also accepts an id in braces, hence the separate length check. Writing the parsed
    // value back gives one spelling per id, so an upper-case id finds the same map entry as its
    // lower-case form.
    const QUuid id = QUuid::fromString(text);
    if (text.size() != 36 || id.isNull()) {
        return std::nullopt;
    }
    return id.toString(QUuid::WithoutBraces);
}

// A data frame's 16 id bytes: the first three groups little-endian, then the last eight in text order.
QByteArray IdBytes(const QString& id)
{
    // toRfc4122 gives all bytes in text order, so only the first three groups are reversed:
    // 00112233-4455-6677-8899-aabbccddeeff becomes 33 22 11 00, 55 44, 77 66, then 88 to ff
    // unchanged.
    QByteArray bytes = QUuid::fromString(id).toRfc4122();
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return bytes;
}

// The inverse of IdBytes, since reversing the same groups twice restores them. It needs exactly 16
// bytes, and its result has the same form as IdOf's, so both can be used as keys into the same
// maps.
QString IdText(QByteArray bytes)
{
    std::reverse(bytes.begin(), bytes.begin() + 4);
    std::reverse(bytes.begin() + 4, bytes.begin() + 6);
    std::reverse(bytes.begin() + 6, bytes.begin() + 8);
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

// Accepts a single path component only, because the name is appended to a folder that has already
// been checked: a separator or ".." would lead out of it again. The limit of 255 counts UTF-16
// units, not encoded bytes.
bool NameAllowed(const QString& name)
{
    return !name.isEmpty() && name.size() <= 255 && name != QStringLiteral(".") &&
           name != QStringLiteral("..") && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QChar(0));
}

// "name (n).ext" for n = 2, 3, …: the free names after the name itself.
QString Numbered(const QString& folder, const QString& name, int n)
{
    if (n < 2) {
        return folder + u'/' + name;
    }
    // The number goes before the last dot, so "a.tar.gz" with n = 2 gives "a.tar (2).gz". A dot in
    // first place does not start an extension: ".profile" gives ".profile (2)".
    const qsizetype dot = name.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString extension = hasExtension ? name.mid(dot) : QString();
    return folder + u'/' + stem + QStringLiteral(" (%1)").arg(n) + extension;
}

// Moves the finished part file under its name: over the target when asked to, else under the first free
// numbered name, never replacing a file that appeared meanwhile. The path it got, or none.
std::optional<QString> PutInPlace(const QString& part, const QString& target, bool overwrite)
{
    // rename replaces an existing file in one step, so the target is never seen half written. A
    // directory of that name cannot be replaced this way and falls through to the numbered names.
    // Renaming needs both paths on one filesystem, which holds because the part file lies beside
    // its target.
    if (overwrite && !QFileInfo(target).isDir()) {
        if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) == 0) {
            return target;
        }
        return std::nullopt;
    }
    const QFileInfo info(target);
    for (int n = 1; n < 10'000; ++n) {
        const QString candidate = Numbered(info.path(), info.fileName(), n);
        // RENAME_NOREPLACE joins the test for a free name and the move in one system call. A
        // separate existence check would leave a gap in which another file could take the name and
        // be overwritten.
        if (::renameat2(AT_FDCWD, QFile::encodeName(part).constData(), AT_FDCWD,
                        QFile::encodeName(candidate).constData(), RENAME_NOREPLACE) == 0) {
            return candidate;
        }
        // Only a taken name is worth another number; other errors, such as a missing permission,
        // would come back for each candidate.
        if (errno != EEXIST) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Accepts an empty path, so callers can clean up an upload that never got a part file.
void RemoveFile(const QString& path)
{
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

} // namespace

// Part files do not outlive the store: whatever no link has taken back is deleted here.
KeptUploads::~KeptUploads()
{
    for (const auto& [id, upload] : kept_) {
        RemoveFile(upload.PartPath);
    }
}

// Takes over the part file and starts its lifetime. An older entry of the same id and all expired
// ones are dropped first; their paths are collected in gone so that files are deleted after the
// lock is released.
void KeptUploads::Keep(const QString& id, Upload upload)
{
    std::vector<QString> gone;
    {
        const std::lock_guard guard(lock_);
        const auto now = std::chrono::steady_clock::now();
        for (auto it = kept_.begin(); it != kept_.end();) {
            if (it->first == id || it->second.Expires <= now) {
                gone.push_back(it->second.PartPath);
                it = kept_.erase(it);
            } else {
                ++it;
            }
        }
        // The expiry is set here, whatever the caller passed. The steady clock keeps it
        // independent of changes to the system time.
        upload.Expires = now + Lifetime;
        kept_.emplace(id, std::move(upload));
        // Above the limit the entry that expires first goes, which is the one kept longest since
        // all get the same lifetime: the 101st entry pushes out the oldest.
        while (kept_.size() > MaxKept) {
            auto first = kept_.begin();
            for (auto it = kept_.begin(); it != kept_.end(); ++it) {
                if (it->second.Expires < first->second.Expires) {
                    first = it;
                }
            }
            gone.push_back(first->second.PartPath);
            kept_.erase(first);
        }
    }
    for (const QString& path : gone) {
        RemoveFile(path);
    }
}

// May include expired entries, as these are removed only by the next Keep or by a Take of their
// id.
std::size_t KeptUploads::Count()
{
    const std::lock_guard guard(lock_);
    return kept_.size();
}

// The entry leaves the store before its age is checked, so two links cannot both get the same part
// file. On success the caller owns the file and must either continue it or delete it.
std::optional<KeptUploads::Upload> KeptUploads::Take(const QString& id)
{
    std::optional<Upload> taken;
    {
        const std::lock_guard guard(lock_);
        const auto it = kept_.find(id);
        if (it == kept_.end()) {
            return std::nullopt;
        }
        taken = std::move(it->second);
        kept_.erase(it);
    }
    if (taken->Expires <= std::chrono::steady_clock::now()) {
        RemoveFile(taken->PartPath);
        return std::nullopt;
    }
    return taken;
}

// sender_ is the last member and therefore starts last: the new thread uses the lock, the
// condition variable and the queue at once, and these must already be constructed.
FileExchange::FileExchange(QString root, KeptUploads& kept, SendFunction send, BufferedFunction buffered)
    : root_(std::move(root)), kept_(kept), send_(std::move(send)), buffered_(std::move(buffered)),
      sender_([this] { SendLoop(); })
{
}

FileExchange::~FileExchange()
{
    Stop();
}

// If the detached thread holds the last reference, the destructor runs there too; its own call to
// Stop then finds stopped_ set and returns.
void FileExchange::StopLater(std::shared_ptr<FileExchange> exchange)
{
    std::thread([exchange = std::move(exchange)] { exchange->Stop(); }).detach();
}

// Setting stopped_ and moving uploads_ out under the lock shuts out OnControl and OnData, so the
// part files can be finished below without holding it. Must not run on the sending thread, which
// would then join itself.
void FileExchange::Stop()
{
    const std::lock_guard stopping(stopping_);
    std::map<QString, std::unique_ptr<Upload>> uploads;
    {
        const std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        uploads = std::move(uploads_);
        for (auto& [id, outgoing] : sends_) {
            outgoing->Ended = true;
        }
    }
    wake_.notify_all();
    if (sender_.joinable()) {
        sender_.join();
    }
    for (auto& [id, upload] : uploads) {
        if (!upload->Resumable || !upload->Part) {
            Discard(*upload);
            continue;
        }
        // flush empties QFile's own buffer and fsync brings the data to disk. Both come before
        // close because a failure must be noticed: a resume counts the bytes in the file as
        // received, so an upload that fails here is deleted instead.
        const bool flushed = upload->Part->flush() && ::fsync(upload->Part->handle()) == 0;
        upload->Part->close();
        if (!flushed) {
            Discard(*upload);
            continue;
        }
        // The received count is not stored. The later Offer finds it again by reading the part
        // file, which also rebuilds the hash.
        kept_.Keep(id, KeptUploads::Upload{
                           upload->PartPath, upload->TargetPath, upload->Overwrite, upload->Size, {}});
    }
}

// Compares canonical paths, with links and ".." resolved, so the path must exist. The added slash
// stops a sibling from matching: with root /srv/files, /srv/files/a passes and /srv/files-old does
// not.
std::optional<QString> FileExchange::Inside(const QString& path) const
{
    const QString root = QFileInfo(root_).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() ||
        (canonical != root && !canonical.startsWith(root + QLatin1Char('/')))) {
        return std::nullopt;
    }
    return canonical;
}

bool FileExchange::OnControl(const QJsonObject& control)
{
    const QString type = control.value(QStringLiteral("t")).toString();
    static const QStringList transferTypes{
        QStringLiteral("offer"),  QStringLiteral("fetch"), QStringLiteral("accept"), QStringLiteral("reject"),
        QStringLiteral("cancel"), QStringLiteral("error"), QStringLiteral("end"),    QStringLiteral("done")};
    if (!transferTypes.contains(type)) {
        return false;
    }
    // A transfer control without a usable id is swallowed: true keeps it from other handlers, and
    // no answer could name the transfer.
    const auto id = IdOf(control);
    if (!id) {
        return true;
    }
    // Offers into the clipboard stay the tests' own, through the local interface.
    if (type == QStringLiteral("offer") &&
        control.value(QStringLiteral("dest")).toString() == QStringLiteral("clipboard")) {
        return false;
    }
    std::vector<QByteArray> replies;
    {
        const std::lock_guard guard(lock_);
        if (stopped_) {
            return true;
        }
        // Offer, Fetch and End expect lock_ to be held and only append to replies. An id lives in
        // uploads_ or in sends_, never in both, since Offer and Fetch each check the two maps.
        if (type == QStringLiteral("offer")) {
            Offer(control, replies);
        } else if (type == QStringLiteral("fetch")) {
            Fetch(control, replies);
        } else if (type == QStringLiteral("end")) {
            End(*id, control.value(QStringLiteral("hash")).toString(), replies);
        } else if (const auto upload = uploads_.find(*id);
                   upload != uploads_.end() &&
                   (type == QStringLiteral("cancel") || type == QStringLiteral("error"))) {
            Discard(*upload->second);
            uploads_.erase(upload);
        } else if (const auto outgoing = sends_.find(*id); outgoing != sends_.end()) {
            Outgoing& o = *outgoing->second;
            // Only the first "accept" counts; a repeated one would queue the file twice and is
            // ignored. An offset equal to the size is valid: the file is then only hashed and
            // "end" follows without data.
            if (type == QStringLiteral("accept") && !o.Accepted && !o.Ended) {
                const qint64 offset = control.value(QStringLiteral("offset")).toInteger(0);
                if (offset < 0 || offset > o.Size) {
                    replies.push_back(
                        ControlFrame(Reasoned("error", *id, "file_incomplete", "Fichier incomplet.")));
                    o.Ended = true;
                    sends_.erase(outgoing);
                } else {
                    o.Offset = offset;
                    o.Accepted = true;
                    // The queue shares ownership, so a cancellation may erase the entry from
                    // sends_ while the sending thread still works on the object.
                    queue_.push_back(outgoing->second);
                }
            } else if (type != QStringLiteral("accept")) {
                // "done", "reject", "cancel" or "error": the transfer is over either way.
                o.Ended = true;
                sends_.erase(outgoing);
            }
        }
    }
    wake_.notify_all();
    for (const QByteArray& reply : replies) {
        send_(reply);
    }
    return true;
}

void FileExchange::Offer(const QJsonObject& control, std::vector<QByteArray>& replies)
{
    const QString id = *IdOf(control);
    if (uploads_.count(id) != 0 || sends_.count(id) != 0) {
        return; // an id already in use: the offer is ignored
    }
    const auto refuse = [&](const char* code, const char* text) {
        replies.push_back(ControlFrame(Reasoned("reject", id, code, text)));
    };
    const QString name = control.value(QStringLiteral("name")).toString();
    const QJsonValue sizeValue = control.value(QStringLiteral("size"));
    // A missing, non-numeric or fractional size becomes -1 and is refused below together with
    // sizes over the limit.
    const qint64 size = sizeValue.isDouble() ? sizeValue.toInteger(-1) : -1;
    if (!NameAllowed(name)) {
        refuse("file_name_invalid", "Nom de fichier non valide.");
        return;
    }
    if (size < 0 || size > MaxFileSize) {
        refuse("file_too_large", "Fichier trop grand.");
        return;
    }
    const QJsonValue folderValue = control.value(QStringLiteral("folder"));
    // Without a "folder" the file goes into the served folder itself. Inside also fails for a
    // folder that does not exist, so both cases give the same refusal.
    const auto folder = Inside(folderValue.isString() ? folderValue.toString() : root_);
    if (!folder || !QFileInfo(*folder).isDir()) {
        refuse("file_destination_missing", "Le dossier de destination n'existe pas.");
        return;
    }
    if (uploads_.size() >= MaxUploads) {
        refuse("file_too_many_pending", "Trop de fichiers en attente.");
        return;
    }
    auto upload = std::make_unique<Upload>();
    upload->TargetPath = *folder + u'/' + name;
    upload->Size = size;
    upload->Overwrite = control.value(QStringLiteral("overwrite")).toBool();
    upload->Resumable = (control.value(QStringLiteral("caps")).toInt() & ResumesOffers) != 0;

    // The same offer made again after its link was cut: the kept bytes are hashed and the console is asked
    // for the rest only.
    if (auto kept = kept_.Take(id)) {
        // The kept bytes are used only if the offer describes the same upload; otherwise the part
        // file is deleted and the upload starts from zero.
        const bool matches = kept->TargetPath == upload->TargetPath && kept->Overwrite == upload->Overwrite &&
                             kept->Size == size && QFileInfo(kept->PartPath).isFile() &&
                             QFileInfo(kept->PartPath).size() <= size;
        auto part = std::make_unique<QFile>(kept->PartPath);
        if (matches && part->open(QIODevice::ReadWrite)) {
            QByteArray block;
            while (!(block = part->read(HashBlock)).isEmpty()) {
                upload->Hash.addData(block);
                upload->Received += block.size();
            }
            // Reading has moved the position; writing must go on exactly where the hashed bytes
            // end, so that file, Hash and Received agree.
            part->seek(upload->Received);
            upload->PartPath = kept->PartPath;
            upload->Part = std::move(part);
        } else {
            RemoveFile(kept->PartPath);
        }
    }
    // Only the missing bytes need room: with 4 MiB of 10 MiB kept, 6 MiB must be free. A negative
    // value means the free space is unknown, and the check is skipped.
    const qint64 free = QStorageInfo(*folder).bytesAvailable();
    if (free >= 0 && free < size - upload->Received) {
        Discard(*upload);
        refuse("file_disk_full", "Espace disque insuffisant.");
        return;
    }
    if (!upload->Part) {
        // The part file takes the first free name "<name>.part", "<name> (2).part", … beside the target.
        for (int n = 1; n < 10'000 && !upload->Part; ++n) {
            auto part = std::make_unique<QFile>(Numbered(*folder, name + QStringLiteral(".part"), n));
            // NewOnly makes the open fail if the file exists, so two uploads of one name never
            // share a part file. A failure without an existing file has another cause, and further
            // numbers are not tried.
            if (part->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                upload->PartPath = part->fileName();
                upload->Part = std::move(part);
            } else if (!part->exists()) {
                break;
            }
        }
        if (!upload->Part) {
            refuse("file_write_failed", "Écriture impossible.");
            return;
        }
    }
    QJsonObject accept{{QStringLiteral("t"), QStringLiteral("accept")}, {QStringLiteral("id"), id}};
    if (upload->Received > 0) {
        accept.insert(QStringLiteral("offset"), upload->Received);
    }
    // The upload is registered before the "accept" goes out, so the first data frame already finds
    // it.
    uploads_.emplace(id, std::move(upload));
    replies.push_back(ControlFrame(accept));
}

void FileExchange::OnData(const QByteArray& frame)
{
    // A frame is one type byte, 16 id bytes and the payload, hence the 17. A frame with no payload
    // passes and changes nothing.
    if (frame.size() < 17 || frame[0] != 0x02) {
        return;
    }
    const QString id = IdText(frame.mid(1, 16));
    const qint64 length = frame.size() - 17;
    std::optional<QByteArray> reply;
    {
        const std::lock_guard guard(lock_);
        const auto it = uploads_.find(id);
        if (stopped_ || it == uploads_.end()) {
            return;
        }
        Upload& upload = *it->second;
        // Checked before writing, so the part file never grows past the announced size: for 20,000
        // bytes, frames of 16,384 and 3,616 fit and one more byte ends the upload with an error.
        if (length > MaxPayload || upload.Received + length > upload.Size) {
            reply = ControlFrame(
                Reasoned("error", id, "file_too_large", "Le fichier reçu dépasse la taille annoncée."));
        } else if (upload.Part->write(frame.constData() + 17, length) != length) {
            reply = ControlFrame(Reasoned("error", id, "file_write_failed", "Écriture impossible."));
        } else {
            // Hash and Received advance only after a complete write. Success returns here; both
            // error branches go on to the common cleanup below.
            upload.Hash.addData(QByteArrayView(frame).sliced(17));
            upload.Received += length;
            return;
        }
        Discard(upload);
        uploads_.erase(it);
    }
    send_(*reply);
}

void FileExchange::End(const QString& id, const QString& hash, std::vector<QByteArray>& replies)
{
    const auto it = uploads_.find(id);
    if (it == uploads_.end()) {
        return;
    }
    Upload& upload = *it->second;
    // Erasing the entry destroys what upload refers to, so each use of fail must be followed by a
    // return.
    const auto fail = [&](const char* code, const char* text) {
        replies.push_back(ControlFrame(Reasoned("error", id, code, text)));
        Discard(upload);
        uploads_.erase(it);
    };
    if (upload.Received != upload.Size) {
        fail("file_incomplete", "Fichier incomplet.");
        return;
    }
    if (QString::fromLatin1(upload.Hash.result().toHex()).compare(hash, Qt::CaseInsensitive) != 0) {
        fail("file_altered", "Fichier altéré pendant l'échange (empreinte différente).");
        return;
    }
    // The data is forced to disk before the rename, so the final name is not given to contents
    // whose writing failed.
    const bool flushed = upload.Part->flush() && ::fsync(upload.Part->handle()) == 0;
    upload.Part->close();
    const auto saved =
        flushed ? PutInPlace(upload.PartPath, upload.TargetPath, upload.Overwrite) : std::nullopt;
    if (!saved) {
        fail("file_save_failed", "Enregistrement impossible.");
        return;
    }
    // "saved" carries the name really used, which differs from the offered one when that was
    // taken, for example "report (2).pdf".
    replies.push_back(ControlFrame(QJsonObject{{QStringLiteral("t"), QStringLiteral("done")},
                                               {QStringLiteral("id"), id},
                                               {QStringLiteral("saved"), QFileInfo(*saved).fileName()}}));
    uploads_.erase(it);
}

// Clearing the path makes a second call harmless: it cannot delete a file that has since been
// created under the same name. It also works for an upload without a part file.
void FileExchange::Discard(Upload& upload)
{
    if (upload.Part) {
        upload.Part->close();
    }
    RemoveFile(upload.PartPath);
    upload.PartPath.clear();
}

// Only registers and offers the file; it is opened once "accept" has put it in the queue. The size
// recorded here is a promise to the console, and Stream checks the file against it.
void FileExchange::Fetch(const QJsonObject& control, std::vector<QByteArray>& replies)
{
    const QString id = *IdOf(control);
    const auto refuse = [&](const char* code, const char* text) {
        replies.push_back(ControlFrame(Reasoned("reject", id, code, text)));
    };
    if (uploads_.count(id) != 0 || sends_.count(id) != 0) {
        refuse("file_operation_failed", "Opération impossible (échange déjà en cours).");
        return;
    }
    const auto path = Inside(control.value(QStringLiteral("path")).toString());
    // Links are followed only as far as the canonical path stays inside the served folder.
    if (!path || !QFileInfo(*path).isFile()) {
        refuse("file_unreadable_on_client", "Fichier illisible sur le poste du client.");
        return;
    }
    // Entries count from the fetch until the console's closing answer, so files that wait for
    // "accept" or "done" use up places too.
    if (sends_.size() >= MaxSends) {
        refuse("file_too_many_transfers", "Trop de fichiers pour cette liaison.");
        return;
    }
    auto outgoing = std::make_shared<Outgoing>();
    outgoing->Id = id;
    outgoing->Path = *path;
    outgoing->Size = QFileInfo(*path).size();
    sends_.emplace(id, outgoing);
    replies.push_back(ControlFrame(QJsonObject{{QStringLiteral("t"), QStringLiteral("offer")},
                                               {QStringLiteral("id"), id},
                                               {QStringLiteral("name"), QFileInfo(*path).fileName()},
                                               {QStringLiteral("size"), outgoing->Size},
                                               {QStringLiteral("caps"), 7}}));
}

// Takes lock_ itself, so it must not be called with the lock held.
bool FileExchange::Cancelled(const std::shared_ptr<Outgoing>& outgoing)
{
    const std::lock_guard guard(lock_);
    return stopped_ || outgoing->Ended;
}

void FileExchange::SendLoop()
{
    for (;;) {
        std::shared_ptr<Outgoing> next;
        {
            std::unique_lock guard(lock_);
            // The condition is tested again on each wake-up, so OnControl may notify without
            // having queued anything. Stopping wins over waiting files, which are then left
            // unsent.
            wake_.wait(guard, [this] { return stopped_ || !queue_.empty(); });
            if (stopped_) {
                return;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
            if (next->Ended) {
                continue;
            }
        }
        Stream(*next, next);
    }
}

void FileExchange::Stream(Outgoing& outgoing, const std::shared_ptr<Outgoing>& shared)
{
    // If the transfer has already ended, for instance by a cancellation, no error is sent. The
    // inner block releases the lock before send_ is called.
    const auto fail = [&](const char* code, const char* text) {
        {
            const std::lock_guard guard(lock_);
            if (outgoing.Ended) {
                return;
            }
            outgoing.Ended = true;
            sends_.erase(outgoing.Id);
        }
        send_(ControlFrame(Reasoned("error", outgoing.Id, code, text)));
    };
    QFile file(outgoing.Path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail("file_read_failed", "Lecture impossible.");
        return;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 at = 0;
    // The bytes the console kept are hashed, not sent: its check at the end covers the whole file.
    while (at < outgoing.Offset) {
        const QByteArray block = file.read(std::min(HashBlock, outgoing.Offset - at));
        if (block.isEmpty()) {
            fail("file_changed_during_send", "Le fichier a changé pendant l'envoi.");
            return;
        }
        hash.addData(block);
        at += block.size();
    }
    const QByteArray header = QByteArray(1, '\x02') + IdBytes(outgoing.Id);
    QByteArray frame;
    frame.reserve(header.size() + MaxPayload);
    for (;;) {
        if (Cancelled(shared)) {
            return;
        }
        const QByteArray piece = file.read(MaxPayload);
        // An empty read means either the end of the file or a read error, so the count and atEnd
        // are both checked before "end" is sent. An empty file gets here at once and sends "end"
        // alone.
        if (piece.isEmpty()) {
            if (at != outgoing.Size || !file.atEnd()) {
                fail("file_changed_during_send", "Le fichier a changé pendant l'envoi.");
                return;
            }
            send_(ControlFrame(
                QJsonObject{{QStringLiteral("t"), QStringLiteral("end")},
                            {QStringLiteral("id"), outgoing.Id},
                            {QStringLiteral("hash"), QString::fromLatin1(hash.result().toHex())}}));
            // The entry stays in sends_ after "end"; the console's "done" or "error" removes it in
            // OnControl.
            return;
        }
        // A file that has grown since the fetch is caught before the surplus is sent, as the
        // console would refuse bytes beyond the announced size.
        if (at + piece.size() > outgoing.Size) {
            fail("file_changed_during_send", "Le fichier a changé pendant l'envoi.");
            return;
        }
        // The level is tested before a frame is added, so this loop can exceed the limit by one
        // frame of at most 16,401 bytes. Cancellation is checked while waiting, otherwise a
        // stalled channel would hold up Stop in its join.
        while (buffered_() > MaxBuffered) {
            if (Cancelled(shared)) {
                return;
            }
            std::this_thread::sleep_for(FlowPoll);
        }
        frame = header;
        frame += piece;
        if (!send_(frame)) {
            // The link is gone: the console resumes the file on its next link under the same id.
            const std::lock_guard guard(lock_);
            outgoing.Ended = true;
            sends_.erase(outgoing.Id);
            return;
        }
        hash.addData(piece);
        at += piece.size();
    }
}

} // namespace Tarnivex::AgentDouble
