#pragma once

#include "ViewModelBase.h"
#include "server/LoginViewModel.h"

#include <QString>

#include <optional>

namespace Tarnivex::App {

class Navigator;

// Stands where the sign-in page goes until that page is built: it keeps what the navigator hands a
// sign-in page (the e-mail of the last session and an information message) and shows them.
class LoginPlaceholderViewModel final : public ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the navigator")
    Q_PROPERTY(QString email READ Email CONSTANT FINAL)
    Q_PROPERTY(QString informationMessage READ InformationMessage NOTIFY informationMessageChanged FINAL)
public:
    LoginPlaceholderViewModel(Navigator& navigator, QString email, std::optional<QString> message)
        : navigator_(navigator), email_(std::move(email)), message_(message.value_or(QString()))
    {
    }

    const QString& Email() const { return email_; }
    const QString& InformationMessage() const { return message_; }
    void SetInformationMessage(const QString& message)
    {
        if (message_ == message)
            return;
        message_ = message;
        Q_EMIT informationMessageChanged();
    }

Q_SIGNALS:
    void informationMessageChanged();

private:
    Navigator& navigator_;
    QString email_;
    QString message_;
};

// The type the navigator builds for the sign-in page.
using LoginPage = Server::LoginViewModel;

} // namespace Tarnivex::App
