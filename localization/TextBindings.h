#pragma once

#include "core/Event.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Localization {

// What the QML singleton Tr reads: catalog texts by qualified key, and a revision that changes with
// every application of a language so that bindings reading it are evaluated again.
class TextBindings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int revision READ Revision NOTIFY revisionChanged FINAL)

public:
    explicit TextBindings(QObject* parent = nullptr);
    ~TextBindings() override;

    int Revision() const { return revision_; }

    // The text of "Catalog.Key" in the current language; the revision is passed only so that the
    // calling binding depends on it.
    Q_INVOKABLE QString lookup(const QString& qualifiedKey, int revision) const;

Q_SIGNALS:
    void revisionChanged();

private:
    void LanguageChanged();

    int revision_ = 0;
    Core::Subscription changed_;
};

} // namespace Tarnivex::Localization
