#pragma once

#include <QObject>
#include <QUuid>
#include <QtQml/qqml.h>

#include <functional>

namespace Tarnivex::Workspace {

// One check line of the access editors (a computer, a technician, a group or an account). A change of the
// box calls the editor's change callback, then is announced; filling a list is not a change, since the
// callback is attached after the first value is set.
class AccessCheck final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the access models")
    Q_PROPERTY(QString label READ Label CONSTANT FINAL)
    Q_PROPERTY(QString detail READ Detail CONSTANT FINAL)
    Q_PROPERTY(bool hasDetail READ HasDetail CONSTANT FINAL)
    Q_PROPERTY(bool isChecked READ IsChecked WRITE SetIsChecked NOTIFY isCheckedChanged FINAL)
public:
    AccessCheck(QUuid id, QString label, QString detail, bool checked, std::function<void()> changed,
                QObject* parent = nullptr);

    const QUuid& Id() const { return id_; }
    const QString& Label() const { return label_; }
    const QString& Detail() const { return detail_; }
    bool HasDetail() const { return !detail_.isNull(); }
    bool IsChecked() const { return checked_; }
    void SetIsChecked(bool checked);

Q_SIGNALS:
    void isCheckedChanged();

private:
    QUuid id_;
    QString label_;
    QString detail_;
    bool checked_ = false;
    std::function<void()> changed_;
};

} // namespace Tarnivex::Workspace
