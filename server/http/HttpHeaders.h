#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace Tarnivex::Server {

// An ordered list of header fields; names compare without regard to ASCII case.
class HttpHeaders {
public:
    using Field = QPair<QByteArray, QByteArray>;

    void Add(const QByteArray& name, const QByteArray& value) { fields_.append({name, value}); }
    // Replaces every field of that name by one.
    void Set(const QByteArray& name, const QByteArray& value)
    {
        Remove(name);
        Add(name, value);
    }
    void Remove(const QByteArray& name)
    {
        fields_.removeIf([&](const Field& f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
    }
    bool Contains(const QByteArray& name) const
    {
        for (const auto& f : fields_)
            if (f.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Every value of that name, in order.
    QList<QByteArray> Values(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const auto& f : fields_)
            if (f.first.compare(name, Qt::CaseInsensitive) == 0)
                values.append(f.second);
        return values;
    }
    // The first value of that name, or an empty array.
    QByteArray Value(const QByteArray& name) const
    {
        for (const auto& f : fields_)
            if (f.first.compare(name, Qt::CaseInsensitive) == 0)
                return f.second;
        return {};
    }
    const QList<Field>& Fields() const { return fields_; }

private:
    QList<Field> fields_;
};

} // namespace Tarnivex::Server
