/*
 * Links language changes to QML: each notification raises the revision on the object's own thread,
 * which makes bindings that read it call lookup again.
 */
#include "TextBindings.h"

#include "core/PostToMain.h"
#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"

#include <QPointer>
#include <QThread>

namespace Tarnivex::Localization {

TextBindings::TextBindings(QObject* parent) : QObject(parent)
{
    // A posted call can run after this object is destroyed, so the lambdas hold a weak pointer and
    // test it when they run.
    QPointer<TextBindings> self(this);
    changed_ = CurrentLanguage::Changed().Subscribe([self] {
        // The language may be applied on another thread; the bindings live on this object's.
        const auto apply = [self] {
            if (self) {
                self->LanguageChanged();
            }
        };
        if (self && self->thread() == QThread::currentThread()) {
            apply();
        } else {
            Core::PostToMain(self.data(), apply);
        }
    });
}

TextBindings::~TextBindings() = default;

void TextBindings::LanguageChanged()
{
    // Raised before the signal, so re-evaluated bindings read the new value.
    ++revision_;
    Q_EMIT revisionChanged();
}

QString TextBindings::lookup(const QString& qualifiedKey, int revision) const
{
    Q_UNUSED(revision);
    // Get throws for an empty key; a view gets a visible marker instead.
    if (qualifiedKey.isEmpty()) {
        return QStringLiteral("[]");
    }
    return TextCatalog::Get(qualifiedKey);
}

} // namespace Tarnivex::Localization
