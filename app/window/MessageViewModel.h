#pragma once

#include "core/ViewModelBase.h"

#include <QString>

namespace Tarnivex::App {

// A page with a title and a text (invalid configuration, update under way). Never changes.
class MessageViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the shell")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(QString message READ Message CONSTANT FINAL)
public:
    MessageViewModel(QString title, QString message, QObject* parent = nullptr)
        : Core::ViewModelBase(parent), title_(std::move(title)), message_(std::move(message))
    {
    }
    const QString& Title() const { return title_; }
    const QString& Message() const { return message_; }

private:
    QString title_;
    QString message_;
};

} // namespace Tarnivex::App
