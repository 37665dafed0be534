/*
 * Answers questions about variables and the home folder, from the real process or from fixed
 * values. The process version keeps no state and asks the system on each call, so it sees later
 * changes. Both versions tell an unset variable from an empty one.
 */
#include "Environment.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace Tarnivex::Localization {

namespace {

class ProcessEnvironment final : public Environment {
public:
    std::optional<QString> Variable(const QString& name) const override
    {
        const char* value = std::getenv(name.toLocal8Bit().constData());
        if (value == nullptr) {
            return std::nullopt;
        }
        return QString::fromLocal8Bit(value);
    }

    QString HomeFolder() const override
    {
        // An empty HOME counts as unset here, so the password database is asked in that case too.
        if (auto home = Variable(QStringLiteral("HOME")); home && !home->isEmpty()) {
            return *home;
        }
        // A service started without HOME still has a password-database entry.
        if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            // Copied at once, since a later getpwuid call may overwrite the entry.
            return QString::fromLocal8Bit(entry->pw_dir);
        }
        return {};
    }
};

} // namespace

const Environment& Environment::Process()
{
    static const ProcessEnvironment process;
    return process;
}

std::optional<QString> FixedEnvironment::Variable(const QString& name) const
{
    auto it = variables_.constFind(name);
    if (it == variables_.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

} // namespace Tarnivex::Localization
