#include "bridge/common/main_window_link.h"

#include <atomic>

namespace wd::bridge {

namespace {

std::atomic<MainWindowLink*> mainWindowLink{nullptr};

}  // namespace

void SetMainWindowLink(MainWindowLink* link) { mainWindowLink.store(link); }

MainWindowLink* GetMainWindowLink() { return mainWindowLink.load(); }

}  // namespace wd::bridge
