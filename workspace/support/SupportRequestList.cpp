/*
 * Keeps the support request items in one ObjectListModel, newest first, and derives three counters
 * and a search from it. Insert and Remove change that model, whose row signals the search follows
 * by itself, and then recount; Updated has the search test one item again before the recount. An
 * item's record must be changed before Updated is called, since both steps read its current
 * values.
 */
#include "SupportRequestList.h"

#include "SupportRequestItemViewModel.h"
#include "SupportRequestSearch.h"

#include "workspace/devices/ObjectListModel.h"

namespace Tarnivex::Workspace {

namespace {

std::int64_t CreatedTicks(const QObject* item)
{
    // The cast is unchecked, so the model may hold nothing but SupportRequestItemViewModel rows.
    return static_cast<const SupportRequestItemViewModel*>(item)->CreatedAt().UtcTicks();
}

} // namespace

SupportRequestList::SupportRequestList(QObject* parent)
    : QObject(parent), model_(new ObjectListModel(this)), shown_(new SupportRequestSearch(model_, this))
{
    connect(model_, &ObjectListModel::countChanged, this, &SupportRequestList::countChanged);
}

int SupportRequestList::Size() const
{
    return model_->Size();
}

QList<SupportRequestItemViewModel*> SupportRequestList::Items() const
{
    QList<SupportRequestItemViewModel*> items;
    items.reserve(model_->Size());
    for (int i = 0; i < model_->Size(); ++i)
        items.append(model_->As<SupportRequestItemViewModel>(i));
    return items;
}

SupportRequestItemViewModel* SupportRequestList::Find(const QUuid& id) const
{
    for (int i = 0; i < model_->Size(); ++i)
        if (auto* item = model_->As<SupportRequestItemViewModel>(i); item->Id() == id)
            return item;
    return nullptr;
}

void SupportRequestList::Insert(SupportRequestItemViewModel* item)
{
    // Before the first item created at the same time or earlier.
    const std::int64_t created = item->CreatedAt().UtcTicks();
    int at = 0;
    // With creation ticks 30, 20, 20, 10 in the list, a new item of 20 stops at index 1, ahead of
    // its equals; in an empty list it gets 0.
    while (at < model_->Size() && CreatedTicks(model_->At(at)) > created)
        ++at;
    model_->Insert(at, item);
    RefreshSummary();
}

void SupportRequestList::Updated(SupportRequestItemViewModel* item)
{
    // The creation time is the item's from its first record: a row never moves.
    shown_->Refilter(item);
    RefreshSummary();
}

bool SupportRequestList::Remove(SupportRequestItemViewModel* item)
{
    const int at = model_->IndexOf(item);
    if (at < 0)
        return false;
    model_->RemoveAt(at);
    RefreshSummary();
    return true;
}

void SupportRequestList::StampPushed(SupportRequestItemViewModel& item)
{
    // Raised before use: the first stamp is 1, above the 0 that LastStamp gives before any push.
    item.Stamp = ++stampCounter_;
}

void SupportRequestList::RefreshSummary()
{
    int pending = 0;
    int connected = 0;
    int control = 0;
    for (int i = 0; i < model_->Size(); ++i) {
        const auto* item = model_->As<SupportRequestItemViewModel>(i);
        pending += item->IsPending() ? 1 : 0;
        connected += item->HasAgent() && item->IsAgentOnline() ? 1 : 0;
        control += item->Control() == u"granted" ? 1 : 0;
    }
    // Stores before signalling, so a slot that reads the counter gets the new value, and stays
    // silent when the count is unchanged.
    const auto set = [this](int& field, int value, void (SupportRequestList::*changed)()) {
        if (field == value)
            return;
        field = value;
        Q_EMIT(this->*changed)();
    };
    set(pendingCount_, pending, &SupportRequestList::pendingCountChanged);
    set(connectedCount_, connected, &SupportRequestList::connectedCountChanged);
    set(controlCount_, control, &SupportRequestList::controlCountChanged);
}

void SupportRequestList::SetSearchText(const QString& text)
{
    // Compared as typed, while the search trims: adding a trailing blank still signals here but
    // leaves the shown rows alone.
    if (searchText_ == text)
        return;
    searchText_ = text;
    shown_->SetText(text);
    Q_EMIT searchTextChanged();
}

} // namespace Tarnivex::Workspace
