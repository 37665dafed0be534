#pragma once

#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::Workspace {

// One choice of the default group of newly installed computers: a group, or none. Immutable; shown by
// its label.
class IntakeChoice final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the access model")
    Q_PROPERTY(QString label READ Label CONSTANT FINAL)
public:
    IntakeChoice(QString label, std::optional<QUuid> groupId, QObject* parent = nullptr)
        : QObject(parent), label_(std::move(label)), groupId_(groupId)
    {
    }

    const QString& Label() const { return label_; }
    const std::optional<QUuid>& GroupId() const { return groupId_; }
    Q_INVOKABLE QString toString() const { return label_; }

private:
    QString label_;
    std::optional<QUuid> groupId_;
};

} // namespace Tarnivex::Workspace
