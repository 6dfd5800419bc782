// The page's operations on the main window, its page and browser, the ZIZ client and the
// version, each through its linked role. Guarded ones answer a failure as "errcode" 1; unguarded
// ones let it end the request without an answer.
#include <glib.h>

#include <nlohmann/json.hpp>

#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "bridge/common/reply.h"
#include "bridge/ops/windows.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/json_text.h"

namespace wd::bridge {

namespace {

// "_data" = the request read leniently, "errcode" 0, built outside the failure handling.
std::string UnguardedResult(const std::string& data) {
  Json result = Json::object();
  result["_data"] = ReadLenient(data);
  result["errcode"] = 0;
  return AnswerText(result);
}

// A main-window call whose failure leaves "_data" out: "_data" goes in once it returned.
std::string ResultAfter(const std::string& data, const std::function<void(const Json&)>& call) {
  return ResultObject(data, [&](Json& result, const Json& request) {
    result.erase("_data");
    call(request);
    result["_data"] = nullptr;
    result["errcode"] = 0;
  });
}

constexpr char kCommonFunHandleScript[] = "commonFunHandle(%s);";

}  // namespace

std::string windows::mouseover(const std::string& data) { return data; }

std::string windows::exitApp(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    LinkedWindow().exitApp();
    result["errcode"] = 0;
  });
}

// Unguarded.
std::string windows::showIMConfForm(const std::string&) {
  LinkedWindow().ShowIMConfForm();
  return "";
}

std::string windows::execScript(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    const std::string script = MemberText(request, "script");
    const std::string frameName = MemberText(request, "frameName");
    LinkedBrowser().RunFrameScript(frameName, script);
    result["errcode"] = 0;
  });
}

// Unguarded.
std::string windows::updateMsgNum(const std::string& data) {
  ZizExchange& ziz = LinkedZiz();
  if (ziz.StartLoginType() == 1) ziz.setDataToPLM("updateWDmsgNum", data);
  return UnguardedResult(data);
}

// Unguarded; the page's call always carries "".
std::string windows::showMainForm(const std::string& data) {
  LinkedWindow().showMainFormTop();
  return UnguardedResult(data);
}

// Unguarded.
std::string windows::setTopBarColor(const std::string& data) {
  LinkedWindow().setTopBarColor(data);
  return "";
}

std::string windows::setLoginPage(const std::string& data) {
  return ResultAfter(data, [](const Json&) {
    MainWindow& window = LinkedWindow();
    window.setLoginPage();
    window.CloseScrollForm();
  });
}

std::string windows::setMainPage(const std::string& data) {
  return ResultAfter(data, [](const Json& request) {
    const int64_t height = MemberInt(request, "height");
    const int64_t width = MemberInt(request, "width");
    LinkedWindow().setMainPage(static_cast<int>(width), static_cast<int>(height));
  });
}

std::string windows::reloadThePcProject(const std::string& data) {
  return ResultAfter(data, [](const Json&) { LinkedWindow().reloadThePcProject(); });
}

// The ZIZ client's answer is not looked at; no "errcode" on success.
std::string windows::setPLMUserInfo(const std::string& data) {
  return ResultObject(data,
                      [&data](Json&, const Json&) { LinkedZiz().setDataToPLM("setWDUser", data); });
}

std::string windows::winIsNormal(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    result["errcode"] = 0;
    const MainWindow& window = LinkedWindow();
    // Minimized and maximized windows answer no "result".
    if (window.State() == MainWindow::WindowState::kNormal) result["result"] = window.Visible();
  });
}

std::string windows::getVersionInfo(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    result["errcode"] = 0;
    result["version"] = LinkedVersion().GetVersionInfo();
    const base::GCharPtr current(g_get_current_dir());
    std::string folder = current.get();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    result["currentdir"] = folder;
  });
}

std::string windows::GetchrmMainFocus(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json& request) {
    MainBrowser& browser = LinkedBrowser();
    if (MemberBool(request, "isFront")) LinkedWindow().act_ShowExecute();
    browser.FocusBrowser();
    result["errcode"] = 0;
  });
}

// The page sees the object twice: through its function commonFunHandle and as the answer.
void windows::CommonFunHandle(const std::string& data, const Reply& reply) {
  AnswerFromWorker(
      "CommonFunHandle", reply,
      [data] {
        return ResultObject(data, [](Json& result, const Json& request) {
          result["_data"] = request;
          result["retData"] = request;
          result["errcode"] = 0;
        });
      },
      [](const std::string& answer) {
        std::string script = kCommonFunHandleScript;
        script.replace(script.find("%s"), 2, base::AsciiJsonText(answer));
        LinkedPage().RunMainFrameScript(script);
      });
}

}  // namespace wd::bridge
