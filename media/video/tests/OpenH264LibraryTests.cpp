/*
 * Tests how the OpenH264 library is found, downloaded, checked and loaded, with a small HTTP
 * server on loopback as the download source. An archive passes its digest, is unpacked from bzip2,
 * passes the library's digest and lands in a cache folder, from which it is loaded only while its
 * bytes still match. The candidate names, the source and the loaded library are static state, so
 * the fixture resets them around its tests, and a test sets its source before it asks for a
 * download. Tests that need a real library borrow the system's and are skipped where there is
 * none.
 */
#include "core/Errors.h"
#include "localization/MediaTexts.h"
#include "media/video/OpenH264Download.h"
#include "media/video/OpenH264Library.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <bzlib.h>
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace Tarnivex::Media;
using namespace Tarnivex::Media::Video;
using Tarnivex::Localization::MediaTexts;

namespace {

// Lower-case hex, 64 characters long, the same length as the made-up digests such as QString(64,
// 'a').
QString Sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray Compress(const QByteArray& bytes)
{
    // Data that does not compress grows a little under bzip2, hence one percent and 1024 bytes of
    // room: 5,000 bytes get 6,074.
    QByteArray out(bytes.size() + bytes.size() / 100 + 1024, Qt::Uninitialized);
    // Holds the room available on entry and the compressed size on return, which truncate then
    // uses.
    unsigned length = static_cast<unsigned>(out.size());
    // A copy, because the bzip2 call takes its source through a pointer to non-const.
    QByteArray in = bytes;
    EXPECT_EQ(
        BZ2_bzBuffToBuffCompress(out.data(), &length, in.data(), static_cast<unsigned>(in.size()), 9, 0, 0),
        BZ_OK);
    out.truncate(length);
    return out;
}

// The bytes of the system's own OpenH264, standing in for the vendor's build.
QByteArray SystemLibrary()
{
    void* handle = dlopen("libopenh264.so.7", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return {};
    link_map* map = nullptr;
    // dlopen was given a bare name; the link map tells which file the loader really picked.
    dlinfo(handle, RTLD_DI_LINKMAP, &map);
    QFile file(QString::fromLocal8Bit(map->l_name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An HTTP server of the test's own on loopback, answering every GET with one prepared reply.
class ArchiveServer {
public:
    // Silent takes the request and never replies. AnnounceHuge declares 8,388,609 bytes, one more
    // than 8 MiB, but sends the small body. BodyWithoutLength lets the end of the connection mark
    // the end of the body.
    enum class Mode { Body, BodyWithoutLength, Status404, Silent, AnnounceHuge };

    ArchiveServer(Mode mode, QByteArray body) : mode_(mode), body_(std::move(body))
    {
        // No port is given, so the system picks a free one and Url reads it back. Requests are
        // served by the event loop of the creating thread, so they are answered only while it
        // runs.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied.
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // A request can arrive in pieces. Each socket has its own buffer, kept alive by
                // the handler that captures it.
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // The blank line ends the headers, and a GET has no body to wait for.
                    if (request->contains("\r\n\r\n"))
                        Answer(socket, *request);
                });
            }
        });
    }

    QString Url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/libopenh264-2.6.0-linux64.8.so.bz2")
            .arg(server_.serverPort());
    }
    // Empty until a whole request has arrived, so tests use it to prove that nothing was fetched.
    QByteArray LastRequest() const { return lastRequest_; }

private:
    void Answer(QTcpSocket* socket, const QByteArray& request)
    {
        // Recorded before the mode is looked at, so even a silent server shows that it was
        // contacted.
        lastRequest_ = request;
        switch (mode_) {
        case Mode::Silent:
            // Returns without closing the connection, so the client has to run into its own time
            // limit.
            return;
        case Mode::Status404:
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Mode::AnnounceHuge:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\nConnection: close\r\n\r\n");
            socket->write(body_);
            break;
        case Mode::Body:
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body_.size()) +
                          "\r\nConnection: close\r\n\r\n");
            socket->write(body_);
            break;
        case Mode::BodyWithoutLength:
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            socket->write(body_);
            break;
        }
        // Closes only after the bytes already written have been sent.
        socket->disconnectFromHost();
    }

    Mode mode_;
    QByteArray body_;
    QByteArray lastRequest_;
    // Declared last and so destroyed first: its sockets are its children and go while the fields
    // their handlers use still exist.
    QTcpServer server_;
};

// Turns the outcome into text that can be compared. Other exception types pass through and fail
// the test.
std::string DownloadFailure(const OpenH264Source& source, const QString& folder,
                            std::chrono::milliseconds limit = OpenH264Download::TimeLimit)
{
    try {
        OpenH264Download::Download(source, folder, limit);
    } catch (const OpenH264DownloadError& e) {
        return e.what();
    }
    return "no failure";
}

class OpenH264LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache_.isValid());
        // Only the parent exists at this point; the kestova folder itself has to be made by the
        // download.
        folder_ = cache_.path() + "/kestova";
        OpenH264Library::ResetForTest();
    }
    void TearDown() override
    {
        // Without these three steps a later test would see this one's library, candidate names or
        // the address of a server that is gone.
        OpenH264Library::ResetForTest();
        OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), QString());
        OpenH264Download::SetSource(OpenH264Download::ShippedSource());
    }

    QTemporaryDir cache_;
    QString folder_;
};

} // namespace

TEST(OpenH264Cache, FolderFromTheEnvironment)
{
    // The first argument wins over the home folder, and a closing slash is not doubled. Empty and
    // null both count as unset; with neither folder known it throws.
    EXPECT_EQ(CacheDirectory("/tmp/cache/", "/home/u"), "/tmp/cache/kestova");
    EXPECT_EQ(CacheDirectory("", "/home/u/"), "/home/u/.cache/kestova");
    EXPECT_EQ(CacheDirectory(QString(), "/home/u"), "/home/u/.cache/kestova");
    EXPECT_THROW(CacheDirectory(QString(), QString()), std::invalid_argument);
}

TEST_F(OpenH264LibraryTest, SystemLibraryBindsWithoutDownload)
{
    if (SystemLibrary().isEmpty())
        GTEST_SKIP() << "libopenh264.so.7 is not installed";
    OpenH264Library::SetCandidatesForTest(OpenH264Library::CandidateNames(), folder_);
    ArchiveServer server(ArchiveServer::Mode::Silent, {});
    // Both digests are filled in, so a download would be possible: the empty request below shows
    // that the system library made it needless.
    OpenH264Download::SetSource({server.Url(), QString(64, 'a'), QString(64, 'b')});
    OpenH264Download::EnsureAvailable();
    EXPECT_TRUE(server.LastRequest().isEmpty());
    EXPECT_TRUE(OpenH264Download::LastFailure().isNull());
    EXPECT_EQ(OpenH264Library::LoadedFrom(), "libopenh264.so.7");
    EXPECT_NE(OpenH264Library::Create(), nullptr);
    // Debian's 2.3 build uses the older layer record layout.
    EXPECT_EQ(OpenH264Library::LoadedVersion().Major, 2u);
    EXPECT_FALSE(OpenH264Library::NewLayout());
}

TEST_F(OpenH264LibraryTest, VerifiedDownloadIsStoredPrivatelyAndLoadedFromTheCache)
{
    // Real library bytes are needed because the stored file is loaded and used at the end.
    const QByteArray library = SystemLibrary();
    if (library.isEmpty())
        GTEST_SKIP() << "libopenh264.so.7 is not installed";
    const QByteArray archive = Compress(library);
    ArchiveServer server(ArchiveServer::Mode::Body, archive);
    OpenH264Download::SetSource({server.Url(), Sha256(archive), Sha256(library)});
    // With a name that cannot be found, the cache folder is the only place left to load from, and
    // it is still empty here.
    OpenH264Library::SetCandidatesForTest({"libopenh264-absent.so"}, folder_);
    EXPECT_FALSE(OpenH264Library::TryEnsureLoaded());

    OpenH264Download::EnsureAvailable();
    EXPECT_TRUE(OpenH264Download::LastFailure().isNull());
    EXPECT_TRUE(server.LastRequest().contains("User-Agent: Kestova-Assistance"));
    const QString path = folder_ + "/libopenh264.so.8";
    EXPECT_EQ(OpenH264Library::VerifiedCiscoLibrary(folder_), path);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits. The file is readable and writable by its owner alone, and
    // the folder below is closed to others as well.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(folder_).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(QFileInfo::exists(path + ".part"));

    // A stored copy whose bytes were changed is not loaded; the next download replaces it.
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadWrite));
    stored.seek(1000);
    // Flips the lowest bit, so the byte surely changes while the length stays the same: only the
    // digest can tell. Reading moved the position on by one, hence the second seek.
    const char flipped = static_cast<char>(stored.read(1)[0] ^ 1);
    stored.seek(1000);
    stored.write(&flipped, 1);
    stored.close();
    EXPECT_TRUE(OpenH264Library::VerifiedCiscoLibrary(folder_).isNull());
    EXPECT_FALSE(OpenH264Library::TryEnsureLoaded());
    OpenH264Download::EnsureAvailable();
    OpenH264Library::EnsureLoaded();
    EXPECT_EQ(OpenH264Library::LoadedFrom(), path);
    EXPECT_NE(OpenH264Library::Create(), nullptr);
}

TEST_F(OpenH264LibraryTest, DownloadRefusals)
{
    // The literal is split because a hex escape takes in every hex digit after it: the E of ELF
    // would become part of the number.
    const QByteArray library = QByteArray("\x7f"
                                          "ELF library stand-in ") +
                               QByteArray(5000, 'x');
    const QByteArray archive = Compress(library);
    // Exactly 8 MiB, the largest archive accepted; one byte more must be refused even when no
    // length was announced.
    const QByteArray exact(8'388'608, 'z');
    struct Case {
        ArchiveServer::Mode Mode;
        QByteArray Body;
        QString ArchiveDigest;
        QString LibraryDigest;
        std::string Failure;
    };
    // The second case has the right archive digest, so it gets as far as unpacking and fails on
    // the library. The oversized body carries a digest that does not match it either, yet the size
    // is what must be reported.
    const std::vector<Case> cases{
        {ArchiveServer::Mode::Body, archive, QString(64, '0'), Sha256(library),
         MediaTexts::OpenH264ArchiveAltered().toStdString()},
        {ArchiveServer::Mode::Body, archive, Sha256(archive), QString(64, '0'),
         MediaTexts::OpenH264LibraryAltered().toStdString()},
        // Both digests are required before anything is fetched: nothing came, so nothing "differs".
        {ArchiveServer::Mode::Body, archive, QString(), QString(),
         MediaTexts::OpenH264Missing().toStdString()},
        {ArchiveServer::Mode::Body, archive, Sha256(archive), QString(),
         MediaTexts::OpenH264Missing().toStdString()},
        {ArchiveServer::Mode::AnnounceHuge, archive, Sha256(archive), Sha256(library),
         MediaTexts::OpenH264ArchiveTooLarge().toStdString()},
        {ArchiveServer::Mode::BodyWithoutLength, exact + "z", Sha256(exact), Sha256(library),
         MediaTexts::OpenH264ArchiveTooLarge().toStdString()},
        // Exactly the limit is read; this one then fails as not bzip2.
        {ArchiveServer::Mode::BodyWithoutLength, exact, Sha256(exact), Sha256(library),
         MediaTexts::Bzip2Unreadable(BZ_DATA_ERROR_MAGIC).toStdString()},
    };
    for (const auto& c : cases) {
        // A new server for each case, so LastRequest starts out empty.
        ArchiveServer server(c.Mode, c.Body);
        EXPECT_EQ(DownloadFailure({server.Url(), c.ArchiveDigest, c.LibraryDigest}, folder_), c.Failure);
        EXPECT_FALSE(QFileInfo::exists(folder_ + "/libopenh264.so.8")) << c.Failure;
        // The two cases without a library digest are the ones that must not contact the server;
        // all the others must.
        EXPECT_EQ(server.LastRequest().isEmpty(), c.LibraryDigest.isEmpty()) << c.Failure;
    }
    ArchiveServer missing(ArchiveServer::Mode::Status404, {});
    EXPECT_NE(DownloadFailure({missing.Url(), Sha256(archive), Sha256(library)}, folder_), "no failure");
    ArchiveServer silent(ArchiveServer::Mode::Silent, {});
    // 300 ms replaces the normal limit so that the wait for the silent server stays short.
    EXPECT_EQ(DownloadFailure({silent.Url(), Sha256(archive), Sha256(library)}, folder_,
                              std::chrono::milliseconds(300)),
              MediaTexts::DownloadTimeout().toStdString());
}

TEST_F(OpenH264LibraryTest, MissingLibraryTextsBeforeAndAfterAFailedDownload)
{
    OpenH264Library::SetCandidatesForTest({"libopenh264-absent.so"}, folder_);
    try {
        OpenH264Library::EnsureLoaded();
        ADD_FAILURE();
    } catch (const Tarnivex::Core::NotSupportedError& e) {
        EXPECT_EQ(e.what(), MediaTexts::OpenH264Missing().toStdString());
    }
    // Without the published digests nothing is fetched, and the library is still only missing.
    ArchiveServer unused(ArchiveServer::Mode::Body, "archive");
    OpenH264Download::SetSource({unused.Url(), QString(), QString()});
    OpenH264Download::EnsureAvailable();
    EXPECT_TRUE(unused.LastRequest().isEmpty());
    // An attempt that was never made is not a failure, so the message below stays the plain one.
    EXPECT_TRUE(OpenH264Download::LastFailure().isNull());
    try {
        OpenH264Library::EnsureLoaded();
        ADD_FAILURE();
    } catch (const Tarnivex::Core::NotSupportedError& e) {
        EXPECT_EQ(e.what(), MediaTexts::OpenH264Missing().toStdString());
    }
    ArchiveServer missing(ArchiveServer::Mode::Status404, {});
    // The digests only have to be present here: the 404 ends the download before there is anything
    // to compare. EnsureAvailable keeps the failure instead of throwing, and EnsureLoaded then
    // puts it in its message.
    OpenH264Download::SetSource({missing.Url(), QString(64, 'a'), QString(64, 'b')});
    OpenH264Download::EnsureAvailable();
    const QString failure = OpenH264Download::LastFailure();
    ASSERT_FALSE(failure.isNull());
    try {
        OpenH264Library::EnsureLoaded();
        ADD_FAILURE();
    } catch (const Tarnivex::Core::NotSupportedError& e) {
        EXPECT_EQ(e.what(), MediaTexts::OpenH264NotDownloaded(failure).toStdString());
    }
}

TEST(Bzip2Unpacking, GrowsTheBufferUpToTheLargest)
{
    // 5 MiB of one repeated byte packs into a tiny archive, so the archive's size says little
    // about the room needed. With a ceiling of 3 MiB the same archive must fail as too large for
    // the buffer.
    const QByteArray big(5 * 1024 * 1024, 'k');
    const QByteArray archive = Compress(big);
    EXPECT_EQ(Bzip2::Decompress(archive, OpenH264Download::LargestLibrary), big);
    try {
        Bzip2::Decompress(archive, 3 * 1024 * 1024);
        ADD_FAILURE();
    } catch (const OpenH264DownloadError& e) {
        EXPECT_EQ(e.what(), MediaTexts::Bzip2Unreadable(BZ_OUTBUFF_FULL).toStdString());
    }
}
