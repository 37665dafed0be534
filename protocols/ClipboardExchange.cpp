/*
 * Holds back clipboard content equal to what was last recorded. The Prepare methods only compare
 * and leave the record alone, so a caller must call the matching Remember method for an exchange
 * to count. Each Remember method clears the other two kinds, and one mutex guards all three
 * fields.
 */
#include "protocols/ClipboardExchange.h"

#include "protocols/ClipboardProtocol.h"

namespace Tarnivex::Contracts::Screen {

std::optional<QString> ClipboardExchange::Prepare(const QString& text) const
{
    {
        const std::lock_guard lock(mutex_);
        if (lastText_ && *lastText_ == text) {
            return std::nullopt;
        }
    }
    // The lock is already released, so building a long message does not hold up other threads.
    QString message;
    if (!ClipboardProtocol::TryFormat(text, message)) {
        return std::nullopt;
    }
    return message;
}

void ClipboardExchange::Remember(const std::optional<QString>& text)
{
    const std::lock_guard lock(mutex_);
    // Passing no text leaves all three records empty, so that nothing is held back next time.
    lastText_ = text;
    lastImageHash_.reset();
    lastFiles_.reset();
}

std::optional<std::vector<QString>>
ClipboardExchange::PrepareImage(const std::optional<QByteArray>& png) const
{
    if (!png) {
        return std::nullopt;
    }
    // Hashing needs no shared state and is done before locking. Only the digest is kept for
    // comparison, not the image itself.
    const QString hash = ClipboardImageProtocol::Hash(*png);
    const std::lock_guard lock(mutex_);
    if (lastImageHash_ && *lastImageHash_ == hash) {
        return std::nullopt;
    }
    return ClipboardImageProtocol::Format(*png);
}

void ClipboardExchange::RememberImage(const std::optional<QByteArray>& png)
{
    std::optional<QString> hash;
    if (png) {
        hash = ClipboardImageProtocol::Hash(*png);
    }
    const std::lock_guard lock(mutex_);
    lastImageHash_ = std::move(hash);
    lastText_.reset();
    lastFiles_.reset();
}

bool ClipboardExchange::PrepareFiles(const QStringList& paths) const
{
    if (paths.isEmpty()) {
        return false;
    }
    const QString joined = paths.join(QLatin1Char('\n'));
    const std::lock_guard lock(mutex_);
    return !lastFiles_ || *lastFiles_ != joined;
}

void ClipboardExchange::RememberFiles(const QStringList& paths)
{
    QString joined = paths.join(QLatin1Char('\n'));
    const std::lock_guard lock(mutex_);
    lastFiles_ = std::move(joined);
    lastText_.reset();
    lastImageHash_.reset();
}

} // namespace Tarnivex::Contracts::Screen
