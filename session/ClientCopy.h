#pragma once

// What the customer copied on the remote computer, offered to the technician before anything reaches the
// local clipboard, with the texts that describe it.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Tarnivex::Session {

class ClientCopy {
public:
    virtual ~ClientCopy() = default;

    virtual QString Summary() const = 0;
    virtual QString ToString() const = 0;
    // The summary, a blank line and the reminder that only the technician's click copies it.
    QString Describe() const;

protected:
    // For the kinds' own comparisons, which would be deleted without it.
    bool operator==(const ClientCopy&) const = default;
};

class ClientTextCopy final : public ClientCopy {
public:
    explicit ClientTextCopy(QString text) : Text(std::move(text)) {}

    QString Text;

    // Tab, line feed and carriage return are not hidden; line and paragraph separators, control and
    // format characters and the blank fillers (U+115F, U+1160, U+2800, U+3164, U+FFA0) are.
    static bool IsHidden(char32_t value);
    bool HasLineBreak() const;
    bool HasHiddenCharacters() const;
    // At most 200 characters shown, "⏎" for line breaks and "�" for hidden characters.
    QString Preview() const;
    QString Summary() const override;
    QString ToString() const override;

    bool operator==(const ClientTextCopy&) const = default;
};

class ClientImageCopy final : public ClientCopy {
public:
    explicit ClientImageCopy(QByteArray png) : Png(std::move(png)) {}

    QByteArray Png;

    QString Summary() const override;
    QString ToString() const override;

    bool operator==(const ClientImageCopy&) const = default;
};

class ClientFilesCopy final : public ClientCopy {
public:
    explicit ClientFilesCopy(QStringList paths) : Paths(std::move(paths)) {}

    // The received files, in the per-view folder.
    QStringList Paths;

    QString Summary() const override;
    QString ToString() const override;

    bool operator==(const ClientFilesCopy&) const = default;
};

} // namespace Tarnivex::Session
