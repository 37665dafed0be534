// Every test of this program fails when Qt itself writes a warning (or worse) while it runs: a warning of
// the network stack is a fault of ours, such as a reply read after it was closed. The console's own trace
// lines carry their source file (the library is built with the message context); Qt's carry none.
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <mutex>

namespace {

class QtWarningsFail : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        {
            std::lock_guard guard(lock);
            warnings.clear();
        }
        previous = qInstallMessageHandler(&Handle);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        qInstallMessageHandler(previous);
        QStringList seen;
        {
            std::lock_guard guard(lock);
            seen.swap(warnings);
        }
        // Reported after the test's end: the failure goes to the test that was running.
        if (!seen.isEmpty())
            ADD_FAILURE() << "Qt warned while the test ran:\n" << seen.join(u'\n').toStdString();
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        const bool fromQt = context.file == nullptr;
        if (fromQt && (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) &&
            !Known(message)) {
            std::lock_guard guard(lock);
            warnings.append(message);
        }
        if (previous)
            previous(type, context, message);
    }

    // Qt 6.4's non-HTTP reply now and then reports one error twice in the hub session tests (seen twice in
    // some twenty runs) and says so; nothing of ours is read after it. Until its source is found, it is the
    // one warning let through.
    static bool Known(const QString& message)
    {
        return message.startsWith(
            u"QNetworkReplyImplPrivate::error: Internal problem, this method must only be called once.");
    }

    static inline std::mutex lock;
    static inline QStringList warnings;
    static inline QtMessageHandler previous = nullptr;
};

const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new QtWarningsFail);
    return true;
}();

} // namespace
