/*
 * Builds length-limited reasons from optional values or from the members of a JSON object. From
 * and TryRead follow the same path: no text gives no reason, an invalid code leaves just the text,
 * and a valid code lets the arguments through, limited in number and length. Both end in the
 * constructor, which checks nothing itself. It stores the arguments in a shared constant list, so
 * copies of a reason compare equal, but two reasons built separately from the same arguments do
 * not.
 */
#include "CodedText.h"

#include <QJsonArray>
#include <QJsonObject>

namespace Tarnivex::Localization {

CodedText::CodedText(QString code, QString text, std::optional<QStringList> args)
    : code_(std::move(code)), text_(std::move(text)),
      args_(args ? std::make_shared<const QStringList>(std::move(*args)) : nullptr)
{
}

bool CodedText::IsValidCode(QStringView code)
{
    if (code.isEmpty() || code.size() > MaxCodeLength) {
        return false;
    }
    for (QChar c : code) {
        const char16_t u = c.unicode();
        // Compares raw code units, so upper case and letters or digits outside ASCII are refused:
        // "no_access2" passes, "No_Access" does not.
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_')) {
            return false;
        }
    }
    return true;
}

std::optional<CodedText> CodedText::From(const std::optional<QString>& code,
                                         const std::optional<QString>& text,
                                         const std::optional<QStringList>& arguments)
{
    if (!text) {
        return std::nullopt;
    }
    if (!code || !IsValidCode(*code)) {
        return CodedText(QString(), Truncate(*text));
    }
    std::optional<QStringList> args;
    if (arguments && !arguments->isEmpty()) {
        QStringList kept;
        for (const QString& argument : arguments->mid(0, MaxArguments)) {
            // The replacement is empty but not null, so Write later emits it as "" and not as JSON
            // null.
            kept.append(argument.isNull() ? QStringLiteral("") : Truncate(argument));
        }
        args = std::move(kept);
    }
    return CodedText(*code, Truncate(*text), std::move(args));
}

std::optional<CodedText> CodedText::TryRead(const QJsonValue& element, QStringView codeName,
                                            QStringView textName, QStringView argumentsName)
{
    if (!element.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = element.toObject();
    const QJsonValue text = object.value(textName);
    // A missing member reads as undefined, so this one test covers missing, null and wrongly typed
    // text.
    if (!text.isString()) {
        return std::nullopt;
    }
    const QJsonValue code = object.value(codeName);
    if (!code.isString() || !IsValidCode(code.toString())) {
        return CodedText(QString(), Truncate(text.toString()));
    }
    std::optional<QStringList> args;
    const QJsonValue list = object.value(argumentsName);
    if (list.isArray() && !list.toArray().isEmpty()) {
        QStringList kept;
        const QJsonArray array = list.toArray();
        for (qsizetype i = 0; i < array.size() && i < MaxArguments; ++i) {
            const QJsonValue entry = array.at(i);
            // An entry that is not a string keeps its place as empty text, so later arguments do
            // not shift: ["a", 5, "b"] becomes "a", "", "b".
            kept.append(entry.isString() ? Truncate(entry.toString()) : QStringLiteral(""));
        }
        args = std::move(kept);
    }
    return CodedText(code.toString(), Truncate(text.toString()), std::move(args));
}

} // namespace Tarnivex::Localization
