#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QThread;

namespace Tarnivex::App {

// One console per user: an exclusive lock on a per-user lock file, and a user-only local socket on
// which a second start asks the first one to come to the front.
class SingleInstance {
public:
    static constexpr char ActivationMessage[] = "activate"; // the 8 bytes, no terminator on the wire
    static constexpr qsizetype ActivationLength = 8;

    struct Settings {
        QString lockFile;                             // the file that is locked
        QString socketPath;                           // the activation endpoint
        std::chrono::milliseconds connectLimit{2000}; // second start: connecting
        std::chrono::milliseconds readLimit{2000};    // listener: one client's message
        std::chrono::milliseconds stopWait{1000};     // listener: end on dispose

        // The per-user locations for a single-instance name and a pipe name.
        static Settings For(const QString& name, const QString& pipeName);
    };

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Letters, digits, "-", "." and "_" stay; every other character becomes "_".
    static QString Sanitize(const QString& text);
    // "Tarnivex.App." and the sanitised login name of the effective user.
    static QString DefaultPipeName();
    // The lock file: in XDG_RUNTIME_DIR when it names a folder, else in the temporary folder with the
    // user's name in it.
    static QString LockFilePath(const QString& name, const QString& runtimeDir, const QString& tempDir,
                                const QString& user);

    // The instance, or none when another live process holds the lock (it has then been signalled).
    // A lock file that cannot be opened or locked for any other reason gives an instance without the
    // lock: the console runs, only without the guarantee.
    static std::unique_ptr<SingleInstance> TryAcquire(const QString& name, const QString& pipeName);
    static std::unique_ptr<SingleInstance> TryAcquire(const Settings& settings);

    // Writes the activation message to the endpoint; every failure is swallowed.
    static void SignalExistingInstance(const Settings& settings);

    bool OwnsLock() const { return lockFd_ >= 0; }

    // Starts the listener once; the action runs on the listener's thread for each valid message.
    void StartListening(std::function<void()> onActivate);
    // Stops the listener and releases the lock; only the first call does anything.
    void Dispose();

private:
    SingleInstance(Settings settings, int lockFd);

    Settings settings_;
    int lockFd_;
    std::unique_ptr<QThread> listener_;
    std::atomic<bool> disposed_{false};
};

} // namespace Tarnivex::App
