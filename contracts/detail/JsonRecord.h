#pragma once

// The one generic reader, writer, equality and text form of all wire records, driven by each record's
// member table (JsonRecord<T>). A family's source defines the tables of its records and expands
// TARNIVEX_JSON_RECORD_DEFINE once per record.

#include "contracts/detail/JsonValues.h"

#include <array>
#include <tuple>
#include <utility>

namespace Tarnivex::Contracts::Detail {

// One stored member: its name, where it lives in the record and the value it takes when the JSON lacks it.
template <class R, class M> struct Field {
    using Record = R;
    using Type = M;

    Field(std::string_view name, M R::*member, M missing = M{})
        : Name(name), Json(CamelCase(name)), Key(",\"" + Json + "\":"), Member(member),
          Missing(std::move(missing))
    {
    }

    static std::string CamelCase(std::string_view name)
    {
        std::string json(name);
        if (!json.empty() && json[0] >= 'A' && json[0] <= 'Z') {
            json[0] = static_cast<char>(json[0] - 'A' + 'a');
        }
        return json;
    }

    std::string_view Name;
    std::string Json;
    // Pre-encoded ",\"name\":"; the first member of an object is written without the comma.
    std::string Key;
    M R::*Member;
    M Missing;
};

// A computed member. Written ones go to JSON after the stored members and are never read; the others only
// appear in the text form.
template <class R, class M> struct Computed {
    using Type = M;

    Computed(std::string_view name, M (*get)(const R&), bool written = false)
        : Name(name), Key(",\"" + Field<R, M>::CamelCase(name) + "\":"), Get(get), Written(written)
    {
    }

    std::string_view Name;
    std::string Key;
    M (*Get)(const R&);
    bool Written;
};

// What every member table shares: the record's name as R, and no computed members unless it says so.
template <class Record> struct RecordTable {
    using R = Record;
    static const std::tuple<>& ComputedMembers()
    {
        static const std::tuple<> none;
        return none;
    }
};

// The constructor arguments of a record: one slot per stored member, in order.
template <class Fields> struct ArgumentsOf;
template <class... F> struct ArgumentsOf<std::tuple<F...>> {
    using Type = std::tuple<typename F::Type...>;
};

inline bool NameMatches(std::string_view key, std::string_view json)
{
    if (key.size() != json.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        char a = key[i];
        if (a >= 'A' && a <= 'Z') {
            a = static_cast<char>(a - 'A' + 'a');
        }
        char b = json[i];
        if (b >= 'A' && b <= 'Z') {
            b = static_cast<char>(b - 'A' + 'a');
        }
        if (a != b) {
            return false;
        }
    }
    return true;
}

template <class R> R ReadRecord(const JsonNode& node, const JsonReadOptions& options)
{
    if (!node.is_object()) {
        Fail("expected an object", node);
    }
    const auto& fields = JsonRecord<R>::Fields();
    using Args = typename ArgumentsOf<std::decay_t<decltype(fields)>>::Type;
    constexpr std::size_t count = std::tuple_size_v<Args>;
    Args args = std::apply([](const auto&... f) { return Args(f.Missing...); }, fields);
    if constexpr (count > 0) {
        using Reader = void (*)(Args&, const JsonNode&, const JsonReadOptions&);
        static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>)
        {
            return std::array<Reader, count>{[](Args& a, const JsonNode& v, const JsonReadOptions& o) {
                std::get<I>(a) = ReadValue<std::tuple_element_t<I, Args>>(v, o);
            }...};
        }
        (std::make_index_sequence<count>{});
        static const auto names = std::apply(
            [](const auto&... f) { return std::array<std::string_view, count>{std::string_view(f.Json)...}; },
            fields);
        // Servers send members in declaration order, so the search starts after the last match. A later
        // member of the same name overwrites an earlier one: the last wins.
        std::size_t next = 0;
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t tried = 0; tried < count; ++tried) {
                const std::size_t index = (next + tried) % count;
                if (NameMatches(key, names[index])) {
                    readers[index](args, it.value(), options);
                    next = index + 1;
                    break;
                }
            }
        }
    }
    return std::make_from_tuple<R>(std::move(args));
}

template <class R> void WriteRecord(JsonWriter& writer, const R& record)
{
    writer.Raw('{');
    bool first = true;
    const auto key = [&](const std::string& k) {
        writer.Raw(first ? std::string_view(k).substr(1) : std::string_view(k));
        first = false;
    };
    std::apply([&](const auto&... f) { ((key(f.Key), WriteValue(writer, record.*(f.Member))), ...); },
               JsonRecord<R>::Fields());
    std::apply(
        [&](const auto&... c) {
            ((c.Written ? (key(c.Key), WriteValue(writer, c.Get(record))) : void()), ...);
        },
        JsonRecord<R>::ComputedMembers());
    writer.Raw('}');
}

template <class R> bool RecordEquals(const R& a, const R& b)
{
    return std::apply([&](const auto&... f) { return (ValueEquals(a.*(f.Member), b.*(f.Member)) && ...); },
                      JsonRecord<R>::Fields());
}

template <class R> std::size_t RecordHash(const R& record)
{
    std::size_t seed = 0;
    std::apply([&](const auto&... f) { ((seed = HashCombine(seed, ValueHash(record.*(f.Member)))), ...); },
               JsonRecord<R>::Fields());
    return seed;
}

template <class R> QString RecordText(const R& record)
{
    QString out =
        QString::fromLatin1(JsonCodec<R>::Name.data(), JsonCodec<R>::Name.size()) + QLatin1String(" { ");
    bool first = true;
    const auto name = [&](std::string_view n) {
        if (!first) {
            out += QLatin1String(", ");
        }
        first = false;
        out += QLatin1String(n.data(), n.size()) + QLatin1String(" = ");
    };
    std::apply([&](const auto&... f) { ((name(f.Name), AppendText(out, record.*(f.Member))), ...); },
               JsonRecord<R>::Fields());
    std::apply([&](const auto&... c) { ((name(c.Name), AppendText(out, c.Get(record))), ...); },
               JsonRecord<R>::ComputedMembers());
    out += QLatin1String(" }");
    return out;
}

} // namespace Tarnivex::Contracts::Detail

// The codec and equality of a record, from its member table.
#define TARNIVEX_JSON_RECORD_CODEC(Type)                                                                     \
    Type JsonCodec<Type>::Read(const JsonNode& node, const JsonReadOptions& options)                         \
    {                                                                                                        \
        return Detail::ReadRecord<Type>(node, options);                                                      \
    }                                                                                                        \
    void JsonCodec<Type>::Write(JsonWriter& writer, const Type& value)                                       \
    {                                                                                                        \
        Detail::WriteRecord(writer, value);                                                                  \
    }                                                                                                        \
    bool Type::operator==(const Type& other) const                                                           \
    {                                                                                                        \
        return this == &other || Detail::RecordEquals(*this, other);                                         \
    }                                                                                                        \
    std::size_t Type::Hash() const                                                                           \
    {                                                                                                        \
        return Detail::RecordHash(*this);                                                                    \
    }

// The codec, equality and plain text form of a record.
#define TARNIVEX_JSON_RECORD_DEFINE(Type)                                                                    \
    TARNIVEX_JSON_RECORD_CODEC(Type)                                                                         \
    QString Type::ToString() const                                                                           \
    {                                                                                                        \
        return Detail::RecordText(*this);                                                                    \
    }
