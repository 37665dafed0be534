/*
 * Follows the link state of one screen view for its tab header and outlives the view if need be,
 * since it holds the view only through a QPointer.
 */
#include "views/screen/ScreenTab.h"

#include "views/screen/ScreenViewerView.h"

#include "core/Errors.h"

namespace Tarnivex::Views {

namespace {

// Runs in the first member initialiser, so a null view throws before label_ and link_ are read
// through it.
ScreenViewerView* Required(ScreenViewerView* view)
{
    if (!view)
        throw Core::ArgumentError("view");
    return view;
}

} // namespace

// label_ is fixed here: a blank machine name falls back to the view's title.
ScreenTab::ScreenTab(ScreenViewerView* view, QObject* parent)
    : QObject(parent), view_(Required(view)),
      label_(view->MachineName().trimmed().isEmpty() ? view->Title() : view->MachineName()),
      link_(view->Controller().Link())
{
    connect(view->ControllerObject(), &ScreenSessionController::linkStateChanged, this, [this] {
        if (view_)
            SetLink(view_->Controller().Link());
    });
}

QString ScreenTab::Title() const
{
    return view_ ? view_->Title() : QString();
}

ScreenChat* ScreenTab::Chat() const
{
    return view_ ? view_->Chat() : nullptr;
}

void ScreenTab::SetLink(const QString& link)
{
    if (link == link_)
        return;
    link_ = link;
    Q_EMIT linkChanged();
}

void ScreenTab::SetSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    Q_EMIT isSelectedChanged();
}

} // namespace Tarnivex::Views
