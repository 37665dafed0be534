#pragma once

#include "core/ErrorSink.h"
#include "localization/Environment.h"

#include <QString>

#include <exception>

namespace Tarnivex::App {

// Appends unexpected and operational errors to "errors.log" with a time stamp and a category, and keeps
// one older generation once the file passes 1 MiB. Writing never disturbs the caller: a file that cannot
// be written costs one trace line and the entry.
class ErrorLog final : public Core::ErrorSink {
public:
    static constexpr qint64 RotationThreshold = 1'048'576;

    explicit ErrorLog(QString path);

    // <local data folder>/Tarnivex/logs/errors.log; computed only, nothing is created.
    static QString
    DefaultPath(const Localization::Environment& environment = Localization::Environment::Process());

    const QString& Path() const { return path_; }

    // An absent error is written as "(erreur inconnue)".
    void Write(const QString& category, std::exception_ptr error) const override;
    void Write(const QString& category, const std::exception& error) const;

    // The text an entry gives an error: its type, its message, and the errors nested in it.
    static QString Describe(std::exception_ptr error);
    static QString Describe(const std::exception& error);

private:
    static QString Entry(const QString& category, const QString& text);
    void Append(const QString& entry) const;

    QString path_;
};

} // namespace Tarnivex::App
