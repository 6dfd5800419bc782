#include "data_module.h"

#include <exception>
#include <utility>

#include "core/transfer/work_task.h"
#include "platform/base/errors.h"

namespace wd::core {
namespace {

// The password line of the connection. SQLite applies no key, so the database stays a plain
// SQLite 3 file; the value only travels in the parameter list. Never log it.
constexpr char kDatabasePassword[] = "rk4702";

}  // namespace

TDM* DM = nullptr;

// The data module's creation starts the transfer pool (the first use of WorkTask).
TDM::TDM(std::string programDir) : programDir_(std::move(programDir)) { WorkTask().Start(); }

TDM::~TDM() { conMain.Interrupt(); }

void TDM::RunOnConnection(std::function<void()> work, std::function<void()> done) {
  connectionThread_.Post(std::move(work), std::move(done));
}

bool TDM::init() {
  if (conMain.Connected()) return true;
  try {
    CurrencySysUserID = "1";
    CurrencyUserID = "admin";
    conMain.SetParams({
        "DriverName=Sqlite",
        "Database=" + programDir_ + "res/dide.db",
        "Version=3",
        std::string("Password=") + kDatabasePassword,
    });
    conMain.Open();
  } catch (const std::exception& e) {
    throw base::Error(std::string("数据库连接失败：") + e.what());
  }
  return true;
}

}  // namespace wd::core
