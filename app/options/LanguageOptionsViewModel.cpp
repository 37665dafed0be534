/*
 * Offers the system language and the console's languages, and saves a choice to the language file
 * and to the account. The constructor selects the saved entry with saving held back by a flag. A
 * later choice is written to the file first, then decides whether a restart is needed, then goes
 * to the account without being waited for. The restart command is created on first use, and its
 * permission is asked for again when it runs.
 */
#include "app/options/LanguageOptionsViewModel.h"

#include "app/options/OptionChoiceLists.h"
#include "core/Errors.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"

#include "localization/LanguagePreference.h"
#include "localization/OptionsTexts.h"
#include "server/http/AppApiException.h"
#include "server/http/ClientOutdatedException.h"
#include "server/http/ServerUnavailableException.h"
#include "server/http/SessionEndedException.h"

namespace Tarnivex::App {
namespace {

using Localization::AppLanguage;

// Turns the pointer into a reference inside the initializer list, so a null language throws before
// any member uses it.
Localization::ConsoleLanguage& Checked(Localization::ConsoleLanguage* language)
{
    if (!language)
        throw Core::ArgumentError("language");
    return *language;
}

} // namespace

QString LanguageChoice::ToString() const
{
    return QStringLiteral("LanguageChoice { Language = %1, Label = %2 }")
        .arg(Language ? Language->Tag() : QString(), Label);
}

LanguageOptionsViewModel::LanguageOptionsViewModel(Localization::ConsoleLanguage* language,
                                                   AccountSaver saveToAccount,
                                                   std::function<bool()> mayRestart,
                                                   std::function<void()> restart, QObject* parent)
    : Core::ViewModelBase(parent), language_(Checked(language)), saveToAccount_(std::move(saveToAccount)),
      mayRestart_(std::move(mayRestart)), restart_(std::move(restart))
{
    // A null Language stands for the system's language, here and wherever a choice is compared or
    // saved.
    choices_.push_back(LanguageChoice{nullptr, Localization::OptionsTexts::SystemLanguage()});
    for (const AppLanguage* each : AppLanguage::All())
        choices_.push_back(LanguageChoice{each, each->Name()});

    const auto saved = Localization::LanguagePreference::Read(language_.FilePath());
    // No saved tag, or one that yields no language, ends as null and so selects the system entry.
    const AppLanguage* savedLanguage = saved ? AppLanguage::FromTag(*saved) : nullptr;
    loading_ = true;
    for (const auto& choice : choices_)
        if (choice.Language == savedLanguage)
            SetSelectedChoice(choice);
    loading_ = false;
}

// The selection is stored before OnChoice, which reads it from the member; choosing the same entry
// again saves nothing.
void LanguageOptionsViewModel::SetSelectedChoice(const std::optional<LanguageChoice>& value)
{
    if (value == selected_)
        return;
    selected_ = value;
    OnChoice();
    Q_EMIT selectedChoiceChanged();
}

void LanguageOptionsViewModel::OnChoice()
{
    // What a cleared selection should do is not settled: it changes nothing.
    if (loading_ || !selected_)
        return;
    const AppLanguage* choice = selected_->Language;
    // The restart row promises what the next start will apply: the choice when it was written, else what
    // the language file still says.
    const AppLanguage* applied = choice;
    // If the file still says French after a failed save of German, the row must be worked out from
    // French, not from the choice on screen.
    if (!language_.Save(choice)) {
        const auto saved = Localization::LanguagePreference::Read(language_.FilePath());
        applied = saved ? AppLanguage::FromTag(*saved) : nullptr;
    }
    const bool needed = language_.WillChange(applied);
    if (needed != restartNeeded_) {
        restartNeeded_ = needed;
        Q_EMIT restartNeededChanged();
    }
    // The command may not have been asked for yet; RestartCommand then sets its state when it
    // creates it.
    if (restartCommand_)
        restartCommand_->SetEnabled(CanRestart());
    // The account is told even when the file could not be written; the system entry is sent as no
    // tag.
    Core::FireAndForget(SaveToAccountAsync(choice ? std::optional<QString>(choice->Tag()) : std::nullopt));
}

// The tag is taken by value, since the coroutine can still be running after its caller has
// returned.
QCoro::Task<> LanguageOptionsViewModel::SaveToAccountAsync(std::optional<QString> tag)
{
    // The saver is copied: the page may go before the account answers.
    const AccountSaver saver = saveToAccount_;
    // These four failures are only traced, so the local choice stands; other exceptions leave the
    // coroutine and reach FireAndForget.
    try {
        co_await saver(std::move(tag));
    } catch (const Server::ServerUnavailableException& error) {
        Core::Trace(QStringLiteral("Langue non enregistrée dans le compte : ") + error.Message());
    } catch (const Server::AppApiException& error) {
        Core::Trace(QStringLiteral("Langue non enregistrée dans le compte : ") + error.Message());
    } catch (const Server::SessionEndedException& error) {
        Core::Trace(QStringLiteral("Langue non enregistrée dans le compte : ") + error.Message());
    } catch (const Server::ClientOutdatedException& error) {
        Core::Trace(QStringLiteral("Langue non enregistrée dans le compte : ") + error.Message());
    }
}

Core::Command* LanguageOptionsViewModel::RestartCommand()
{
    if (!restartCommand_) {
        // The page is the command's parent, so Qt deletes the command with it and the captured
        // pointer does not outlast its object.
        restartCommand_ = new Core::Command([this] { Restart(); }, this);
        restartCommand_->SetEnabled(CanRestart());
    }
    return restartCommand_;
}

void LanguageOptionsViewModel::Restart()
{
    // Asked again at the moment of use, because the answer may have changed since the command was
    // last enabled.
    if (CanRestart())
        restart_();
}

bool LanguageOptionsViewModel::CanRestart() const
{
    // With no permission function given, restarting is refused.
    return mayRestart_ && mayRestart_();
}

QStringList LanguageOptionsViewModel::ChoiceLabels() const
{
    return LabelsOf(choices_);
}

// Looks the selection up in the same list that supplies the labels, so that index and label agree.
int LanguageOptionsViewModel::SelectedIndex() const
{
    return IndexOf(choices_, selected_);
}

void LanguageOptionsViewModel::SetSelectedIndex(int index)
{
    SetSelectedChoice(EntryAt(choices_, index));
}

} // namespace Tarnivex::App
