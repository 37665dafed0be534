#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <stdexcept>

namespace Tarnivex::Media::Video {

// Where the codec vendor's build comes from and what it must hash to (SHA-256, lower-case hexadecimal).
struct OpenH264Source {
    QString Url;
    QString ArchiveSha256;
    QString LibrarySha256;
};

// An expected download failure: the server, the network, a digest, the archive or the disk.
class OpenH264DownloadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// libbz2's one-shot decompression, loaded at run time.
class Bzip2 {
public:
    Bzip2() = delete;
    // The unpacked bytes, at most `largest`. Throws OpenH264DownloadError ("Bzip2Unreadable", or
    // "Bzip2Missing" when no libbz2 loads).
    static QByteArray Decompress(const QByteArray& source, std::size_t largest);
};

// Fetches the vendor's OpenH264 build once when no library loads, verifies both digests and stores it in
// the private cache folder. Nothing is loaded from here: the library loader verifies the stored file again.
class OpenH264Download {
public:
    OpenH264Download() = delete;

    static constexpr std::size_t LargestArchive = 8'388'608;
    static constexpr std::size_t ReadChunk = 81'920;
    static constexpr std::size_t LargestLibrary = 33'554'432;
    static constexpr std::chrono::milliseconds TimeLimit{60'000};

    static OpenH264Source ShippedSource();
    // The source in use (the shipped one unless replaced).
    static OpenH264Source Source();
    static void SetSource(const OpenH264Source& source);

    // Loads the library, downloading it first when no copy binds. Blocks the calling thread (never the
    // UI thread) up to the time limit; expected download failures are kept in LastFailure, not thrown.
    static void EnsureAvailable();
    // Null at start and after a successful download.
    static QString LastFailure();

    // Fetches, verifies and stores the library in `folder`; returns its path. Runs a local event loop on
    // the calling thread. Throws OpenH264DownloadError.
    static QString Download(const OpenH264Source& source, const QString& folder,
                            std::chrono::milliseconds limit = TimeLimit);
};

} // namespace Tarnivex::Media::Video
