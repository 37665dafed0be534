#pragma once

#include "core/Command.h"
#include "core/ViewModelBase.h"

#include "localization/AppLanguage.h"
#include "localization/ConsoleLanguage.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace Tarnivex::App {

// One entry of the language list: a language, or none to follow the system.
struct LanguageChoice {
    const Localization::AppLanguage* Language = nullptr;
    QString Label;

    bool operator==(const LanguageChoice&) const = default;
    // "LanguageChoice { Language = fr, Label = Français }"
    QString ToString() const;
};

// The language block of the options section. A choice is saved on this computer at once and sent to the
// technician's account without waiting; it applies when the console restarts, which the page offers
// when the choice would change the language.
class LanguageOptionsViewModel final : public Core::ViewModelBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("built by the home page model")
    Q_PROPERTY(QStringList choices READ ChoiceLabels CONSTANT FINAL)
    Q_PROPERTY(int selectedIndex READ SelectedIndex WRITE SetSelectedIndex NOTIFY selectedChoiceChanged FINAL)
    Q_PROPERTY(bool restartNeeded READ RestartNeeded NOTIFY restartNeededChanged FINAL)
    Q_PROPERTY(Tarnivex::Core::Command* restartCommand READ RestartCommand CONSTANT FINAL)
public:
    // Sends the tag (none: follow the system) to the account; the home page passes the account call.
    using AccountSaver = std::function<QCoro::Task<>(std::optional<QString>)>;

    // A missing console language is a Core::ArgumentError naming "language". `mayRestart`: no customer is
    // connected; `restart`: restarts the console now.
    LanguageOptionsViewModel(Localization::ConsoleLanguage* language, AccountSaver saveToAccount,
                             std::function<bool()> mayRestart, std::function<void()> restart,
                             QObject* parent = nullptr);

    const std::vector<LanguageChoice>& Choices() const { return choices_; }
    const std::optional<LanguageChoice>& SelectedChoice() const { return selected_; }
    void SetSelectedChoice(const std::optional<LanguageChoice>& value);
    bool RestartNeeded() const { return restartNeeded_; }
    Core::Command* RestartCommand();

    QStringList ChoiceLabels() const;
    int SelectedIndex() const;
    void SetSelectedIndex(int index);

    void Restart();
    bool CanRestart() const;

    // Failures of the server are traced; nothing on the page changes.
    QCoro::Task<> SaveToAccountAsync(std::optional<QString> tag);

Q_SIGNALS:
    void selectedChoiceChanged();
    void restartNeededChanged();

private:
    void OnChoice();

    Localization::ConsoleLanguage& language_;
    AccountSaver saveToAccount_;
    std::function<bool()> mayRestart_;
    std::function<void()> restart_;
    std::vector<LanguageChoice> choices_;
    std::optional<LanguageChoice> selected_;
    bool restartNeeded_ = false;
    bool loading_ = false;
    Core::Command* restartCommand_ = nullptr;
};

} // namespace Tarnivex::App
