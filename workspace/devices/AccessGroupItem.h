#pragma once

#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// One line of the access window's group list: the group and its summary ("3 computers · all technicians").
// Immutable; two items are the same when all three members are.
class AccessGroupItem final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the access model")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString summary READ Summary CONSTANT FINAL)
public:
    AccessGroupItem(QUuid id, QString name, QString summary, QObject* parent = nullptr)
        : QObject(parent), id_(id), name_(std::move(name)), summary_(std::move(summary))
    {
    }

    const QUuid& Id() const { return id_; }
    const QString& Name() const { return name_; }
    const QString& Summary() const { return summary_; }
    bool SameAs(const AccessGroupItem& other) const
    {
        return id_ == other.id_ && name_ == other.name_ && summary_ == other.summary_;
    }

private:
    QUuid id_;
    QString name_;
    QString summary_;
};

} // namespace Tarnivex::Workspace
