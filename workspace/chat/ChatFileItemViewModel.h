/*
 * Holds one clipboard transfer as plain fields that QML reads through properties, so bindings see
 * stored values rather than the transfer itself. ChatSessionViewModel::Track builds the row, hands
 * it to the chat's list and then calls Update, both at that moment and at later changes of the
 * same transfer. Straight after Update it reads IsCompleted to decide whether the transfer is to
 * be reported.
 */
#pragma once

#include "ChatItemViewModel.h"

#include "transport/files/FileTransfer.h"

#include <QUuid>

namespace Tarnivex::Workspace {

// A clipboard file exchanged through the chat: name and size fixed, progress and state from the engine's
// transfer at each Update (UI thread).
class ChatFileItemViewModel : public Tarnivex::Workspace::ChatItemViewModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chat")
    Q_PROPERTY(QString name READ Name CONSTANT FINAL)
    Q_PROPERTY(QString sizeLabel READ SizeLabel CONSTANT FINAL)
    Q_PROPERTY(double progress READ Progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString stateLabel READ StateLabel NOTIFY stateLabelChanged FINAL)
    Q_PROPERTY(bool isActive READ IsActive NOTIFY isActiveChanged FINAL)
    Q_PROPERTY(bool isCompleted READ IsCompleted NOTIFY isCompletedChanged FINAL)
    Q_PROPERTY(bool isFailed READ IsFailed NOTIFY isFailedChanged FINAL)
    Q_PROPERTY(bool canCancel READ CanCancel NOTIFY canCancelChanged FINAL)
    Q_PROPERTY(bool canOpen READ CanOpen NOTIFY canOpenChanged FINAL)
    Q_PROPERTY(QString localPath READ LocalPath NOTIFY localPathChanged FINAL)
public:
    explicit ChatFileItemViewModel(const Transport::Files::FileTransfer& transfer, QObject* parent = nullptr);

    bool IsFile() const override { return true; }
    // Key of the row in the session's map of file rows, and the id that CancelFile passes to the
    // engine.
    const QUuid& TransferId() const { return transferId_; }
    const QString& Name() const { return name_; }
    const QString& SizeLabel() const { return sizeLabel_; }
    double Progress() const { return progress_; }
    const QString& StateLabel() const { return stateLabel_; }
    bool IsActive() const { return isActive_; }
    bool IsCompleted() const { return isCompleted_; }
    bool IsFailed() const { return isFailed_; }
    bool CanCancel() const { return canCancel_; }
    bool CanOpen() const { return canOpen_; }
    // Where a received file was saved; null for an outgoing one or before it is saved.
    const QString& LocalPath() const { return localPath_; }

    void Update(const Transport::Files::FileTransfer& transfer);

Q_SIGNALS:
    void progressChanged();
    void stateLabelChanged();
    void isActiveChanged();
    void isCompletedChanged();
    void isFailedChanged();
    void canCancelChanged();
    void canOpenChanged();
    void localPathChanged();

private:
    // Takes the notify signal as a member pointer, so one helper serves bool, double and QString
    // fields.
    template <typename T> void Set(T& field, const T& value, void (ChatFileItemViewModel::*changed)());

    // Const because a row stands for one transfer for its whole life.
    const QUuid transferId_;
    const QString name_;
    const QString sizeLabel_;
    double progress_ = 0;
    QString stateLabel_ = QStringLiteral("");
    bool isActive_ = false;
    bool isCompleted_ = false;
    bool isFailed_ = false;
    bool canCancel_ = false;
    bool canOpen_ = false;
    // Starts null, which OpenFolder tests before it opens a folder.
    QString localPath_;
};

} // namespace Tarnivex::Workspace
