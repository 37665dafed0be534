/*
 * Turns an error into a time-stamped UTF-8 entry and appends it to a log file. Both Write
 * overloads describe the error, build the entry and hand it to Append, which holds the path's lock
 * while it rotates, opens and writes. System errors raised during those steps are caught in Append
 * and become a trace line. The locks are shared within this process only, not with other
 * processes.
 */
#include "app/shell/ErrorLog.h"

#include "app/shell/UniqueFd.h"
#include "core/Trace.h"
#include "localization/LocalData.h"
#include "localization/PrivateFolders.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>

namespace Tarnivex::App {
namespace {

// Every ErrorLog on one path shares one lock, so that rotation and append of one entry stay together
// even when start-up and an options page each hold their own ErrorLog on "errors.log".
std::mutex& LockFor(const QString& path)
{
    // This lock covers only the lookup, not the writing. Map entries are never removed and each
    // mutex lives on the heap, so the returned reference stays valid when the hash grows.
    static std::mutex registryLock;
    static QHash<QString, std::shared_ptr<std::mutex>> locks;
    const std::lock_guard guard(registryLock);
    auto& lock = locks[QFileInfo(path).absoluteFilePath()];
    if (!lock)
        lock = std::make_shared<std::mutex>();
    return *lock;
}

QString Stamp(const QDateTime& now)
{
    const int offset = now.offsetFromUtc() / 60;
    // The sign is taken before the absolute value so that division and remainder work on a
    // positive number: an offset of -210 minutes gives "-03:30".
    const QChar sign = offset < 0 ? u'-' : u'+';
    const int minutes = std::abs(offset);
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + sign +
           QStringLiteral("%1:%2")
               .arg(minutes / 60, 2, 10, QChar(u'0'))
               .arg(minutes % 60, 2, 10, QChar(u'0'));
}

// Reads errno, so it must directly follow the call that failed.
[[noreturn]] void Fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so each pass resumes at done.
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail("écriture du journal");
        }
        done += n;
    }
}

} // namespace

ErrorLog::ErrorLog(QString path) : path_(std::move(path)) {}

QString ErrorLog::DefaultPath(const Localization::Environment& environment)
{
    return Localization::LocalDataFolder(environment) + QStringLiteral("/logs/errors.log");
}

QString ErrorLog::Describe(std::exception_ptr error)
{
    return Core::DescribeError(error);
}

QString ErrorLog::Describe(const std::exception& error)
{
    return Core::DescribeError(error);
}

void ErrorLog::Write(const QString& category, std::exception_ptr error) const
{
    Append(Entry(category, Describe(error)));
}

void ErrorLog::Write(const QString& category, const std::exception& error) const
{
    Append(Entry(category, Describe(error)));
}

QString ErrorLog::Entry(const QString& category, const QString& text)
{
    return Stamp(QDateTime::currentDateTime()) + QStringLiteral(" [") + category + QStringLiteral("] ") +
           text + QStringLiteral("\n\n");
}

void ErrorLog::Append(const QString& entry) const
{
    const QByteArray bytes = entry.toUtf8();
    const QByteArray file = QFile::encodeName(path_);
    const std::lock_guard guard(LockFor(path_));
    try {
        Localization::CreatePrivateFolders(QFileInfo(path_).absolutePath());
        struct stat info {};
        // The size is checked before the entry is added and must exceed the threshold: a file of
        // 1,048,576 bytes still grows, while one of 1,048,577 is renamed first and replaces the
        // older ".1".
        if (::stat(file.constData(), &info) == 0 && info.st_size > RotationThreshold) {
            const QByteArray older = file + ".1";
            if (::rename(file.constData(), older.constData()) != 0)
                Fail("rotation du journal");
        }
        const UniqueFd fd(::open(file.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
        if (fd.get() < 0)
            Fail("ouverture du journal");
        // The size is read again from the open descriptor, because after a rotation the earlier
        // one belongs to the renamed file. Size 0 means a new or empty file, which gets the UTF-8
        // byte-order mark before its first entry.
        if (::fstat(fd.get(), &info) != 0)
            Fail("ouverture du journal");
        WriteAll(fd.get(), info.st_size == 0 ? QByteArray("\xEF\xBB\xBF") + bytes : bytes);
    } catch (const std::system_error& e) {
        Core::Trace(QStringLiteral("Journal des erreurs inaccessible : ") + QString::fromUtf8(e.what()));
    }
}

} // namespace Tarnivex::App
