#pragma once

#include <QObject>
#include <QtQml/qqml.h>

namespace Tarnivex::Server {

// The step the sign-in page shows, and the one way it changes. QML compares `step` with the names of
// `Step` (LoginSteps.EmailLink).
class LoginSteps final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a part of the sign-in page")

public:
    enum class Step {
        Credentials,
        TwoFactorCode,
        RecoveryCode,
        EmailLink,
        SecurityKey,
        TwoFactorSetup,
        RecoveryCodes,
    };
    Q_ENUM(Step)

private:
    Q_PROPERTY(Step step READ Current NOTIFY stepChanged FINAL)
    Q_PROPERTY(bool isCodeStep READ IsCodeStep NOTIFY stepChanged FINAL)

public:
    explicit LoginSteps(QObject* parent) : QObject(parent) {}

    Step Current() const { return step_; }
    bool Is(Step step) const { return step_ == step; }
    // Every step but the first and the recovery codes asks for a code of some kind.
    bool IsCodeStep() const { return step_ != Step::Credentials && step_ != Step::RecoveryCodes; }

    // Moves to `next`; only a real change is told.
    void GoTo(Step next);

Q_SIGNALS:
    void stepChanged();

private:
    Step step_ = Step::Credentials;
};

using LoginStep = LoginSteps::Step;

} // namespace Tarnivex::Server
