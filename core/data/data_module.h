// The client's data module: the one connection to the local message database res/dide.db, and
// the MIME-type guess for file names.
//
// Threads: the module is created, connected and destroyed on the main thread. Afterwards conMain
// belongs to the connection's thread: the bridge's work posted with RunOnConnection uses it
// there, one call at a time (a test may use it on its own thread while nothing is posted).
// getFileMimeType and isTextFile use no member and are safe on any thread and in any process
// (they live in the target wd_mime, which needs no SQLite).
#pragma once

#include <functional>
#include <string>

#include "core/data/sql_connection.h"
#include "platform/base/thread_then.h"

namespace wd::core {

class TDM {
 public:
  // `programDir`: the program folder with a trailing "/"; the start-up passes ExeDir().
  // Starts the transfer pool (WorkTask) when it is not running.
  explicit TDM(std::string programDir);
  // Stops the statement that runs on the connection's thread and waits for that thread; work
  // not yet started is dropped.
  ~TDM();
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

  // Runs `work` on the connection's thread after the work posted before it, then `done` on the
  // calling thread's main context (base::SerialWorker). Main thread only.
  void RunOnConnection(std::function<void()> work, std::function<void()> done);

  SqlConnection conMain;
  std::string CurrencySysUserID;
  std::string CurrencyUserID;

 private:
  std::string programDir_;
  base::SerialWorker connectionThread_{"database"};  // after conMain: stops before it closes
};

// The one data module: created by the start-up, owned by the application object.
extern TDM* DM;

}  // namespace wd::core
