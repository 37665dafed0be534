/*
 * Rebuilds a new package from an old one and a patch, piece by piece. ApplyBinaryPatch maps both
 * inputs into memory, checks the header and opens three bzip2 streams over the rest of the patch.
 * Each control triple then says how many bytes to form from differences plus old data, how many to
 * copy from the extra stream, and how far to move in the old file. Output is written strictly
 * forward, and errors come back as a PatchResult.
 */
#include "BinaryPatch.h"

#include <QFile>
#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace Tarnivex::App::Updates {
namespace {

// Eight bytes of format mark, then three 8-byte sizes: control stream, difference stream and new
// file.
constexpr qint64 kHeaderSize = 32;
constexpr qint64 kChunk = 64 * 1024;

// bsdiff stores 64-bit integers as sign and magnitude, little-endian.
qint64 ReadOffset(const uchar* p)
{
    // Read from the highest byte down, with its top bit masked off as the sign. A first byte of 5,
    // zeros and a last byte of 0x80 give -5.
    quint64 magnitude = 0;
    for (int i = 7; i >= 0; --i)
        magnitude = (magnitude << 8) | (i == 7 ? (p[i] & 0x7F) : p[i]);
    if (magnitude > quint64(std::numeric_limits<qint64>::max()))
        return -1;
    const auto value = qint64(magnitude);
    return (p[7] & 0x80) ? -value : value;
}

// One bzip2 stream over a slice of the mapped patch, read forward in pieces.
class BzStream {
public:
    BzStream(const uchar* data, qint64 size)
    {
        // bzlib declares its input pointer as non-const but only reads through it. The stream
        // borrows the bytes, so the mapping must outlive it.
        stream_.next_in = reinterpret_cast<char*>(const_cast<uchar*>(data));
        stream_.avail_in = unsigned(size);
        ok_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    }
    ~BzStream()
    {
        if (ok_)
            BZ2_bzDecompressEnd(&stream_);
    }
    // The bzip2 state belongs to one object; a copy would release it a second time.
    BzStream(const BzStream&) = delete;
    BzStream& operator=(const BzStream&) = delete;

    // Fills exactly `size` bytes, or returns false when the stream ends early or is damaged.
    bool Read(uchar* out, qint64 size)
    {
        while (size > 0) {
            if (!ok_ || ended_)
                return false;
            // bzlib counts output in 32 bits, so a large request is split into pieces of at most 1
            // GiB.
            const auto piece = unsigned(std::min<qint64>(size, 1 << 30));
            stream_.next_out = reinterpret_cast<char*>(out);
            stream_.avail_out = piece;
            const int rc = BZ2_bzDecompress(&stream_);
            const qint64 produced = piece - stream_.avail_out;
            out += produced;
            size -= produced;
            // The end of the stream may arrive together with the last bytes asked for. That still
            // succeeds; the next pass fails only if bytes are missing.
            if (rc == BZ_STREAM_END)
                ended_ = true;
            else if (rc != BZ_OK)
                return false;
            else if (produced == 0 && stream_.avail_in == 0)
                return false;
        }
        return true;
    }

private:
    bz_stream stream_{};
    bool ok_ = false;
    bool ended_ = false;
};

PatchResult Fail(const QString& text)
{
    return {false, text};
}

} // namespace

// A failure after the output was created leaves a partial file at newPath. The same path is then
// refused, so a caller has to remove that file before trying again.
PatchResult ApplyBinaryPatch(const QString& oldPath, const QString& patchPath, const QString& newPath)
{
    QFile patchFile(patchPath);
    if (!patchFile.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Correctif illisible : ") + patchFile.errorString());
    const qint64 patchSize = patchFile.size();
    if (patchSize < kHeaderSize)
        return Fail(QStringLiteral("Correctif tronqué."));
    const uchar* patch = patchFile.map(0, patchSize);
    if (!patch)
        return Fail(QStringLiteral("Correctif illisible : ") + patchFile.errorString());
    if (std::memcmp(patch, "BSDIFF40", 8) != 0)
        return Fail(QStringLiteral("Correctif d'un format inconnu."));

    const qint64 controlSize = ReadOffset(patch + 8);
    const qint64 diffSize = ReadOffset(patch + 16);
    const qint64 newSize = ReadOffset(patch + 24);
    // The sizes are subtracted rather than added, because a sum of two large values could
    // overflow. With a patch of 132 bytes and a control size of 60, the difference stream may take
    // at most 40; what remains is the extra stream.
    if (controlSize < 0 || diffSize < 0 || newSize < 0 || controlSize > patchSize - kHeaderSize ||
        diffSize > patchSize - kHeaderSize - controlSize)
        return Fail(QStringLiteral("Correctif endommagé (en-tête)."));

    QFile oldFile(oldPath);
    if (!oldFile.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("Paquet installé illisible : ") + oldFile.errorString());
    const qint64 oldSize = oldFile.size();
    // An empty file cannot be mapped. The null pointer is never read, because no position is below
    // an oldSize of 0.
    const uchar* old = oldSize > 0 ? oldFile.map(0, oldSize) : nullptr;
    if (oldSize > 0 && !old)
        return Fail(QStringLiteral("Paquet installé illisible : ") + oldFile.errorString());

    // A new file, never one that stands already nor the target of a link.
    const int fd = ::open(QFile::encodeName(newPath).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return Fail(QStringLiteral("Écriture impossible : ") + QString::fromLocal8Bit(std::strerror(errno)));
    QFile out;
    // From here on QFile closes the descriptor; if this open fails, it must still be closed by
    // hand.
    if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(QStringLiteral("Écriture impossible : ") + out.errorString());
    }

    const uchar* body = patch + kHeaderSize;
    BzStream control(body, controlSize);
    BzStream diff(body + controlSize, diffSize);
    BzStream extra(body + controlSize + diffSize, patchSize - kHeaderSize - controlSize - diffSize);

    std::vector<uchar> buffer(kChunk);
    qint64 oldPos = 0;
    qint64 newPos = 0;
    // A triple with two zero lengths adds no output but uses up 24 control bytes, so the loop ends
    // at the latest when that stream runs out.
    while (newPos < newSize) {
        uchar triple[24];
        if (!control.Read(triple, sizeof triple))
            return Fail(QStringLiteral("Correctif endommagé (contrôle)."));
        const qint64 diffLength = ReadOffset(triple);
        const qint64 extraLength = ReadOffset(triple + 8);
        const qint64 seek = ReadOffset(triple + 16);
        // Both lengths must fit in what is still to be written. With newSize 100, newPos 40 and a
        // difference length of 50, at most 10 extra bytes are accepted.
        if (diffLength < 0 || extraLength < 0 || diffLength > newSize - newPos ||
            extraLength > newSize - newPos - diffLength)
            return Fail(QStringLiteral("Correctif endommagé (longueurs)."));

        for (qint64 done = 0; done < diffLength;) {
            const qint64 piece = std::min(kChunk, diffLength - done);
            if (!diff.Read(buffer.data(), piece))
                return Fail(QStringLiteral("Correctif endommagé (différences)."));
            for (qint64 i = 0; i < piece; ++i) {
                const qint64 at = oldPos + done + i;
                // The sum wraps at 256: difference 255 plus old byte 3 gives 2. Outside the old
                // file the difference byte stands unchanged.
                if (at >= 0 && at < oldSize)
                    buffer[size_t(i)] = uchar(buffer[size_t(i)] + old[at]);
            }
            if (out.write(reinterpret_cast<const char*>(buffer.data()), piece) != piece)
                return Fail(QStringLiteral("Écriture impossible : ") + out.errorString());
            done += piece;
        }
        newPos += diffLength;
        oldPos += diffLength;

        for (qint64 done = 0; done < extraLength;) {
            const qint64 piece = std::min(kChunk, extraLength - done);
            if (!extra.Read(buffer.data(), piece))
                return Fail(QStringLiteral("Correctif endommagé (ajouts)."));
            if (out.write(reinterpret_cast<const char*>(buffer.data()), piece) != piece)
                return Fail(QStringLiteral("Écriture impossible : ") + out.errorString());
            done += piece;
        }
        // Extra bytes do not move the position in the old file, and the seek counts from the end
        // of the difference block: 100 plus a length of 50 and a seek of -20 gives 130.
        newPos += extraLength;
        // A seek that leaves the old file is harmless (those bytes add nothing), but it must not overflow.
        if ((seek > 0 && oldPos > std::numeric_limits<qint64>::max() - seek) ||
            (seek < 0 && oldPos < std::numeric_limits<qint64>::min() - seek))
            return Fail(QStringLiteral("Correctif endommagé (déplacement)."));
        oldPos += seek;
    }
    // QFile buffers writes, so a full disk may show up only here; success is reported after this.
    if (!out.flush())
        return Fail(QStringLiteral("Écriture impossible : ") + out.errorString());
    return {true, {}};
}

} // namespace Tarnivex::App::Updates
