// The browser half of the page bridge: the dispatcher that answers the page's requests, and
// the operations, each a request text to an answer text. An operation that waits (a transfer,
// a dialog) takes the request's Reply instead, returns at once and answers through it later;
// it never runs a main loop of its own. Only the browser process includes this header; the
// web process's operations are in bridge/ops/local_operations.h.
//
// Threads: the dispatcher and the operations run on the GTK main thread of the browser process;
// the message store's statements run on the data module's connection thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/ops/local_operations.h"
#include "platform/os/sealed_file.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace wd::engine {
class Browser;
class ProcessMessageReply;
struct ProcessMessage;
}  // namespace wd::engine

namespace wd::bridge {

class Reply;

// The largest request text the dispatcher reads: a longer one is answered "errcode" 1 without
// being read or run.
inline constexpr size_t kMaxRequestBytes = size_t{64} << 20;

class TJVApi : public LocalOperations {
 public:
  TJVApi() = delete;

  // Answers a request of the page in `browser` through `reply`, the reply to its message:
  // true when the request's name is one the client answers (the answer has then been sent, or
  // will be once the operation's wait ends, unless the operation failed without an answer),
  // false for any other name (nothing is sent). An answer that comes after `browser` or its
  // document is gone is dropped.
  static bool handleProcessMessageReceived(engine::Browser& browser,
                                           const engine::ProcessMessage& message,
                                           std::unique_ptr<engine::ProcessMessageReply> reply);
  // The dispatcher's part after the message: answers the request `name` with `argument`
  // through `reply`. False for a name it does not answer.
  static bool Dispatch(std::string_view name, const std::string& argument, const Reply& reply);
  // Answers a request through `reply` with a message named `AMsg` that carries `answer`.
  // Always "".
  static std::string sendResultMsg(engine::ProcessMessageReply& reply, const std::string& AMsg,
                                   os::TextOrFile answer);

  // The digest of the request text.
  static std::string MD5(const std::string& data);

  // Files, transfers and caches.
  static std::string uploadFile(const std::string& data);
  static std::string cancelUploadFile(const std::string& data);
  static std::string downloadFile(const std::string& data);
  static std::string killAllTask(const std::string& data);
  static void fileCache(const std::string& data, const Reply& reply);
  static std::string fileIsCached(const std::string& data);
  static void fileSaveAs(const std::string& data, const Reply& reply);
  static void fileSaveAsCopy(const std::string& data, const Reply& reply);
  static std::string fileDownloadDirectory(const std::string& data);
  static void GetCustomerSelectDirectory(const std::string& data, const Reply& reply);
  static void bulkDownLoad(const std::string& data, const Reply& reply);
  static std::string openFile(const std::string& data);
  static std::string openFolder(const std::string& data);
  static std::string GetSpecialFileDirectory(const std::string& data);
  static std::string GetCustomerSelectDiskFreeSpace(const std::string& data);

  // The message store and SQL on the data module's connection: they answer from its thread
  // (bridge/ops/message_store.h).
  static void addMsg(const std::string& data, const Reply& reply);
  static std::string editMsg(const std::string& data);
  static void getMsg(const std::string& data, const Reply& reply);
  static std::string delMsg(const std::string& data);
  static void exeSQL(const std::string& data, const Reply& reply);
  static void selSQL(const std::string& data, const Reply& reply);

  // The notification popup, through the main window: a notice for it (answers "", no answer
  // when it fails) and the chat the page opened (a result object).
  static std::string afterRecvMsg(const std::string& data);
  static std::string afterOpenChat(const std::string& data);

  // The screenshot tool's hot keys.
  static void configShortcutKeys(const std::string& data, const Reply& reply);
  static std::string getShortcutKeys(const std::string& data);
  // Device identity and the login QR code (bridge/ops/device.cpp).
  static std::string getDeviceStr(const std::string& data);
  static std::string getDeviceId(const std::string& data);
  static std::string getJVDeviceId(const std::string& data);
  static std::string getJVDeviceInfo(const std::string& data);
  static std::string singleDeviceInfo(const std::string& data);
  static std::string getLoginQRCode(const std::string& data);
  // Resident set size in bytes, stopping at 4294967295. Throws wd::base::Error when it cannot
  // be read.
  static uint32_t CurrentMemoryUsage();
  static int GetProcessThreadCount();
  // The local IPv4 address as dotted text; "" when there is none.
  static std::string GetLocalIP();
  // "00-1A-2B-3C-4D-5E" for the IPv4 text `IP`; "" when unknown.
  static std::string GetMACByIP(const std::string& IP);
  // The picture viewer: "errcode" 0 once it shows the request's pictures.
  static std::string showPicBrowser(const std::string& data);

  // The main window, programs and the page's scripts (bridge/ops/windows.cpp,
  // bridge/ops/processes.cpp and, for those that wait, bridge/browser/window_operations.cpp).
  static std::string mouseover(const std::string& data);
  static void apiVersion(const std::string& data, const Reply& reply);
  static void sayHelloword(const std::string& data, const Reply& reply);
  static void sendData(const std::string& data, const Reply& reply);
  static void shakeWindow(const std::string& data, const Reply& reply);
  static std::string exitApp(const std::string& data);
  static std::string showIMConfForm(const std::string& data);
  static std::string execScript(const std::string& data);
  static std::string updateMsgNum(const std::string& data);
  static std::string showMainForm(const std::string& data);
  static std::string setTopBarColor(const std::string& data);
  static std::string setLoginPage(const std::string& data);
  static std::string setMainPage(const std::string& data);
  static std::string reloadThePcProject(const std::string& data);
  static std::string openWebBrowser(const std::string& data);
  static std::string setPLMUserInfo(const std::string& data);
  static std::string winIsNormal(const std::string& data);
  static std::string getVersionInfo(const std::string& data);
  static std::string OpenProcess(const std::string& data);
  static std::string GetchrmMainFocus(const std::string& data);
  // Builds its answer on a worker thread; runs the page's function with it, then answers.
  static void CommonFunHandle(const std::string& data, const Reply& reply);
  static std::string IsRegistry(const std::string& data);

  // Dialogs, the clipboard, the drop list and the screenshot (bridge/browser/dialog_operations.cpp;
  // the file information itself is in bridge/ops/file_info.h).
  static void selectFiles(const std::string& data, const Reply& reply);
  static void selectImages(const std::string& data, const Reply& reply);
  static std::string afterDropFiles(const std::string& data);
  static std::string setClipboardValue(const std::string& data);
  static void getClipboardValue(const std::string& data, const Reply& reply);
  static std::string clearClipboardValue(const std::string& data);
  static void captureImage(const std::string& data, const Reply& reply);
  // Puts the file `FileList` on the clipboard, to be copied (`bCopy`) or moved. Always "".
  static std::string CutOrCopyFiles(const std::string& FileList, bool bCopy);
  // The file-information objects of the clipboard's files, and its picture as a JPEG object.
  static Json clipboardFilesInfo(const std::vector<std::string>& files, bool withContent);
  static Json clipboardImageInfo(GdkPixbuf* picture);
  // LocalOperations' getFilesData and saveBase64ToFile, run on a worker thread: reading,
  // decoding and encoding the content take as long as the content is large.
  static void getFilesData(const std::string& data, const Reply& reply);
  static void saveBase64ToFile(const std::string& data, const Reply& reply);
};

// A request the dispatcher answers: its name and the function that answers it, at once
// (`run`), or later through the request's reply for an operation that waits (`start` returns
// at once). A row sets exactly one of the two.
struct Operation {
  constexpr Operation() = default;
  constexpr Operation(std::string_view name, std::string (*run)(const std::string& data))
      : name(name), run(run) {}
  constexpr Operation(std::string_view name,
                      void (*start)(const std::string& data, const Reply& reply))
      : name(name), start(start) {}

  std::string_view name;
  std::string (*run)(const std::string& data) = nullptr;
  void (*start)(const std::string& data, const Reply& reply) = nullptr;
};

// The requests the dispatcher answers (the JVAPI_BROWSER rows), in the order it compares them.
std::span<const Operation> AnsweredRequests();

}  // namespace wd::bridge
