// The client's data module: the one connection to the local message database res/dide.db, and
// the MIME-type guess for file names.
//
// Threads: the module is created and connected on the main thread; afterwards only the bridge
// uses conMain, one call at a time. getFileMimeType and isTextFile use no member and are safe on
// any thread and in any process (they live in the target wd_mime, which needs no SQLite).
#pragma once

#include <string>

#include "core/data/sql_connection.h"

namespace wd::core {

class TDM {
 public:
  // `programDir`: the program folder with a trailing "/"; the start-up passes ExeDir().
  // Starts the transfer pool (WorkTask) when it is not running.
  explicit TDM(std::string programDir);
  TDM(const TDM&) = delete;
  TDM& operator=(const TDM&) = delete;

  // Connects conMain to programDir + "res/dide.db", which must exist (it is never created).
  // Does nothing when already connected. Failure raises wd::base::Error
  // "数据库连接失败：" + the reason. The answer is always true.
  bool init();

  // MIME type by the file name's extension (shared-mime-info); for an unknown extension
  // "text/plain" when isTextFile says so, else "application/octet-stream".
  static std::string getFileMimeType(const std::string& AFileName);
  // True when the regular file exists and holds no zero byte (an empty file is text). False
  // when it does not exist or is no regular file (folder, pipe, device). Throws
  // wd::base::FileError when it exists but cannot be opened or read.
  static bool isTextFile(const std::string& AFileName);

  SqlConnection conMain;
  std::string CurrencySysUserID;
  std::string CurrencyUserID;

 private:
  std::string programDir_;
};

// The one data module: created by the start-up, owned by the application object.
extern TDM* DM;

}  // namespace wd::core
