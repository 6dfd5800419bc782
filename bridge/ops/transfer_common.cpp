/*
 * Shared helpers for the file and transfer operations: a blank test, the main window's handle,
 * script calls into the main window's page, and download-to-a-path jobs. MainWindowHandle and
 * RunPageEvent reach the page through LinkedRoles() and give 0 or do nothing while no page is
 * linked. QueueDownloadCopy builds a property object, fills it from its arguments and hands it to
 * the work task's pool, which then owns it.
 */
#include "bridge/ops/transfer_common.h"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/common/main_window_link.h"
#include "core/entity/ent_clas.h"
#include "core/transfer/work_task.h"

namespace wd::bridge {

bool IsBlank(const std::string& text) {
  // The cast to unsigned keeps the bytes of multi-byte UTF-8 (128 and up) from counting as blank;
  // an empty text is blank, since all_of holds on an empty range.
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

int32_t MainWindowHandle() {
  const MainPage* page = LinkedRoles().page;
  return page != nullptr ? static_cast<int32_t>(page->WindowHandle()) : 0;
}

void RunPageEvent(const char* function, const Json& argument) {
  // For example, RunPageEvent("ExecutiveFunction", {"ExecutiveType": "x"}) runs
  // ExecutiveFunction({"ExecutiveType":"x"}); in the page.
  if (MainPage* page = LinkedRoles().page)
    page->RunMainFrameScript(std::string(function) + "(" + AsciiAnswerText(argument) + ");");
}

void callExecutiveFunction(const std::string& executiveType) {
  RunPageEvent("ExecutiveFunction", Json{{"ExecutiveType", executiveType}});
}

void QueueDownloadCopy(const std::string* data, const std::string& url, const std::string& target,
                       int32_t number, int32_t completeExecution, const std::string& executiveType,
                       bool replace) {
  auto job = std::make_unique<core::TEntClas>();
  if (data != nullptr) job->sSetProp("data", *data);
  job->iSetProp("handle", MainWindowHandle());
  job->sSetProp("url", url);
  job->sSetProp("Storage", target);
  job->iSetProp("number", number);
  job->iSetProp("completeExecution", completeExecution);
  job->sSetProp("ExecutiveType", executiveType);
  // Without `replace` the "coverage" property is left unset rather than set to 0.
  if (replace) job->iSetProp("coverage", 1);
  // The job is moved into the pool, so `job` is empty after this line.
  core::WorkTask().AddDownloadFileWorkCopy(std::move(job));
}

}  // namespace wd::bridge
