#include "bridge/common/main_window_link.h"

#include <atomic>

#include "platform/base/errors.h"

namespace wd::bridge {

namespace {

std::atomic<MainWindowLink*> mainWindowLink{nullptr};

}  // namespace

std::string MainWindowLink::afterRecvMsg(const std::string&) {
  throw base::Error("No notification popup");
}

void MainWindowLink::AfterOpenChat(const std::string&) {
  throw base::Error("No notification popup");
}

void SetMainWindowLink(MainWindowLink* link) { mainWindowLink.store(link); }

MainWindowLink* GetMainWindowLink() { return mainWindowLink.load(); }

}  // namespace wd::bridge
