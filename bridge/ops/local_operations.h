// The operations that need neither a window nor the data module: the browser process answers
// them, and the page's local functions run some of them inside the web process. Each is a
// request text to an answer text; TJVApi (bridge/browser/jvapi.h) offers them with the rest.
//
// Threads: the GTK main thread of the browser process, or the web process's main thread. They
// touch only the file system and ExeDir.
#pragma once

#include <string>

namespace wd::bridge {

class LocalOperations {
 public:
  LocalOperations() = delete;

  // Files.
  static std::string localFileIsExists(const std::string& data);
  static std::string GetTypeAddress(const std::string& data);

  // Stored items.
  static std::string setItem(const std::string& data);
  static std::string getItem(const std::string& data);
  static std::string existItem(const std::string& data);
  static std::string rmItem(const std::string& data);
  static std::string setOtherItem(const std::string& data);
  static std::string getOtherItem(const std::string& data);
  static std::string rmOtherItem(const std::string& data);
  static std::string getAllFilePath(const std::string& data);

  // File information (bridge/ops/file_info_ops.cpp): the page's Sync functions, and the
  // browser process's operations that need no window.
  static std::string getFileBase64Sync(const std::string& data);
  static std::string getImageBase64Sync(const std::string& data);
  static std::string getImageThumbBase64Sync(const std::string& data);
  static std::string getFilesData(const std::string& data);
  static std::string saveBase64ToFile(const std::string& data);
};

}  // namespace wd::bridge
