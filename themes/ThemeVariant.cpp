/*
 * Compares variants by key rather than by address, so separate objects with equal keys match; two
 * nulls match, but null and a variant don't.
 */
#include "ThemeVariant.h"

namespace Tarnivex::Themes {

ThemeVariant::ThemeVariant(QString key, bool basedOnDark, QObject* parent)
    : QObject(parent), key_(std::move(key)), basedOnDark_(basedOnDark)
{
}

bool ThemeVariant::Same(const ThemeVariant* a, const ThemeVariant* b)
{
    if (a == b)
        return true;
    return a != nullptr && b != nullptr && a->key_ == b->key_;
}

} // namespace Tarnivex::Themes
