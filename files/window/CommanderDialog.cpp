/*
 * Holds the state of a single reusable dialog and signals each showing or hiding, so a new Show
 * replaces the previous content.
 */
#include "CommanderDialog.h"

namespace Tarnivex::Files {

// Stops before the last extension: "a.b.txt" gives 3. A leading dot is no extension, so ".profile"
// gives 8.
int CommanderDialog::SelectionEnd() const
{
    const auto dot = input_.lastIndexOf(u'.');
    return dot > 0 ? static_cast<int>(dot) : static_cast<int>(input_.size());
}

void CommanderDialog::Show(QString title, std::optional<QString> body, std::optional<QString> input,
                           bool forAll, QStringList buttons, int defaultIndex)
{
    title_ = std::move(title);
    hasBody_ = body.has_value();
    body_ = body.value_or(QString());
    hasInput_ = input.has_value();
    input_ = input.value_or(QString());
    showForAll_ = forAll;
    buttons_ = std::move(buttons);
    defaultIndex_ = defaultIndex;
    shown_ = true;
    Q_EMIT changed();
}

void CommanderDialog::Hide()
{
    shown_ = false;
    Q_EMIT changed();
}

} // namespace Tarnivex::Files
