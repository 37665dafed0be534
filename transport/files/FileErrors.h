#pragma once

#include <QString>

#include <stdexcept>

namespace Tarnivex::Transport::Files {

// An input/output or access failure of the file system; the message is what the user is shown.
class FileIoError : public std::runtime_error {
public:
    explicit FileIoError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The folder a file was to be written into does not exist.
class DestinationMissingError : public FileIoError {
public:
    DestinationMissingError() : FileIoError(QStringLiteral("Le dossier de destination n'existe pas.")) {}
};

// A file that is being sent grew or shrank.
class FileChangedException : public FileIoError {
public:
    FileChangedException() : FileIoError(QStringLiteral("Le fichier a changé pendant l'envoi.")) {}
};

// The local file to send does not exist.
class FileNotFoundError : public std::runtime_error {
public:
    FileNotFoundError(const QString& message, const QString& path)
        : std::runtime_error(message.toStdString()), message_(message), path_(path)
    {
    }
    const QString& Message() const { return message_; }
    const QString& Path() const { return path_; }

private:
    QString message_;
    QString path_;
};

} // namespace Tarnivex::Transport::Files
