// Process-wide values of the start-up, the handle file of the running copy and the start page.
//
// Threads: set by the start-up on the main thread before the message loop; read-only after.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/entity/ent_clas.h"
#include "platform/os/messages.h"

namespace wd::shell {

// The command line as key=value properties; owned by the start-up (main), null before.
extern core::TEntClas* StartParams;
// "logintype" of the command line: 0 login page, 1 started by the ZIZ client.
extern int StartLoginType;
// True while the main window is being created, when the executable's name contains "Debug".
extern bool IsDebugMode;
// The executable's name contains "ShowMenu": extra context-menu items in every browser window.
extern bool IsShowMenu;
extern std::string AppName;
extern std::string UpdaterExeName;
extern std::string UpdaterZipName;
extern std::string HandleFileName;

// The first of the program's arguments (without the program name), "" when there is none.
std::string FirstArgument(const std::vector<std::string>& args);

struct NameFlags {
  bool debugMode = false;
  bool showMenu = false;
};
// Flags of the executable's file name (no folder): case-sensitive "Debug" and "ShowMenu".
NameFlags FlagsFromExeName(std::string_view fileName);

// The window handle a handle file's text names: the text trimmed of blanks and control
// characters must be a decimal 32-bit integer, else 0.
int32_t ParseHandleFileText(std::string_view text);
// The handle a handle file names; 0 when there is no such file or it names none.
int32_t ReadHandleFileAt(const std::string& path);
// The running copy's main-window handle from ExeDir() + HandleFileName; 0 when there is none.
int32_t ReadHandleFile();
// Where every copy of this user finds the running copy's handle, whatever its program folder:
// HandleFileName in the runtime folder, beside the single-instance lock. Empty when that folder
// cannot be had or no name is set.
std::string SharedHandleFilePath();
// Hands the first argument of a later copy to the running copy: WM_COPYDATA with wParam 1 when
// it contains "wendrel://", else 2, to each handle in turn (0 and repeats skipped) until a window
// takes it. False when none did.
bool HandOverToRunningCopy(std::span<const os::Handle> handles, const std::string& argument);

// http://<service host>:3000/rozeravede/home.html
std::string ServiceStartUrl();
// The start page for `loginType`: with 1 the auto-login fragment with the command line's
// chkey, chid, wdkey and wdid (inserted as they came; a missing key inserts "").
std::string StartPageUrl(const std::string& baseUrl, int loginType, const core::TEntClas& params);

}  // namespace wd::shell
