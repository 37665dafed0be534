#include "ReceivedTexts.h"

#include "core/Errors.h"
#include "localization/TextCatalog.h"

namespace Tarnivex::Localization {

namespace {

// The code catalog joins the code catalogs the first time a reason is rendered.
void EnsureCodesRegistered()
{
    static const bool registered = [] {
        if (const TextTable* codes = TextTable::Find(u"CodeTexts")) {
            TextCatalog::RegisterCodes(codes);
        }
        return true;
    }();
    (void)registered;
}

} // namespace

QString ReceivedTexts::Render(const CodedText& reason)
{
    EnsureCodesRegistered();
    std::optional<QStringList> args;
    if (reason.Args() != nullptr) {
        args = *reason.Args();
    }
    // The reason's text is never null, so the fallback is always given.
    const QString fallback = reason.Text().isNull() ? QStringLiteral("") : reason.Text();
    return TextCatalog::Render(reason.Code(), fallback, args);
}

QString ReceivedTexts::Render(const CodedText* reason)
{
    if (reason == nullptr) {
        throw Core::ArgumentError("text");
    }
    return Render(*reason);
}

} // namespace Tarnivex::Localization
