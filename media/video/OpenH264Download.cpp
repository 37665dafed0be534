/*
 * Obtains the OpenH264 library over the network when no copy on the machine binds. EnsureAvailable
 * lets one thread at a time through, and Download then fetches the archive into memory, checks its
 * digest, unpacks it with a libbz2 found at run time, checks the unpacked bytes and stores them in
 * the cache folder. Expected failures travel as OpenH264DownloadError up to EnsureAvailable, which
 * keeps the text for the library loader to report. The source and the last failure are shared by
 * the process under a lock.
 */
#include "media/video/OpenH264Download.h"

#include "core/Trace.h"
#include "localization/MediaTexts.h"
#include "localization/PrivateFolders.h"
#include "media/video/OpenH264Library.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>

namespace Tarnivex::Media::Video {
namespace {

using Localization::MediaTexts;
using BuffToBuff = int (*)(char*, unsigned*, char*, unsigned, int, int);

// The libbz2 result for an output buffer that is too small, the one error Decompress answers with
// another try.
constexpr int BzOutbuffFull = -8;

// Lock guards LastFailure and Source and is held only for short copies. Gate is held for a whole
// download, so that readers of those two fields never wait for the network. Where both are needed,
// Gate is taken first.
struct DownloadState {
    std::mutex Lock;
    std::mutex Gate;
    QString LastFailure;
    std::optional<OpenH264Source> Source;
};

DownloadState& Shared()
{
    static DownloadState state;
    return state;
}

BuffToBuff LoadBzip2()
{
    // The search runs once and its result is kept, even a null one: a libbz2 installed later is
    // found only after a restart. The handle stays open because the returned pointer leads into
    // that library.
    static const BuffToBuff function = [] {
        for (const char* name : {"libbz2.so.1.0", "libbz2.so.1", "libbz2.so"}) {
            if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL))
                if (void* entry = dlsym(handle, "BZ2_bzBuffToBuffDecompress"))
                    return reinterpret_cast<BuffToBuff>(entry);
        }
        return BuffToBuff(nullptr);
    }();
    return function;
}

QString Sha256(const QByteArray& bytes)
{
    // toHex writes lower-case digits and the digests are compared as text, so an expected digest
    // in upper case would never match.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Without both digests a download could never be verified.
bool HasDigests(const OpenH264Source& source)
{
    return source.ArchiveSha256.size() == 64 && source.LibrarySha256.size() == 64;
}

[[noreturn]] void Fail(const QString& message)
{
    throw OpenH264DownloadError(message.toStdString());
}

// Writes beside the target and renames at the end, so that a reader of the path finds the former
// file or the complete new one, never a half-written one.
void Store(const QByteArray& library, const QString& path)
{
    const QByteArray temporary = QFile::encodeName(path + QStringLiteral(".part"));
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        Fail(QStringLiteral("%1 : %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    qsizetype written = 0;
    while (written < library.size()) {
        const auto n =
            ::write(fd, library.constData() + written, static_cast<std::size_t>(library.size() - written));
        // A signal interrupted the write before any byte went out; the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved first, as close may overwrite errno before the message is built.
            const int error = errno;
            ::close(fd);
            Fail(QStringLiteral("%1 : %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
        written += n;
    }
    if (::fchmod(fd, 0600) != 0 || ::close(fd) != 0)
        Fail(QStringLiteral("%1 : %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        Fail(QStringLiteral("%1 : %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

} // namespace

QByteArray Bzip2::Decompress(const QByteArray& source, std::size_t largest)
{
    const BuffToBuff decompress = LoadBzip2();
    if (decompress == nullptr)
        Fail(MediaTexts::Bzip2Missing());
    // Starts at four times the packed size, with a floor of 1 MiB and a ceiling of largest. With a
    // ceiling of 33,554,432, an archive of 1,000,000 bytes gets 4,000,000, then 8, 16 and 32
    // million, then the ceiling itself; if that is still too small, the call fails.
    std::size_t capacity =
        std::min(std::max<std::size_t>(4 * static_cast<std::size_t>(source.size()), 1'048'576), largest);
    // The C function takes a non-const pointer; data() detaches this copy, so the caller's bytes
    // stay untouched.
    QByteArray input = source;
    while (true) {
        QByteArray output(static_cast<qsizetype>(capacity), Qt::Uninitialized);
        // Room available on the way in, bytes written on the way out; it is set anew for each try
        // because decompression restarts from the beginning.
        unsigned produced = static_cast<unsigned>(capacity);
        const int result =
            decompress(output.data(), &produced, input.data(), static_cast<unsigned>(input.size()), 0, 0);
        if (result == 0) {
            output.truncate(static_cast<qsizetype>(produced));
            return output;
        }
        if (result == BzOutbuffFull && capacity < largest) {
            capacity = std::min(2 * capacity, largest);
            continue;
        }
        Fail(MediaTexts::Bzip2Unreadable(result));
    }
}

OpenH264Source OpenH264Download::ShippedSource()
{
    // The vendor's published build for 64-bit Linux. The two digests are those of the published archive
    // and of the library inside it; until they are set, no download is ever kept.
    return OpenH264Source{
        QStringLiteral("https://ciscobinary.openh264.org/libopenh264-2.6.0-linux64.8.so.bz2"), QString(),
        QString()};
}

OpenH264Source OpenH264Download::Source()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.Source ? *state.Source : ShippedSource();
}

void OpenH264Download::SetSource(const OpenH264Source& source)
{
    {
        auto& state = Shared();
        std::lock_guard lock(state.Lock);
        state.Source = source;
    }
    // The loader must expect the same digest as the download, or it would refuse the file just
    // stored. It has a lock of its own, so this call comes after ours is released.
    OpenH264Library::SetExpectedLibraryDigest(source.LibrarySha256);
}

QString OpenH264Download::LastFailure()
{
    auto& state = Shared();
    std::lock_guard lock(state.Lock);
    return state.LastFailure;
}

QString OpenH264Download::Download(const OpenH264Source& source, const QString& folder,
                                   std::chrono::milliseconds limit)
{
    // Refused before any byte is fetched: nothing differs from the published archive, the library is
    // simply missing.
    if (!HasDigests(source))
        Fail(MediaTexts::OpenH264Missing());
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(source.Url)};
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Kestova-Assistance"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    // Limits what Qt holds back for us, so the readyRead handler has to keep draining the reply
    // for the transfer to go on.
    reply->setReadBufferSize(static_cast<qint64>(ReadChunk));
    QByteArray body;
    QString failure;
    bool timedOut = false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        // Set before abort, which ends the reply as a cancelled one; the flag is what tells a
        // timeout from other errors.
        timedOut = true;
        reply->abort();
    });
    // Refuses an oversized archive by its announced length, before the body arrives. The header
    // may be absent or wrong, so the readyRead handler counts the real bytes too.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        const auto announced = reply->header(QNetworkRequest::ContentLengthHeader);
        if (announced.isValid() && announced.toLongLong() > static_cast<qint64>(LargestArchive)) {
            failure = MediaTexts::OpenH264ArchiveTooLarge();
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        while (failure.isNull() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(static_cast<qint64>(ReadChunk));
            // Checked before appending, so body stays within the limit: after 102 full chunks
            // (8,355,840 bytes) another 81,920 would make 8,437,760, over 8,388,608, and the
            // transfer is aborted.
            if (static_cast<std::size_t>(body.size()) + static_cast<std::size_t>(chunk.size()) >
                LargestArchive) {
                failure = MediaTexts::OpenH264ArchiveTooLarge();
                reply->abort();
                return;
            }
            body.append(chunk);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(limit);
    // For a reply that has already finished, the loop would wait for a signal that has gone by.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    if (failure.isNull() && !timedOut)
        body.append(reply->readAll());
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const auto error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // Our own reasons come before Qt's error, since an abort also leaves a cancellation error that
    // would hide them.
    if (!failure.isNull())
        Fail(failure);
    if (timedOut)
        Fail(MediaTexts::DownloadTimeout());
    if (error != QNetworkReply::NoError || status < 200 || status > 299)
        Fail(errorText);
    if (static_cast<std::size_t>(body.size()) > LargestArchive)
        Fail(MediaTexts::OpenH264ArchiveTooLarge());
    // Compared before unpacking, so libbz2 is given only bytes that match the published archive.
    if (Sha256(body) != source.ArchiveSha256)
        Fail(MediaTexts::OpenH264ArchiveAltered());
    const QByteArray library = Bzip2::Decompress(body, LargestLibrary);
    if (Sha256(library) != source.LibrarySha256)
        Fail(MediaTexts::OpenH264LibraryAltered());
    try {
        Localization::CreatePrivateFolders(folder);
    } catch (const std::system_error& e) {
        // Converted because EnsureAvailable catches only OpenH264DownloadError.
        Fail(QStringLiteral("%1 : %2").arg(folder, QString::fromLocal8Bit(e.what())));
    }
    const QString path = folder + QLatin1Char('/') + QLatin1String(OpenH264Library::CachedName);
    Store(library, path);
    return path;
}

void OpenH264Download::EnsureAvailable()
{
    if (OpenH264Library::TryEnsureLoaded())
        return;
    auto& state = Shared();
    std::lock_guard gate(state.Gate);
    // Asked again behind the gate: a thread that waited there may find the library stored by the
    // one before it, and must not download it twice.
    if (OpenH264Library::TryEnsureLoaded())
        return;
    const OpenH264Source source = Source();
    if (!HasDigests(source)) {
        // No failed download to tell of: loading then says the library is missing.
        Core::Trace(QStringLiteral("OpenH264 absent : pas de téléchargement, les empreintes de l'archive "
                                   "publiée ne sont pas connues."));
        return;
    }
    Core::Trace(QStringLiteral("OpenH264 absent : téléchargement de celui de Cisco (2.6.0)."));
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        // This stores the file without binding it; the next EnsureLoaded picks it up from the
        // cache.
        const QString path = Download(source, OpenH264Library::CacheDirectoryOfUser());
        {
            std::lock_guard lock(state.Lock);
            state.LastFailure = QString();
        }
        Core::Trace(
            QStringLiteral("OpenH264 de Cisco vérifié et déposé (%1, %2 s).")
                .arg(path, QLocale().toString(static_cast<double>(elapsed.elapsed()) / 1000.0, 'f', 1)));
    } catch (const OpenH264DownloadError& e) {
        // Kept so that EnsureLoaded can name the cause in its exception. A later call tries the
        // download again.
        const QString failure = QString::fromStdString(e.what());
        {
            std::lock_guard lock(state.Lock);
            state.LastFailure = failure;
        }
        Core::Trace(QStringLiteral("OpenH264 : téléchargement impossible (%1).").arg(failure));
    }
}

} // namespace Tarnivex::Media::Video
