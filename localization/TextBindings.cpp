#include "TextBindings.h"

#include "localization/CurrentLanguage.h"
#include "localization/TextCatalog.h"

#include <QPointer>
#include <QThread>

namespace Tarnivex::Localization {

TextBindings::TextBindings(QObject* parent) : QObject(parent)
{
    QPointer<TextBindings> self(this);
    changed_ = CurrentLanguage::Changed().Subscribe([self] {
        // The language may be applied on another thread; the bindings live on this object's.
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self) {
                    self->LanguageChanged();
                }
            },
            self && self->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
}

TextBindings::~TextBindings() = default;

void TextBindings::LanguageChanged()
{
    ++revision_;
    Q_EMIT revisionChanged();
}

QString TextBindings::lookup(const QString& qualifiedKey, int revision) const
{
    Q_UNUSED(revision);
    if (qualifiedKey.isEmpty()) {
        return QStringLiteral("[]");
    }
    return TextCatalog::Get(qualifiedKey);
}

} // namespace Tarnivex::Localization
