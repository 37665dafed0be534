/*
 * Exercises the error log through real files in temporary folders: its path, entry format,
 * rotation, concurrent writers and a folder it cannot write to. The tests read the raw bytes back,
 * because the byte-order mark belongs at the start of a new file and nowhere else. The permission
 * test runs twice, first as a parent that prepares the folder, then as an unprivileged child that
 * does the writing.
 */
#include "app/shell/ErrorLog.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using Tarnivex::App::ErrorLog;
using namespace Kestova::Testing::App;

namespace {

// An unreadable file gives an empty array, the same as an empty file; callers notice it through
// their checks on the content.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed assertion here returns from this helper only, and the calling test goes on.
void Fill(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(QByteArray(size, 'x')), size);
}

} // namespace

TEST(ErrorLog, DefaultPathIsUnderTheLocalDataFolder)
{
    // Both a data folder and a home are given, and the expected path shows that the data folder
    // wins.
    const Tarnivex::Localization::FixedEnvironment environment({{"XDG_DATA_HOME", "/data"}}, "/home/tech1");
    EXPECT_EQ(ErrorLog::DefaultPath(environment), "/data/Tarnivex/logs/errors.log");
}

TEST(ErrorLog, FirstWriteCreatesTheFoldersAndAFileWithByteOrderMark)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/Tarnivex/logs/errors.log";
    const ErrorLog log(path);
    log.Write("interface", std::make_exception_ptr(std::runtime_error("boom")));
    // A null exception pointer is accepted and written with the fixed text for an unknown error.
    log.Write("tâche", nullptr);

    const QByteArray bytes = ReadAll(path);
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // The mark takes three bytes in UTF-8; they are dropped so that the pattern can anchor at the
    // first entry.
    const QString text = QString::fromUtf8(bytes.mid(3));
    // Anchored at both ends, so the file must hold exactly these two entries in the order written,
    // each closed by an empty line.
    const QRegularExpression entry(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d \[interface\] std::runtime_error: boom\n\n)"
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d\d:\d\d \[tâche\] \(erreur inconnue\)\n\n$)");
    EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();
    // The second write appends to an existing file and must not add another mark.
    EXPECT_EQ(bytes.count("\xEF\xBB\xBF"), 1);
}

TEST(ErrorLog, NestedErrorsAreWrittenAfterTheOuterOne)
{
    std::exception_ptr error;
    try {
        try {
            throw std::logic_error("inner");
        } catch (...) {
            // Called inside the handler, where the inner error is current and so gets attached to
            // the outer one.
            std::throw_with_nested(std::runtime_error("outer"));
        }
    } catch (...) {
        error = std::current_exception();
    }
    const QString text = ErrorLog::Describe(error);
    EXPECT_TRUE(text.contains("outer")) << text.toStdString();
    EXPECT_TRUE(text.contains("std::logic_error: inner")) << text.toStdString();
    EXPECT_LT(text.indexOf("outer"), text.indexOf("inner"));
    // A thrown value that is no `std::exception` has no message to show and gets the same text as
    // a null pointer.
    EXPECT_EQ(ErrorLog::Describe(std::make_exception_ptr(42)), "(erreur inconnue)");
}

TEST(ErrorLog, RotatesOnlyAboveOneMebibyte)
{
    struct Case {
        qint64 size;
        bool rotated;
    };
    // The two sizes sit on either side of the limit: a file of exactly the threshold is kept, one
    // byte more rotates it.
    for (const Case c :
         {Case{ErrorLog::RotationThreshold, false}, Case{ErrorLog::RotationThreshold + 1, true}}) {
        QTemporaryDir dir;
        const QString path = dir.path() + "/errors.log";
        Fill(path + ".1", 10); // an older generation that a rotation replaces
        Fill(path, c.size);
        ErrorLog(path).Write("fatale", nullptr);

        if (c.rotated) {
            // The old file moved whole, so ".1" has its size and no longer the 10 bytes of the
            // earlier generation.
            EXPECT_EQ(QFileInfo(path + ".1").size(), c.size);
            const QByteArray fresh = ReadAll(path);
            EXPECT_TRUE(fresh.startsWith("\xEF\xBB\xBF"));
            EXPECT_TRUE(fresh.contains("[fatale] (erreur inconnue)"));
        } else {
            EXPECT_EQ(QFileInfo(path + ".1").size(), 10);
            EXPECT_GT(QFileInfo(path).size(), c.size);
            // `Fill` wrote only 'x' bytes, so a mark at the start would mean that the file had
            // been replaced.
            EXPECT_FALSE(ReadAll(path).startsWith("\xEF\xBB\xBF"));
        }
    }
}

TEST(ErrorLog, ConcurrentWritersKeepEntriesWhole)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/errors.log";
    std::vector<std::unique_ptr<QThread>> writers;
    // Four threads write 50 entries each, hence the 200 expected below. Each uses its own letter,
    // which makes a mixture of two entries visible.
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back(QThread::create([path, w] {
            const ErrorLog log(path); // each thread its own object on the same file
            for (int i = 0; i < 50; ++i)
                log.Write("tâche",
                          std::make_exception_ptr(std::runtime_error(std::string(2000, char('a' + w)))));
        }));
        writers.back()->start();
    }
    for (auto& w : writers)
        w->wait();
    const QStringList entries = QString::fromUtf8(ReadAll(path).mid(3)).split("\n\n", Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 200);
    for (const QString& e : entries) {
        // Takes what follows the last ": ", which is the message alone, as the messages contain no
        // colon. 2000 copies of its first letter mean that it was neither cut nor interleaved.
        const QString message = e.section(": ", -1);
        EXPECT_EQ(message.size(), 2000);
        EXPECT_EQ(message.count(message.front()), 2000);
    }
}

TEST(ErrorLog, UnwritableFolderCostsATraceLineOnly)
{
    // Root ignores permission bits, so the write is tried in a child without privileges; this
    // branch is the parent's.
    if (!IsUnprivilegedChild()) {
        QTemporaryDir dir;
        const QString folder = OpenFolder(dir) + "/logs";
        QDir().mkpath(folder);
        // Readable and searchable but without write permission, so the log file cannot be created
        // there.
        QFile::setPermissions(folder,
                              QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        const ChildResult child = RunUnprivileged("ErrorLog.UnwritableFolderCostsATraceLineOnly",
                                                  {"KESTOVA_TEST_LOG=" + folder + "/errors.log"});
        EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
        EXPECT_FALSE(QFile::exists(folder + "/errors.log"));
        return;
    }
    // The capture stands before the write so that it can collect the trace line; the write itself
    // must not throw.
    const TraceCapture capture;
    ErrorLog(qEnvironmentVariable("KESTOVA_TEST_LOG")).Write("interface", nullptr);
    const QStringList lines = TraceCapture::Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Journal des erreurs inaccessible : ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("Permission denied")) << lines[0].toStdString();
}
