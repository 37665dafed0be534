#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tarnivex::Views {

// The screen view's action state as its menus show it: which of the remote computer's actions can be used
// now, the restart confirmation and the paste entry. The view is its only writer (UI thread); a setter
// notifies only when its value changes.
class ScreenViewActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The action state belongs to its screen view.")
    // Off while a lock or a secure attention sequence waits for its answer.
    Q_PROPERTY(bool lockEnabled READ LockEnabled NOTIFY lockEnabledChanged FINAL)
    Q_PROPERTY(
        bool secureAttentionEnabled READ SecureAttentionEnabled NOTIFY secureAttentionEnabledChanged FINAL)
    Q_PROPERTY(
        bool restartConfirmEnabled READ RestartConfirmEnabled NOTIFY restartConfirmEnabledChanged FINAL)
    Q_PROPERTY(
        bool restartConfirmationOpen READ RestartConfirmationOpen NOTIFY restartConfirmationOpenChanged FINAL)
    Q_PROPERTY(QString restartError READ RestartError NOTIFY restartErrorChanged FINAL)
    // Empty until the clipboard was read for the paste entry.
    Q_PROPERTY(QString pasteCaption READ PasteCaption NOTIFY pasteCaptionChanged FINAL)
    Q_PROPERTY(bool pasteEnabled READ PasteEnabled NOTIFY pasteEnabledChanged FINAL)

public:
    using QObject::QObject;

    bool LockEnabled() const { return lockEnabled_; }
    bool SecureAttentionEnabled() const { return secureAttentionEnabled_; }
    bool RestartConfirmEnabled() const { return restartConfirmEnabled_; }
    bool RestartConfirmationOpen() const { return restartConfirmationOpen_; }
    const QString& RestartError() const { return restartError_; }
    const QString& PasteCaption() const { return pasteCaption_; }
    bool PasteEnabled() const { return pasteEnabled_; }

    void SetLockEnabled(bool enabled);
    void SetSecureAttentionEnabled(bool enabled);
    void SetRestartConfirmEnabled(bool enabled);
    void SetRestartConfirmationOpen(bool open);
    void SetRestartError(const QString& error);
    void SetPasteCaption(const QString& caption);
    void SetPasteEnabled(bool enabled);

Q_SIGNALS:
    void lockEnabledChanged();
    void secureAttentionEnabledChanged();
    void restartConfirmEnabledChanged();
    void restartConfirmationOpenChanged();
    void restartErrorChanged();
    void pasteCaptionChanged();
    void pasteEnabledChanged();

private:
    bool lockEnabled_ = true;
    bool secureAttentionEnabled_ = true;
    bool restartConfirmEnabled_ = true;
    bool restartConfirmationOpen_ = false;
    QString restartError_;
    QString pasteCaption_;
    bool pasteEnabled_ = false;
};

} // namespace Tarnivex::Views
