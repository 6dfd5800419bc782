/*
 * Keeps one process-wide pointer to the linked roles. A RolesLink sets it while it lives, and each
 * Linked accessor reads it and throws when it or the asked role is null.
 */
#include "bridge/common/main_window_link.h"

#include <atomic>

#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

// Points at the link's own copy of the roles, not at the caller's struct; null while nothing is
// linked.
std::atomic<const MainWindowRoles*> linkedRoles{nullptr};

template <class Role>
Role& Linked(Role* MainWindowRoles::*role) {
  const MainWindowRoles* roles = linkedRoles.load();
  if (roles == nullptr || roles->*role == nullptr) throw base::Error("No main window");
  return *(roles->*role);
}

}  // namespace

RolesLink::RolesLink(const MainWindowRoles& roles) : roles_(roles) {
  const MainWindowRoles* none = nullptr;
  // Succeeds only while the pointer is still null, so a second live link throws and the first
  // stays linked.
  if (!linkedRoles.compare_exchange_strong(none, &roles_))
    throw base::Error("The main window's roles are linked already");
}

RolesLink::~RolesLink() { linkedRoles.store(nullptr); }

MainWindowRoles LinkedRoles() {
  const MainWindowRoles* roles = linkedRoles.load();
  return roles != nullptr ? *roles : MainWindowRoles{};
}

MainPage& LinkedPage() { return Linked(&MainWindowRoles::page); }
MainBrowser& LinkedBrowser() { return Linked(&MainWindowRoles::browser); }
MainWindow& LinkedWindow() { return Linked(&MainWindowRoles::window); }
NotifyPopup& LinkedPopup() { return Linked(&MainWindowRoles::popup); }
ZizExchange& LinkedZiz() { return Linked(&MainWindowRoles::ziz); }
VersionInfo& LinkedVersion() { return Linked(&MainWindowRoles::version); }

}  // namespace wd::bridge
