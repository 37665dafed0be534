#pragma once

#include "core/Errors.h"

#include <QHashFunctions>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <string_view>

namespace Tarnivex::Localization {

// A reason that crosses the wire and is shown localised: a machine-readable code, the sender's own
// wording as fallback, and up to four arguments. Lengths count UTF-16 code units.
class CodedText {
public:
    static constexpr qsizetype MaxCodeLength = 64;
    static constexpr qsizetype MaxTextLength = 300;
    static constexpr qsizetype MaxArguments = 4;

    // Takes the members as given, unchecked: for reasons with fixed codes of the console's own.
    CodedText(QString code, QString text, std::optional<QStringList> args = std::nullopt);

    const QString& Code() const { return code_; }
    const QString& Text() const { return text_; }
    // Absent, or the arguments; shared between copies.
    const QStringList* Args() const { return args_.get(); }

    QString ToString() const { return text_; }

    // Equal when code and text match and the arguments are the same list or absent in both.
    bool operator==(const CodedText& other) const
    {
        return code_ == other.code_ && text_ == other.text_ && args_ == other.args_;
    }

    // A checked reason, none when the text is none: an invalid code becomes empty and drops the
    // arguments; texts are cut to 300, arguments to the first 4 of 300 each (a null entry becomes empty).
    static std::optional<CodedText> From(const std::optional<QString>& code,
                                         const std::optional<QString>& text,
                                         const std::optional<QStringList>& arguments);

    // Reads the reason from a JSON object's members; none when the element is not an object or the text
    // member is not a string. Never fails on long or badly formed members.
    static std::optional<CodedText> TryRead(const QJsonValue& element, QStringView codeName,
                                            QStringView textName, QStringView argumentsName);

    // 1 to 64 characters, each a-z, 0-9 or "_".
    static bool IsValidCode(QStringView code);

    static QString Truncate(const QString& text) { return Cut(text, MaxTextLength); }

    // The first `length` UTF-16 code units of the text, one fewer when the cut would split a surrogate
    // pair.
    static QString Cut(const QString& text, qsizetype length)
    {
        if (text.size() <= length) {
            return text;
        }
        if (length > 0 && text.at(length - 1).isHighSurrogate() && text.at(length).isLowSurrogate()) {
            --length;
        }
        return text.left(length);
    }

    // Writes the reason into the object a JSON writer is inside of: the text (cut to 300) under the text
    // name, then, for a reason with a code, the code and the first 4 arguments (each cut to 300, a null
    // entry as JSON null). The writer offers WriteString(name, text), WriteStartArray(name),
    // WriteStringValue(text), WriteNullValue() and WriteEndArray(); a null writer is a Core::ArgumentError.
    template <class Writer>
    void Write(Writer* writer, std::string_view codeName, std::string_view textName,
               std::string_view argumentsName) const
    {
        if (writer == nullptr) {
            throw Core::ArgumentError("writer");
        }
        writer->WriteString(textName, Truncate(text_));
        if (code_.isEmpty()) {
            return;
        }
        writer->WriteString(codeName, code_);
        if (args_ == nullptr || args_->isEmpty()) {
            return;
        }
        writer->WriteStartArray(argumentsName);
        for (qsizetype i = 0; i < args_->size() && i < MaxArguments; ++i) {
            const QString& argument = args_->at(i);
            if (argument.isNull()) {
                writer->WriteNullValue();
            } else {
                writer->WriteStringValue(Truncate(argument));
            }
        }
        writer->WriteEndArray();
    }

    // Combines the members compared by ==.
    friend size_t qHash(const CodedText& reason, size_t seed = 0)
    {
        return qHashMulti(seed, reason.code_, reason.text_, reason.args_.get());
    }

private:
    QString code_;
    QString text_;
    std::shared_ptr<const QStringList> args_;
};

} // namespace Tarnivex::Localization
