// The page bridge as the service's page knows it: the functions of the page object "jvapi" in
// their order, with their parameters and kinds, and from them the requests the client
// answers. The tests hold the bridge's rows against these. A new page function goes into
// kExpectedPageFunctions at the place the page expects it.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "bridge/common/jvapi_tables.h"

namespace wd::test {

using bridge::PageFunctionKind;

struct ExpectedPageFunction {
  std::string_view name;
  int parameters;
  PageFunctionKind kind;
  std::string_view operation;  // kLocal: the operation it runs in the web process
};

inline constexpr ExpectedPageFunction kExpectedPageFunctions[] = {
    {"mouseover", 1, PageFunctionKind::kRequestNoResult, ""},
    {"apiVersion", 1, PageFunctionKind::kRequest, ""},
    {"sayHelloword", 1, PageFunctionKind::kRequest, ""},
    {"sendData", 1, PageFunctionKind::kRequest, ""},
    {"showPicBrowser", 1, PageFunctionKind::kRequest, ""},
    {"addMsg", 1, PageFunctionKind::kRequest, ""},
    {"editMsg", 1, PageFunctionKind::kRequest, ""},
    {"getMsg", 1, PageFunctionKind::kRequest, ""},
    {"delMsg", 1, PageFunctionKind::kRequest, ""},
    {"exeSQL", 1, PageFunctionKind::kRequest, ""},
    {"selSQL", 1, PageFunctionKind::kRequest, ""},
    {"captureImage", 1, PageFunctionKind::kRequest, ""},
    {"shakeWindow", 1, PageFunctionKind::kRequest, ""},
    {"exitApp", 1, PageFunctionKind::kRequest, ""},
    {"runPLMClient", 1, PageFunctionKind::kNeverAnswered, ""},
    {"locatPLMObj", 1, PageFunctionKind::kNeverAnswered, ""},
    {"setItem", 1, PageFunctionKind::kRequest, ""},
    {"setOtherItem", 1, PageFunctionKind::kRequest, ""},
    {"getAllFilePath", 1, PageFunctionKind::kRequest, ""},
    {"getItem", 1, PageFunctionKind::kRequest, ""},
    {"getOtherItem", 1, PageFunctionKind::kRequest, ""},
    {"rmItem", 1, PageFunctionKind::kRequest, ""},
    {"rmOtherItem", 1, PageFunctionKind::kRequest, ""},
    {"existItem", 1, PageFunctionKind::kRequest, ""},
    {"getDeviceStr", 0, PageFunctionKind::kRequestEmptyArgument, ""},
    {"getDeviceId", 0, PageFunctionKind::kRequestEmptyArgument, ""},
    {"getJVDeviceId", 0, PageFunctionKind::kRequestEmptyArgument, ""},
    {"getJVDeviceInfo", 1, PageFunctionKind::kRequest, ""},
    {"singleDeviceInfo", 1, PageFunctionKind::kRequest, ""},
    {"getFilesData", 1, PageFunctionKind::kRequest, ""},
    {"showIMConfForm", 0, PageFunctionKind::kRequestEmptyArgument, ""},
    {"execScript", 1, PageFunctionKind::kRequest, ""},
    {"MD5", 1, PageFunctionKind::kRequest, ""},
    {"fileCache", 1, PageFunctionKind::kRequest, ""},
    {"fileIsCached", 1, PageFunctionKind::kRequest, ""},
    {"localFileIsExists", 1, PageFunctionKind::kRequest, ""},
    {"fileSaveAs", 1, PageFunctionKind::kRequest, ""},
    {"fileSaveAsCopy", 1, PageFunctionKind::kRequest, ""},
    {"fileDownloadDirectory", 1, PageFunctionKind::kRequest, ""},
    {"GetCustomerSelectDirectory", 1, PageFunctionKind::kRequest, ""},
    {"openFile", 1, PageFunctionKind::kRequest, ""},
    {"openFolder", 1, PageFunctionKind::kRequest, ""},
    {"selectFiles", 1, PageFunctionKind::kRequest, ""},
    {"selectImages", 1, PageFunctionKind::kRequest, ""},
    {"saveBase64ToFile", 1, PageFunctionKind::kRequest, ""},
    {"localFileIsExistsSync", 1, PageFunctionKind::kLocal, "localFileIsExists"},
    {"setItemSync", 1, PageFunctionKind::kLocal, "setItem"},
    {"getItemSync", 1, PageFunctionKind::kLocal, "getItem"},
    {"rmItemSync", 1, PageFunctionKind::kLocal, "rmItem"},
    {"existItemSync", 1, PageFunctionKind::kLocal, "existItem"},
    {"getTypeAddressAsync", 1, PageFunctionKind::kLocal, "GetTypeAddress"},
    {"setClipboardValue", 1, PageFunctionKind::kRequest, ""},
    {"getClipboardValue", 1, PageFunctionKind::kRequest, ""},
    {"clearClipboardValue", 1, PageFunctionKind::kRequest, ""},
    {"updateMsgNum", 1, PageFunctionKind::kRequest, ""},
    {"loginIsFail", 1, PageFunctionKind::kNeverAnswered, ""},
    {"afterRecvMsg", 1, PageFunctionKind::kRequest, ""},
    {"showMainForm", 1, PageFunctionKind::kRequestEmptyArgument, ""},
    {"setTopBarColor", 1, PageFunctionKind::kRequest, ""},
    {"afterOpenChat", 1, PageFunctionKind::kRequest, ""},
    {"getFileBase64Sync", 1, PageFunctionKind::kLocal, "getFileBase64Sync"},
    {"getImageBase64Sync", 1, PageFunctionKind::kLocal, "getImageBase64Sync"},
    {"getImageThumbBase64Sync", 1, PageFunctionKind::kLocal, "getImageThumbBase64Sync"},
    {"getLoginQRCode", 1, PageFunctionKind::kRequest, ""},
    {"uploadFile", 1, PageFunctionKind::kRequest, ""},
    {"cancelUploadFile", 1, PageFunctionKind::kRequest, ""},
    {"downloadFile", 1, PageFunctionKind::kRequest, ""},
    {"bulkDownLoad", 1, PageFunctionKind::kRequest, ""},
    {"killAllTask", 1, PageFunctionKind::kRequest, ""},
    {"afterDropFiles", 1, PageFunctionKind::kRequest, ""},
    {"setLoginPage", 1, PageFunctionKind::kRequest, ""},
    {"setMainPage", 1, PageFunctionKind::kRequest, ""},
    {"configShortcutKeys", 1, PageFunctionKind::kRequest, ""},
    {"getShortcutKeys", 1, PageFunctionKind::kRequest, ""},
    {"openWebBrowser", 1, PageFunctionKind::kRequest, ""},
    {"setPLMUserInfo", 1, PageFunctionKind::kRequest, ""},
    {"winIsNormal", 1, PageFunctionKind::kRequest, ""},
    {"reloadThePcProject", 1, PageFunctionKind::kRequest, ""},
    {"getVersionInfo", 1, PageFunctionKind::kRequest, ""},
    {"OpenProcess", 1, PageFunctionKind::kRequest, ""},
    {"GetchrmMainFocus", 1, PageFunctionKind::kRequest, ""},
    {"CommonFunHandle", 1, PageFunctionKind::kRequest, ""},
    {"IsRegistry", 1, PageFunctionKind::kRequest, ""},
    {"GetSpecialFileDirectory", 1, PageFunctionKind::kRequest, ""},
    {"GetCustomerSelectDiskFreeSpace", 1, PageFunctionKind::kRequest, ""},
};

// The one request the client answers that no page function sends: the page runs it inside
// the web process (getTypeAddressAsync).
inline constexpr std::string_view kExpectedRequestWithoutPageFunction = "GetTypeAddress";

// The requests the client answers: those the page's functions send, but for the ones never
// answered, and kExpectedRequestWithoutPageFunction.
inline std::set<std::string> ExpectedAnsweredRequests() {
  std::set<std::string> names{std::string(kExpectedRequestWithoutPageFunction)};
  for (const ExpectedPageFunction& function : kExpectedPageFunctions) {
    if (function.kind != PageFunctionKind::kLocal &&
        function.kind != PageFunctionKind::kNeverAnswered)
      names.emplace(function.name);
  }
  return names;
}

// The names one a line: a failed comparison of two such texts shows both whole, and their
// difference line by line.
template <typename Names>
std::string OneNameALine(const Names& names) {
  std::string text;
  for (const auto& name : names) text.append(std::string_view(name)).append("\n");
  return text;
}

}  // namespace wd::test
