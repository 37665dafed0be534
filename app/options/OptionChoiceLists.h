#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace Tarnivex::App {

// What the option pages share about their lists of entries that carry an id and a label.

// Ids compare ordinally, and a null id (the default or automatic entry) only equals a null id.
inline bool SameId(const QString& a, const QString& b)
{
    return a.isNull() == b.isNull() && a == b;
}

template <class Choice> std::optional<Choice> OptionalOf(const Choice* choice)
{
    return choice ? std::optional<Choice>(*choice) : std::nullopt;
}

template <class Choice> QStringList LabelsOf(const std::vector<Choice>& choices)
{
    QStringList labels;
    labels.reserve(static_cast<qsizetype>(choices.size()));
    for (const auto& choice : choices)
        labels.append(choice.Label);
    return labels;
}

// The position of the selected entry for the view; -1 for none.
template <class Choice> int IndexOf(const std::vector<Choice>& choices, const std::optional<Choice>& selected)
{
    if (!selected)
        return -1;
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i] == *selected)
            return static_cast<int>(i);
    return -1;
}

// The entry the view picked; none for -1 (a cleared selection) or a position outside the list.
template <class Choice> std::optional<Choice> EntryAt(const std::vector<Choice>& choices, int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= choices.size())
        return std::nullopt;
    return choices[static_cast<std::size_t>(index)];
}

// One device list of an option page and its selected entry. Replace and Select say whether anything
// changed, for the page to announce it.
template <class Choice> class DeviceList {
public:
    const std::vector<Choice>& Entries() const { return entries_; }
    const std::optional<Choice>& Selected() const { return selected_; }

    QStringList Labels() const { return LabelsOf(entries_); }
    int SelectedIndex() const { return IndexOf(entries_, selected_); }
    std::optional<Choice> At(int index) const { return EntryAt(entries_, index); }
    // Whether the selected entry is the stored device, listed while it is not present.
    bool IsSelectedUnplugged() const { return selected_ && selected_->IsUnplugged; }

    bool Replace(std::vector<Choice> entries)
    {
        if (entries == entries_)
            return false;
        entries_ = std::move(entries);
        return true;
    }
    bool Select(const std::optional<Choice>& value)
    {
        if (value == selected_)
            return false;
        selected_ = value;
        return true;
    }

private:
    std::vector<Choice> entries_;
    std::optional<Choice> selected_;
};

} // namespace Tarnivex::App
