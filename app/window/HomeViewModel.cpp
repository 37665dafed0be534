#include "app/window/HomeViewModel.h"

#include "app/window/Navigator.h"

namespace Tarnivex::App {

HomeViewModel::HomeViewModel(Navigator& navigator, const Contracts::AppUserProfile& profile)
    : navigator_(navigator), displayName_(profile.DisplayName()), email_(profile.Email()),
      organizationName_(profile.OrganizationName()),
      signOut_(new Core::Command(Core::Command::AsyncAction([this] { return SignOutAsync(); }), this))
{
}

QCoro::Task<> HomeViewModel::SignOutAsync()
{
    Navigator& navigator = navigator_;
    // Shows the sign-in page, which disposes this page.
    co_await navigator.SignOutAsync();
}

} // namespace Tarnivex::App
