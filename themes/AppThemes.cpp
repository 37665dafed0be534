/*
 * Builds the ten variants and the ten table rows together on first use, then answers every
 * accessor and search from that one holder. Positions tie it together: the key list, the row
 * indexes and the numbers in the named accessors must all follow the same order, light at even
 * positions and dark at the odd one after it. The QML functions at the end search or copy the same
 * table, so QML and C++ share the same variant objects.
 */
#include "AppThemes.h"

#include <QQmlEngine>

namespace Tarnivex::Themes {

namespace {

using Contracts::ThemeFamily;

struct Holder {
    std::array<ThemeVariant*, 10> Variants;
    std::vector<AppThemeVariant> Rows;

    // The variants must be made before the rows, which copy pointers out of the array.
    Holder()
    {
        static const char* const keys[10] = {"ClassicLight",  "ClassicDark", "KestovaLight",  "KestovaDark",
                                             "SignalLight",   "SignalDark",  "WorkshopLight", "WorkshopDark",
                                             "ContrastLight", "ContrastDark"};
        // The odd positions are the dark ones: i = 3 makes KestovaDark with the dark flag true.
        for (int i = 0; i < 10; ++i) {
            // Never deleted: views and palettes hold these pointers until the process ends.
            Variants[i] = new ThemeVariant(QString::fromLatin1(keys[i]), i % 2 == 1);
            // Without this the QML engine could take over a parentless object returned from an
            // invokable and garbage collect it.
            QQmlEngine::setObjectOwnership(Variants[i], QQmlEngine::CppOwnership);
        }
        // The variant and side arguments are positions in Variants, not family numbers.
        const auto row = [this](ThemeFamily family, bool dark, int variant, int side, QRgb accent) {
            Rows.push_back({family, dark, Variants[variant], Variants[side], accent});
        };
        row(ThemeFamily::Classic, false, 0, 0, 0xFF005FB8);
        row(ThemeFamily::Classic, true, 1, 1, 0xFF4CC2FF);
        // The light Kestova theme keeps a dark side menu.
        row(ThemeFamily::Kestova, false, 2, 3, 0xFF0066FF);
        row(ThemeFamily::Kestova, true, 3, 3, 0xFF3D8BFF);
        row(ThemeFamily::Signal, false, 4, 4, 0xFF111111);
        row(ThemeFamily::Signal, true, 5, 5, 0xFFF2F2F2);
        row(ThemeFamily::Workshop, false, 6, 6, 0xFFBF4A1A);
        row(ThemeFamily::Workshop, true, 7, 7, 0xFFEE7A3C);
        row(ThemeFamily::Contrast, false, 8, 8, 0xFF1A1AA6);
        row(ThemeFamily::Contrast, true, 9, 9, 0xFFFFE500);
    }
};

const Holder& Instance()
{
    // Initialisation of a local static is thread-safe, so concurrent first calls still build one
    // table.
    static const Holder holder;
    return holder;
}

} // namespace

ThemeVariant* AppThemes::ClassicLight()
{
    return Instance().Variants[0];
}
ThemeVariant* AppThemes::ClassicDark()
{
    return Instance().Variants[1];
}
ThemeVariant* AppThemes::KestovaLight()
{
    return Instance().Variants[2];
}
ThemeVariant* AppThemes::KestovaDark()
{
    return Instance().Variants[3];
}
ThemeVariant* AppThemes::SignalLight()
{
    return Instance().Variants[4];
}
ThemeVariant* AppThemes::SignalDark()
{
    return Instance().Variants[5];
}
ThemeVariant* AppThemes::WorkshopLight()
{
    return Instance().Variants[6];
}
ThemeVariant* AppThemes::WorkshopDark()
{
    return Instance().Variants[7];
}
ThemeVariant* AppThemes::ContrastLight()
{
    return Instance().Variants[8];
}
ThemeVariant* AppThemes::ContrastDark()
{
    return Instance().Variants[9];
}

const std::vector<AppThemeVariant>& AppThemes::All()
{
    return Instance().Rows;
}

const std::array<ThemeVariant*, 10>& AppThemes::Variants()
{
    return Instance().Variants;
}

int AppThemes::IndexOf(const ThemeVariant* variant)
{
    if (variant == nullptr)
        return -1;
    const auto& all = Variants();
    for (int i = 0; i < 10; ++i) {
        // Matching goes through Same rather than the address, so a variant need not be the table's
        // own object to be found.
        if (ThemeVariant::Same(all[i], variant))
            return i;
    }
    return -1;
}

// The key must match in full and in case: "KestovaDark" finds position 3, "kestovadark" gives
// null.
ThemeVariant* AppThemes::FromKey(QStringView key)
{
    for (ThemeVariant* v : Variants()) {
        if (v->Key() == key)
            return v;
    }
    return nullptr;
}

ThemeVariant* AppThemesQml::sideVariantOf(ThemeVariant* variant)
{
    // Searches the Variant column only. KestovaDark is the side of two rows but the variant of
    // one, so the answer is unambiguous: KestovaLight gives KestovaDark, and a variant without a
    // row comes back unchanged.
    for (const AppThemeVariant& row : AppThemes::All()) {
        if (ThemeVariant::Same(row.Variant, variant))
            return const_cast<ThemeVariant*>(row.SideVariant);
    }
    return variant;
}

QList<ThemeVariant*> AppThemesQml::AllVariants()
{
    const auto& all = AppThemes::Variants();
    return QList<ThemeVariant*>(all.begin(), all.end());
}

} // namespace Tarnivex::Themes
