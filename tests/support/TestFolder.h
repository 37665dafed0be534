#pragma once
// A folder of a test's own, removed with the object however the test ends (a failed assertion or an
// exception included). The folders of test programs that died before removing theirs (an abort, a crash, a
// time-out's kill) are removed when the next test program makes its first folder.
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <mutex>
#include <signal.h>
#include <unistd.h>

namespace Kestova::Testing {

class TestFolder {
public:
    TestFolder() : dir_(Prepared() + QStringLiteral("/%1-XXXXXX").arg(::getpid())) {}

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }

    // Where every test program's folders are: one sub-folder per folder, named after the program's process.
    static QString Root() { return QDir::temp().filePath(QStringLiteral("kestova-tests")); }

    // Removes the folders of processes that no longer run; those of running programs stay.
    static void RemoveLeftovers()
    {
        QDir root(Root());
        for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            bool number = false;
            const pid_t owner = static_cast<pid_t>(name.section(u'-', 0, 0).toLongLong(&number));
            if (!number || owner <= 0 || owner == ::getpid()) {
                continue;
            }
            if (::kill(owner, 0) != 0 && errno == ESRCH) {
                QDir(root.filePath(name)).removeRecursively();
            }
        }
    }

private:
    static QString Prepared()
    {
        static std::once_flag once;
        std::call_once(once, [] {
            QDir().mkpath(Root());
            RemoveLeftovers();
        });
        return Root();
    }

    QTemporaryDir dir_;
};

} // namespace Kestova::Testing
