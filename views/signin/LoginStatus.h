/*
 * Holds the page-wide status that QML reads through properties. A setter compares the new value
 * with the stored one and emits the matching signal only on a change. Each message signal serves
 * two properties, the text and its has-flag, so one change refreshes both bindings.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

#include <optional>

namespace Tarnivex::Server {

// What the sign-in page tells the technician beside the step: busy, the error and the information
// message, and the offer to forget a directory account.
class LoginStatus final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the sign-in page")

    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString errorMessage READ ErrorMessageText NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool hasError READ HasError NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(QString informationMessage READ InformationMessageText NOTIFY informationMessageChanged FINAL)
    Q_PROPERTY(bool hasInformation READ HasInformation NOTIFY informationMessageChanged FINAL)
    Q_PROPERTY(bool showForgetDirectoryLogin READ ShowForgetDirectoryLogin NOTIFY
                   showForgetDirectoryLoginChanged FINAL)

public:
    // Stores the opening message directly, with no signal, since nothing can be connected to the
    // object yet.
    LoginStatus(std::optional<QString> informationMessage, QObject* parent)
        : QObject(parent), informationMessage_(std::move(informationMessage))
    {
    }

    bool IsBusy() const { return isBusy_; }
    void SetIsBusy(bool value);
    const std::optional<QString>& ErrorMessage() const { return errorMessage_; }
    // QML gets a plain string, so an absent message and an empty one both read as empty.
    QString ErrorMessageText() const { return errorMessage_.value_or(QString()); }
    // False for nullopt and for an empty string alike.
    bool HasError() const { return errorMessage_ && !errorMessage_->isEmpty(); }
    void SetErrorMessage(std::optional<QString> value);
    const std::optional<QString>& InformationMessage() const { return informationMessage_; }
    // Null when there is none.
    QString InformationMessageText() const { return informationMessage_.value_or(QString()); }
    bool HasInformation() const { return informationMessage_ && !informationMessage_->isEmpty(); }
    void SetInformationMessage(std::optional<QString> value);
    bool ShowForgetDirectoryLogin() const { return showForgetDirectoryLogin_; }
    void SetShowForgetDirectoryLogin(bool value);

Q_SIGNALS:
    void isBusyChanged();
    void errorMessageChanged();
    void informationMessageChanged();
    void showForgetDirectoryLoginChanged();

private:
    bool isBusy_ = false;
    // Nullopt and an empty string compare as different, so going from one to the other emits
    // errorMessageChanged although hasError stays false.
    std::optional<QString> errorMessage_;
    std::optional<QString> informationMessage_;
    bool showForgetDirectoryLogin_ = false;
};

} // namespace Tarnivex::Server
