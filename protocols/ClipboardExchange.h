#pragma once

// Keeps the console from sending back what it has just received or sent: the last text, image digest
// or file list exchanged (at most one of them at a time). Safe to call from any thread.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace Tarnivex::Contracts::Screen {

class ClipboardExchange {
public:
    // The "clipboard" message for the text, or none when it is the last text exchanged or cannot be sent.
    std::optional<QString> Prepare(const QString& text) const;
    void Remember(const std::optional<QString>& text);
    // The chunk messages of the image, or none for no image, the last image exchanged, or one that may
    // not be sent.
    std::optional<std::vector<QString>> PrepareImage(const std::optional<QByteArray>& png) const;
    void RememberImage(const std::optional<QByteArray>& png);
    // Whether the list is worth sending: not empty and not the last list exchanged (order counts).
    bool PrepareFiles(const QStringList& paths) const;
    void RememberFiles(const QStringList& paths);

private:
    mutable std::mutex mutex_;
    std::optional<QString> lastText_;
    std::optional<QString> lastImageHash_;
    std::optional<QString> lastFiles_;
};

} // namespace Tarnivex::Contracts::Screen
