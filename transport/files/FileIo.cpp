/*
 * Wraps the POSIX calls for writing received files, with failures mostly thrown as FileIoError,
 * and computes SHA-256 hashes through OpenSSL. Append gathers data in a buffer, and WriteOut puts
 * it into the file at position_, which counts only bytes already written. FlushToDisk and Release
 * write the buffer out first, but Close and the destructor do not, so bytes still buffered are
 * lost unless one of those two ran before. After Release or Close the descriptor is -1 and further
 * writing throws.
 */
#include "FileIo.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <typeinfo>
#include <unistd.h>

namespace Tarnivex::Transport::Files {

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Sha256::Sha256() : context_(EVP_MD_CTX_new())
{
    if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
        // The destructor does not run when a constructor throws, so the context is freed here;
        // freeing a null one does nothing.
        EVP_MD_CTX_free(context_);
        throw std::bad_alloc();
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(context_);
}

void Sha256::Update(const char* data, qsizetype length)
{
    if (length > 0) {
        EVP_DigestUpdate(context_, data, static_cast<std::size_t>(length));
    }
}

QString Sha256::FinalHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_, digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), length).toHex());
}

PartFile::PartFile(QString path, int fd, qint64 position)
    : path_(std::move(path)), fd_(fd), position_(position)
{
    buffer_.reserve(BufferSize);
}

PartFile::~PartFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::unique_ptr<PartFile> PartFile::CreateNew(const QString& path)
{
    // O_EXCL makes the existence check and the creation one step, so two writers cannot both
    // create the same name.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw FileIoError(SystemErrorText(errno));
    }
    return std::unique_ptr<PartFile>(new PartFile(path, fd, 0));
}

std::unique_ptr<PartFile> PartFile::OpenExisting(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        throw FileIoError(SystemErrorText(errno));
    }
    struct stat info {};
    // LOCK_NB fails at once when another holder has the lock, instead of waiting for it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Saved before close, which may change errno. A file that is not a regular one sets no
        // error itself, so EINVAL is reported when errno is 0.
        const int error = errno;
        ::close(fd);
        throw FileIoError(SystemErrorText(error == 0 ? EINVAL : error));
    }
    return std::unique_ptr<PartFile>(new PartFile(path, fd, info.st_size));
}

qint64 PartFile::Length() const
{
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
        throw FileIoError(SystemErrorText(fd_ < 0 ? EBADF : errno));
    }
    // Buffered bytes count as well: 100 written and 20 waiting give 120, though the file on disk
    // still holds 100.
    return std::max<qint64>(info.st_size, position_ + buffer_.size());
}

void PartFile::WriteOut()
{
    const char* data = buffer_.constData();
    qsizetype left = buffer_.size();
    while (left > 0) {
        // Writing at an explicit offset leaves the descriptor's own offset alone, which a
        // duplicate shares, so a reader there does not disturb the writer. A short write just
        // moves on and loops for the rest.
        const ssize_t written = ::pwrite(fd_, data, static_cast<std::size_t>(left), position_);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            buffer_.clear();
            throw FileIoError(SystemErrorText(error));
        }
        data += written;
        left -= written;
        position_ += written;
    }
    buffer_.clear();
}

void PartFile::Append(const char* data, qsizetype length)
{
    if (fd_ < 0) {
        throw FileIoError(SystemErrorText(EBADF));
    }
    // Older bytes go out first to keep the order. With 60,000 buffered and 10,000 arriving, the
    // sum passes 65,536, so the 60,000 are written and the 10,000 buffered.
    if (buffer_.size() + length > BufferSize) {
        WriteOut();
    }
    if (length >= BufferSize) {
        buffer_ = QByteArray(data, length);
        WriteOut();
        return;
    }
    buffer_.append(data, length);
}

void PartFile::FlushToDisk()
{
    if (fd_ < 0) {
        throw FileIoError(SystemErrorText(EBADF));
    }
    WriteOut();
    if (::fsync(fd_) != 0) {
        throw FileIoError(SystemErrorText(errno));
    }
}

int PartFile::Release()
{
    if (fd_ < 0) {
        throw FileIoError(SystemErrorText(EBADF));
    }
    // If this throws, the object still owns the descriptor and will close it.
    WriteOut();
    ::flock(fd_, LOCK_UN);
    const int fd = fd_;
    // From here the caller owns the descriptor, and the destructor must not close it.
    fd_ = -1;
    return fd;
}

void PartFile::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool PartFile::IsAt(const QString& path) const
{
    struct stat open {};
    struct stat named {};
    // Device and inode number together identify a file, whatever its name.
    return fd_ >= 0 && ::fstat(fd_, &open) == 0 &&
           ::lstat(QFile::encodeName(path).constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

int PartFile::Duplicate() const
{
    const int copy = fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        throw FileIoError(SystemErrorText(fd_ < 0 ? EBADF : errno));
    }
    return copy;
}

void RemoveFile(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) {
        throw FileIoError(SystemErrorText(errno));
    }
}

qint64 FreeSpace(const QString& folder)
{
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(folder).constData(), &info) != 0) {
        return -1;
    }
    // The product is capped at the largest qint64, so a huge file system cannot come out negative
    // and look like the -1 for unknown.
    const unsigned long long bytes = static_cast<unsigned long long>(info.f_bavail) * info.f_frsize;
    return bytes > static_cast<unsigned long long>(std::numeric_limits<qint64>::max())
               ? std::numeric_limits<qint64>::max()
               : static_cast<qint64>(bytes);
}

} // namespace Tarnivex::Transport::Files
