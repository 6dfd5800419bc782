// The screenshot tool beside the client (plugins/sc2/Snipaste.exe).
//   Snipaste.exe        runs the tool in the background; a second start ends at once
//   Snipaste.exe snip   makes the running tool begin a capture, then ends
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "capture_tool.h"
#include "hotkeys.h"
#include "key_grabs.h"
#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/os/messages.h"
#include "platform/os/named_mutex.h"
#include "platform/os/window_names.h"

namespace {

using namespace wd;

// The folder of this program with a trailing "/".
std::string ProgramDir() {
  const base::GCharPtr exe(g_file_read_link("/proc/self/exe", nullptr));
  if (!exe) return "./";
  return base::ParentDirectory(exe.get()) + "/";
}

int Snip() {
  const os::Handle tool = os::FindWindow(sc2::kWindowClass, sc2::kWindowTitle);
  if (tool == 0) {
    std::fprintf(stderr, "Snipaste: the tool is not running\n");
    return 1;
  }
  return os::PostMessage(tool, os::Message{sc2::kSnipCommand, 0, 0, {}}) ? 0 : 1;
}

int RunTool(int argc, char** argv) {
  const os::NamedMutex instance("Snipaste");
  if (instance.AlreadyExists()) return 0;
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "Snipaste: cannot open the display\n");
    return 1;
  }
  std::setlocale(LC_NUMERIC, "C");
  // The hot keys are read once, as the tool starts.
  const sc2::HotkeyConfig keys = sc2::ReadHotkeyConfig(ProgramDir() + "config.ini");
  sc2::CaptureTool tool;
  std::vector<sc2::KeyGrabs::Binding> bindings;
  if (keys.snip) bindings.push_back({*keys.snip, [&tool] { tool.SnipKeyPressed(); }});
  if (keys.paste) bindings.push_back({*keys.paste, [&tool] { tool.PasteLastCapture(); }});
  const sc2::KeyGrabs grabs(std::move(bindings));
  tool.Run();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2 && std::string(argv[1]) == "snip") return Snip();
    if (argc != 1) {
      std::fprintf(stderr, "usage: Snipaste.exe [snip]\n");
      return 2;
    }
    return RunTool(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Snipaste: %s\n", e.what());
    return 1;
  }
}
