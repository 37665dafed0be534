/*
 * Reduces release texts to at most four numbers and decides from them which release is newer.
 * TryParse cuts off a suffix and then checks each dotted part by itself. IsNewer compares the two
 * results, so 1.4.2-beta.1 is not newer than 1.4.2.
 */
#include "AgentUpdate.h"

#include <QStringList>

#include <algorithm>

namespace Tarnivex::App {

std::optional<ReleaseVersion> AgentUpdate::TryParse(const QString& text)
{
    if (text.trimmed().isEmpty())
        return std::nullopt;
    QString core = text;
    // The search starts at 1, so a leading sign is not taken for a suffix; it stays in the first
    // part and fails the digit test.
    for (qsizetype i = 1; i < core.size(); ++i) {
        if (core[i] == u'+' || core[i] == u'-') {
            // The suffix (pre-release or build label) is not compared, but it travels with the version
            // into messages and file names: only letters, digits, ".", "-" and "+" are allowed in it.
            const bool plain = std::all_of(core.begin() + i, core.end(), [](QChar c) {
                return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'.' || c == u'-' || c == u'+';
            });
            if (!plain)
                return std::nullopt;
            core.truncate(i);
            break;
        }
    }
    const QStringList parts = core.split(u'.');
    if (parts.size() < 2 || parts.size() > 4)
        return std::nullopt;
    int numbers[4] = {0, 0, -1, -1};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // 2147483647 has ten digits. Longer parts are refused here, leading zeros included, so the
        // 64-bit conversion below cannot overflow before the range test.
        if (part.isEmpty() || part.size() > 10)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        bool ok = false;
        const qlonglong value = part.toLongLong(&ok);
        if (!ok || value > 2147483647)
            return std::nullopt;
        numbers[i] = int(value);
    }
    return ReleaseVersion{numbers[0], numbers[1], numbers[2], numbers[3]};
}

bool AgentUpdate::IsNewer(const QString& candidate, const QString& current)
{
    const auto next = TryParse(candidate);
    if (!next)
        return false;
    const auto now = TryParse(current);
    if (!now)
        return true;
    return *next > *now;
}

} // namespace Tarnivex::App
