#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace Tarnivex::Localization {

// What the console reads of its surroundings: environment variables and the home folder.
// Everything that depends on them takes an Environment so tests can give a fixed one.
class Environment {
public:
    virtual ~Environment() = default;

    // The variable's value, or none when it is unset (an empty value is returned as empty).
    virtual std::optional<QString> Variable(const QString& name) const = 0;

    // The user's home folder (absolute), or empty when none can be found.
    virtual QString HomeFolder() const = 0;

    // The real environment of this process.
    static const Environment& Process();
};

// A fixed environment: the given variables and home folder, nothing else.
class FixedEnvironment final : public Environment {
public:
    FixedEnvironment() = default;
    FixedEnvironment(QHash<QString, QString> variables, QString home)
        : variables_(std::move(variables)), home_(std::move(home))
    {
    }

    void Set(const QString& name, const QString& value) { variables_.insert(name, value); }
    void Unset(const QString& name) { variables_.remove(name); }
    void SetHomeFolder(const QString& home) { home_ = home; }

    std::optional<QString> Variable(const QString& name) const override;
    QString HomeFolder() const override { return home_; }

private:
    QHash<QString, QString> variables_;
    QString home_;
};

} // namespace Tarnivex::Localization
