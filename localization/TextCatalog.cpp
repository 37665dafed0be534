/*
 * Keeps a process-wide registry of text tables and resolves keys and reason codes against it.
 * Registration takes the lock exclusively; readers take it shared, copy the pointers they need and
 * release it before looking up or formatting. Lookup misses become bracketed keys for views or the
 * caller's fallback for codes.
 */
#include "TextCatalog.h"

#include "core/Errors.h"
#include "localization/FormatError.h"
#include "localization/TextFormat.h"

#include <QHash>

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace Tarnivex::Localization {

namespace {

// Holds plain pointers and owns no table, so a registered table must outlive every later lookup.
// The mutex guards both containers.
struct Registry {
    std::shared_mutex mutex;
    QHash<QString, const TextTable*> domains;
    std::vector<const TextTable*> codes;
};

Registry& Shared()
{
    // Built on first use, so registration works even during static initialization of other files.
    static Registry registry;
    return registry;
}

} // namespace

void TextCatalog::Register(const QString& domain, const TextTable* resources)
{
    if (domain.isEmpty()) {
        throw Core::ArgumentError("domain");
    }
    if (resources == nullptr) {
        throw Core::ArgumentError("resources");
    }
    Registry& registry = Shared();
    std::unique_lock lock(registry.mutex);
    registry.domains.insert(domain, resources);
}

void TextCatalog::RegisterCodes(const TextTable* resources)
{
    if (resources == nullptr) {
        throw Core::ArgumentError("resources");
    }
    Registry& registry = Shared();
    std::unique_lock lock(registry.mutex);
    // Order matters: Render searches in registration order. Duplicates are not filtered.
    registry.codes.push_back(resources);
}

QString TextCatalog::Get(const QString& qualifiedKey)
{
    if (qualifiedKey.isEmpty()) {
        throw Core::ArgumentError("qualifiedKey");
    }
    const qsizetype dot = qualifiedKey.indexOf(u'.');
    // The first dot splits the key and needs a name before it: "A.B.C" asks catalog "A" for "B.C",
    // while ".B" goes straight to the bracketed result.
    if (dot >= 1) {
        const TextTable* table = nullptr;
        {
            Registry& registry = Shared();
            std::shared_lock lock(registry.mutex);
            table = registry.domains.value(qualifiedKey.left(dot), nullptr);
        }
        if (table != nullptr) {
            if (auto text =
                    table->Lookup(QStringView(qualifiedKey).mid(dot + 1), CurrentLanguage::Current().Tag())) {
                return *text;
            }
        }
    }
    return u'[' + qualifiedKey + u']';
}

LanguageObservable<QString> TextCatalog::Observe(const QString& qualifiedKey)
{
    if (qualifiedKey.isEmpty()) {
        throw Core::ArgumentError("qualifiedKey");
    }
    // The key is captured by value, since the observable can outlive the caller's string; each
    // evaluation reads the language current at that moment.
    return LanguageObservable<QString>([qualifiedKey] { return Get(qualifiedKey); });
}

QString TextCatalog::Render(const QString& code, const QString& fallback,
                            const std::optional<QStringList>& arguments)
{
    if (fallback.isNull()) {
        throw Core::ArgumentError("fallback");
    }
    if (code.isEmpty()) {
        return fallback;
    }
    std::vector<const TextTable*> codes;
    {
        Registry& registry = Shared();
        std::shared_lock lock(registry.mutex);
        // Copying the list lets lookups and formatting run without holding the lock.
        codes = registry.codes;
    }
    const QString language = CurrentLanguage::Current().Tag();
    for (const TextTable* table : codes) {
        const std::optional<QString> text = table->Lookup(code, language);
        if (!text) {
            continue;
        }
        // Without arguments the list stays empty, so a text with a placeholder ends in the
        // fallback.
        std::vector<TextArg> args;
        if (arguments) {
            args.reserve(static_cast<std::size_t>(arguments->size()));
            for (const QString& argument : *arguments) {
                args.emplace_back(argument);
            }
        }
        try {
            return FormatText(*text, args);
        } catch (const FormatError&) {
            // The first catalog that has the code decides; when its text cannot be filled, later
            // catalogs are not tried.
            return fallback;
        }
    }
    return fallback;
}

} // namespace Tarnivex::Localization
