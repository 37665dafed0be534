#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <functional>
#include <optional>

namespace Tarnivex::Workspace {

// The model of the administrator credentials window: the computer that will receive the credentials, the
// technician's confirmation that it is the customer's, the domain, the user and the sending. The password
// never stays here: the view hands it to `send`, which passes it on to be sealed and wipes its own copy;
// after every sending attempt the view is told to clear its password box. UI thread only.
class AdminCredentialsViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the support panel")
    Q_PROPERTY(QString targetDescription READ TargetDescription CONSTANT FINAL)
    Q_PROPERTY(QString targetWarning READ TargetWarning CONSTANT FINAL)
    Q_PROPERTY(bool hasTargetWarning READ HasTargetWarning CONSTANT FINAL)
    Q_PROPERTY(bool verified READ Verified WRITE SetVerified NOTIFY verifiedChanged FINAL)
    Q_PROPERTY(QString domain READ Domain WRITE SetDomain NOTIFY domainChanged FINAL)
    Q_PROPERTY(QString user READ User WRITE SetUser NOTIFY userChanged FINAL)
    Q_PROPERTY(bool isSending READ IsSending NOTIFY isSendingChanged FINAL)
    Q_PROPERTY(bool canSubmit READ CanSubmit NOTIFY canSubmitChanged FINAL)
    Q_PROPERTY(QString status READ Status NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool hasStatus READ HasStatus NOTIFY hasStatusChanged FINAL)
    Q_PROPERTY(bool isStatusError READ IsStatusError NOTIFY isStatusErrorChanged FINAL)
public:
    // (user, domain or none, password) → none when done, else the text to show. The password argument is
    // the operation's own copy.
    using Submit =
        std::function<QCoro::Task<std::optional<QString>>(QString, std::optional<QString>, QString)>;

    AdminCredentialsViewModel(QString targetDescription, QString targetWarning, Submit submit,
                              QObject* parent = nullptr);

    const QString& TargetDescription() const { return targetDescription_; }
    const QString& TargetWarning() const { return targetWarning_; }
    bool HasTargetWarning() const { return !targetWarning_.isEmpty(); }
    bool Verified() const { return verified_; }
    void SetVerified(bool value);
    const QString& Domain() const { return domain_; }
    void SetDomain(const QString& value);
    const QString& User() const { return user_; }
    void SetUser(const QString& value);
    bool IsSending() const { return isSending_; }
    bool CanSubmit() const { return verified_ && !isSending_; }
    const QString& Status() const { return status_; }
    bool HasStatus() const { return !status_.isEmpty(); }
    bool IsStatusError() const { return isStatusError_; }

    // The Send button: checks the fields, then seals and sends through the submit operation.
    Q_INVOKABLE void send(QString password);
    // The Cancel button.
    Q_INVOKABLE void cancel();
    QCoro::Task<void> SendAsync(QString password);

Q_SIGNALS:
    void verifiedChanged();
    void domainChanged();
    void userChanged();
    void isSendingChanged();
    void canSubmitChanged();
    void statusChanged();
    void hasStatusChanged();
    void isStatusErrorChanged();
    // The view empties its password box (after every sending attempt).
    void clearPassword();
    // The view closes the window (cancelled, or sent).
    void closeRequested();

private:
    void SetIsSending(bool value);
    void ShowStatus(const QString& text, bool isError);

    QString targetDescription_;
    QString targetWarning_;
    Submit submit_;
    bool verified_ = false;
    QString domain_;
    QString user_;
    bool isSending_ = false;
    QString status_;
    bool isStatusError_ = false;
};

} // namespace Tarnivex::Workspace
