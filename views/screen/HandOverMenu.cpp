/*
 * Turns the hand-over callbacks into menu content and menu clicks back into calls. RebuildAsync
 * looks for a guest, a leaving guest and a pending proposal, in that order, and loads colleagues
 * only when it finds none of them. Its results go through Set, which fills either the plain
 * entries or the colleagues and empties the other. Clicks arrive as indexes into these lists; Run
 * starts the chosen action and passes its outcome text to the notice.
 */
#include "views/screen/HandOverMenu.h"

#include "core/UnexpectedErrors.h"
#include "localization/SessionsTexts.h"

#include <QVariantMap>

namespace Tarnivex::Views {

using Localization::SessionsTexts;

namespace {

// A missing callback, no value and an empty text all come out as nullopt, so RebuildAsync needs
// one test per state.
std::optional<QString> Read(const ScreenTransferActions::Text& text)
{
    if (!text)
        return std::nullopt;
    std::optional<QString> value = text();
    if (value && value->isEmpty())
        return std::nullopt;
    return value;
}

} // namespace

HandOverMenu::HandOverMenu(std::optional<ScreenTransferActions> actions, Notice notice, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), notice_(std::move(notice))
{
}

QVariantList HandOverMenu::Entries() const
{
    QVariantList entries;
    for (const Entry& item : items_)
        entries.append(
            QVariantMap{{QStringLiteral("text"), item.Text}, {QStringLiteral("enabled"), bool(item.Action)}});
    return entries;
}

QStringList HandOverMenu::Colleagues() const
{
    return colleagueLabels_;
}

void HandOverMenu::Set(std::vector<Entry> items, std::vector<QPointer<QObject>> colleagues)
{
    items_ = std::move(items);
    colleagues_ = std::move(colleagues);
    colleagueLabels_.clear();
    // A destroyed colleague still gets an empty label, which keeps label positions equal to the
    // indexes that invite and pass receive.
    for (const QPointer<QObject>& colleague : colleagues_)
        colleagueLabels_.append(colleague ? colleague->property("label").toString() : QString());
    Q_EMIT entriesChanged();
}

HandOverMenu::Entry HandOverMenu::WithNotice(QString text, std::function<QCoro::Task<QString>()> action) const
{
    // Only pairs the text with the action; the notice itself is given in Run. An empty action
    // makes a disabled entry.
    return Entry{std::move(text), action ? std::move(action) : nullptr};
}

QCoro::Task<void> HandOverMenu::RebuildAsync()
{
    if (!actions_)
        co_return;
    const ScreenTransferActions& actions = *actions_;
    if (const auto guest = Read(actions.Guest)) {
        Set({Entry{SessionsTexts::GuestChip(*guest), nullptr},
             WithNotice(SessionsTexts::GuestRemove(), actions.RemoveGuest)},
            {});
        co_return;
    }
    if (const auto leaving = Read(actions.LeavingGuest)) {
        Set({Entry{SessionsTexts::GuestLeavingChip(*leaving), nullptr}}, {});
        co_return;
    }
    if (const auto pending = Read(actions.PendingLabel)) {
        Set({Entry{*pending, nullptr}, WithNotice(SessionsTexts::TransferCancel(), actions.Cancel)}, {});
        co_return;
    }
    // Holds the place while the colleagues load.
    Set({Entry{SessionsTexts::TransferLoading(), nullptr}}, {});
    if (!actions.LoadColleagues) {
        Set({Entry{SessionsTexts::TransferNoColleague(), nullptr}}, {});
        co_return;
    }
    // The menu can be destroyed during the wait: self detects it, and the local copy of the
    // callback does not depend on the member.
    const QPointer<HandOverMenu> self(this);
    const auto load = actions.LoadColleagues;
    ScreenTransferActions::Colleagues answer = co_await load();
    if (!self)
        co_return;
    // When the answer has both colleagues and a message, the colleagues win and the message is not
    // shown.
    if (!answer.first.empty()) {
        std::vector<QPointer<QObject>> colleagues;
        for (QObject* colleague : answer.first)
            colleagues.emplace_back(colleague);
        Set({}, std::move(colleagues));
        co_return;
    }
    Set({Entry{answer.second && !answer.second->isEmpty() ? *answer.second
                                                          : SessionsTexts::TransferNoColleague(),
               nullptr}},
        {});
}

void HandOverMenu::rebuild()
{
    Core::FireAndForget(RebuildAsync());
}

void HandOverMenu::Run(std::function<QCoro::Task<QString>()> action)
{
    if (!action)
        return;
    // The lambda captures nothing and takes its values as parameters, which the coroutine frame
    // keeps; captures would die with the temporary lambda at the first suspension.
    Core::FireAndForget([](QPointer<HandOverMenu> self, std::function<QCoro::Task<QString>()> run,
                           Notice notice) -> QCoro::Task<void> {
        const QString outcome = co_await run();
        // The action runs to its end even if the menu goes away; only the notice is dropped then,
        // as it is for an empty outcome.
        if (self && !outcome.isEmpty())
            notice(outcome);
    }(QPointer<HandOverMenu>(this), std::move(action), notice_));
}

void HandOverMenu::trigger(int index)
{
    // An index outside the current entries is ignored, and Run ignores an entry without an action.
    if (index >= 0 && std::size_t(index) < items_.size())
        Run(items_[std::size_t(index)].Action);
}

void HandOverMenu::invite(int colleague)
{
    if (!actions_ || !actions_->Invite || colleague < 0 || std::size_t(colleague) >= colleagues_.size())
        return;
    QPointer<QObject> who = colleagues_[std::size_t(colleague)];
    // The colleague may have been destroyed since the menu was built.
    if (!who)
        return;
    Run([invite = actions_->Invite, who]() { return invite(who.data()); });
}

void HandOverMenu::pass(int colleague)
{
    if (!actions_ || !actions_->Offer || colleague < 0 || std::size_t(colleague) >= colleagues_.size())
        return;
    QPointer<QObject> who = colleagues_[std::size_t(colleague)];
    if (!who)
        return;
    // The closure owns a copy of the callback and a guarded pointer, so it needs nothing from the
    // menu while it runs.
    Run([offer = actions_->Offer, who]() { return offer(who.data()); });
}

} // namespace Tarnivex::Views
