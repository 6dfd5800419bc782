// The operations of the page bridge, each a request text to an answer text, and the browser
// half that answers the page's requests.
//
// Threads: the browser half and the operations run on the GTK main thread of the browser
// process. The operations that also run inside the web process (its local functions) touch
// only the file system and ExeDir.
#pragma once

#include <string>
#include <vector>

namespace wd::engine {
class Browser;
struct ProcessMessage;
}  // namespace wd::engine

namespace wd::bridge {

class TJVApi {
 public:
  TJVApi() = delete;

  // Answers a request of the page in `browser`: true when the request's name is one the
  // client answers (the answer has then been sent, unless the operation failed without an
  // answer), false for any other name (nothing is sent).
  static bool handleProcessMessageReceived(engine::Browser& browser,
                                           const engine::ProcessMessage& message);
  // Sends a message named `AMsg` with `Args` to the page of `browser`. Always "".
  static std::string sendResultMsg(engine::Browser& browser, const std::string& AMsg,
                                   const std::vector<std::string>& Args);

  // Files (also run inside the web process).
  static std::string localFileIsExists(const std::string& data);
  static std::string GetTypeAddress(const std::string& data);

  // Files, transfers and caches (browser process).
  static std::string uploadFile(const std::string& data);
  static std::string cancelUploadFile(const std::string& data);
  static std::string downloadFile(const std::string& data);
  static std::string killAllTask(const std::string& data);
  static std::string fileCache(const std::string& data);
  static std::string fileIsCached(const std::string& data);
  static std::string fileSaveAs(const std::string& data);
  static std::string fileSaveAsCopy(const std::string& data);
  static std::string fileDownloadDirectory(const std::string& data);
  static std::string GetCustomerSelectDirectory(const std::string& data);
  static std::string bulkDownLoad(const std::string& data);
  static std::string openFile(const std::string& data);
  static std::string openFolder(const std::string& data);
  static std::string GetSpecialFileDirectory(const std::string& data);
  static std::string GetCustomerSelectDiskFreeSpace(const std::string& data);

  // The message store and SQL on the data module's connection (browser process).
  static std::string addMsg(const std::string& data);
  static std::string editMsg(const std::string& data);
  static std::string getMsg(const std::string& data);
  static std::string delMsg(const std::string& data);
  static std::string exeSQL(const std::string& data);
  static std::string selSQL(const std::string& data);

  // Stored items (the plain four also run inside the web process).
  static std::string setItem(const std::string& data);
  static std::string getItem(const std::string& data);
  static std::string existItem(const std::string& data);
  static std::string rmItem(const std::string& data);
  static std::string setOtherItem(const std::string& data);
  static std::string getOtherItem(const std::string& data);
  static std::string rmOtherItem(const std::string& data);
  static std::string getAllFilePath(const std::string& data);
};

}  // namespace wd::bridge
