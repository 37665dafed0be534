#pragma once

// The server layer's sign-in page model and its commands, as the sign-in view's QML sees them.
#include <QtQml/qqml.h>

#include "core/Command.h"
#include "server/signin/LoginViewModel.h"

struct LoginViewModelForeign {
    Q_GADGET
    QML_FOREIGN(Tarnivex::Server::LoginViewModel)
    QML_NAMED_ELEMENT(LoginViewModel)
    QML_UNCREATABLE("built by the navigator")
};

struct LoginCommandForeign {
    Q_GADGET
    QML_FOREIGN(Tarnivex::Core::Command)
    QML_NAMED_ELEMENT(Command)
    QML_UNCREATABLE("built by view models")
};
