#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// One row of a chat: which side it belongs to (the technician's rows are shown on the right) and its time,
// hours and minutes. Text and file rows derive from it; the chat view picks their template by `isFile`.
class ChatItemViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat")
    Q_PROPERTY(bool isMine READ IsMine NOTIFY isMineChanged FINAL)
    Q_PROPERTY(QString timeLabel READ TimeLabel NOTIFY timeLabelChanged FINAL)
    Q_PROPERTY(bool isFile READ IsFile CONSTANT FINAL)
public:
    bool IsMine() const { return isMine_; }
    const QString& TimeLabel() const { return timeLabel_; }
    virtual bool IsFile() const = 0;

Q_SIGNALS:
    void isMineChanged();
    void timeLabelChanged();

protected:
    ChatItemViewModel(bool isMine, QString timeLabel, QObject* parent);
    void SetIsMine(bool value);

private:
    bool isMine_;
    QString timeLabel_;
};

} // namespace Tarnivex::Workspace
