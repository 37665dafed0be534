#pragma once

#include <QString>

#include <optional>

namespace Tarnivex::Workspace {

// The text form of the request records: "Type { A = x, B = y }", an absent member written as nothing and
// a flag as True or False.
class RecordText {
public:
    explicit RecordText(const char* type) : out_(QString::fromLatin1(type) + QLatin1String(" { ")) {}

    RecordText& Add(const char* name, const QString& value)
    {
        Name(name);
        out_ += value;
        return *this;
    }
    RecordText& Add(const char* name, const std::optional<QString>& value)
    {
        return Add(name, value.value_or(QString()));
    }
    RecordText& Add(const char* name, bool value)
    {
        return Add(name, value ? QStringLiteral("True") : QStringLiteral("False"));
    }
    RecordText& Add(const char* name, const char* value) = delete;

    QString Done() const { return out_ + QLatin1String(" }"); }

private:
    void Name(const char* name)
    {
        if (!first_)
            out_ += QLatin1String(", ");
        first_ = false;
        out_ += QString::fromLatin1(name) + QLatin1String(" = ");
    }

    QString out_;
    bool first_ = true;
};

} // namespace Tarnivex::Workspace
