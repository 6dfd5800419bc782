// wendrel: start-up and single instance.
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "core/common/common.h"
#include "core/data/data_module.h"
#include "core/entity/ent_clas.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/guarded.h"
#include "platform/os/named_mutex.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_store.h"
#include "platform/ui/message_box.h"
#include "shell/forms_mgr.h"
#include "shell/img_viewer_form.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/startup.h"

namespace {

using namespace wd;
using namespace wd::shell;

// The executable's file name without its folder.
std::string ExeFileName() {
  const std::string path = core::ExecutablePath();
  return path.substr(path.rfind('/') + 1);
}

// While it lives, SIGTERM and SIGINT end the program through the main window's end on a
// signal (from the main loop, not inside the signal).
class EndOnSignals {
 public:
  EndOnSignals() {
    for (const int signal : {SIGTERM, SIGINT})
      sources_.push_back(g_unix_signal_add(signal, &EndOnSignals::End, nullptr));
  }
  ~EndOnSignals() {
    for (const guint source : sources_) g_source_remove(source);
  }
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;

 private:
  static gboolean End(gpointer) noexcept {
    base::Guarded("end on signal", [] {
      if (qnNewMainForm != nullptr) qnNewMainForm->EndOnSignal();
    });
    return G_SOURCE_CONTINUE;
  }

  std::vector<guint> sources_;
};

// Everything the browser process does after the engine application exists, for the program's
// arguments `args` (as main received them). Answers the process's exit code.
int RunBrowserProcess(int argc, char** argv, const std::vector<std::string>& args,
                      std::unique_ptr<core::TEntClas>& startParams) {
  ui::Application& app = ui::Application::Instance();
  if (!app.Initialize(&argc, &argv)) {
    std::fprintf(stderr, "wendrel: cannot open the display\n");
    return 1;
  }

  startParams = std::make_unique<core::TEntClas>();
  core::ParamsToEntity(args, *startParams);
  StartParams = startParams.get();
  StartLoginType = StartParams->iGetProp("logintype");

  const NameFlags flags = FlagsFromExeName(ExeFileName());
  IsDebugMode = flags.debugMode;
  IsShowMenu = flags.showMenu;

  AppName = "wendrel";
  UpdaterExeName = "diVaderud.exe";
  UpdaterZipName = "diVaderud.zip";
  HandleFileName = "ko.koh";
  app.SetTitle("Wendrel");

  const os::Handle runningCopy = ReadHandleFile();

  // The mutex stays ours while this copy runs.
  std::unique_ptr<os::NamedMutex> instanceMutex;
  try {
    instanceMutex = std::make_unique<os::NamedMutex>("wendrel");
  } catch (const base::Error&) {
    // Without the mutex this copy runs as the first one.
  }
  if (instanceMutex && instanceMutex->AlreadyExists()) {
    // The running copy may have started from another program folder: the handle it keeps
    // beside the lock first, then the one of this folder.
    const os::Handle handles[] = {ReadHandleFileAt(SharedHandleFilePath()), runningCopy};
    const bool handedOver = HandOverToRunningCopy(handles, FirstArgument(args));
    if (!handedOver) {
      std::fprintf(stderr,
                   "wendrel: another copy holds the single-instance lock, but no window of it "
                   "answers; the command line was not handed over\n");
    }
    std::fflush(nullptr);
    std::_Exit(handedOver ? 0 : 1);
  }

  // The first copy alone writes under res/local: every temporary file of ours there is what
  // an earlier run left when it was killed.
  if (instanceMutex) {
    base::SweepNotedTempFiles(core::PartNotesFolder());
    const size_t swept = base::SweepTempFiles(core::ExeDir() + "res/local");
    if (swept > 0) base::DebugOutput("removed " + std::to_string(swept) + " stale temporary files");
  }

  auto dataModule = std::make_unique<core::TDM>(core::ExeDir());
  core::DM = dataModule.get();
  core::DM->init();

  auto mainForm = std::make_unique<TqnNewMainForm>(cefCreateGlobalCEFApp());
  qnNewMainForm = app.CreateForm(std::move(mainForm));
  // The screenshot tool runs from here on.
  const EndOnSignals endOnSignals;
  qnNewMainForm->SetCaption(app.Title());
  qnNewMainForm->SetFirstArgument(FirstArgument(args));
  IsDebugMode = false;

  qnNewMainForm->SetURL(ServiceStartUrl());
  if (StartLoginType == 0) {
    qnNewMainForm->setLoginPage();
  } else if (StartLoginType == 1) {
    qnNewMainForm->SetURL(StartPageUrl(qnNewMainForm->URL(), 1, *StartParams));
  }

  {
    ImageViewerOpener viewer;
    const MainFormLink link(*qnNewMainForm, &viewer);
    qnNewMainForm->Show();
    app.Run();
    // The clipboard's content stays after the program when a clipboard manager takes it.
    ui::StoreClipboard([&app] { app.Terminate(); });
    app.Run();
  }
  app.DestroyForms();
  core::DM = nullptr;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string exeDir = core::ExeDir();
    if (core::CurrentDirSlash() != exeDir && chdir(exeDir.c_str()) != 0) {
      std::fprintf(stderr, "wendrel: cannot change to %s\n", exeDir.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wendrel: %s\n", e.what());
    return 1;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);

  std::unique_ptr<core::TEntClas> startParams;
  int exitCode = 0;
  try {
    cefCreateGlobalCEFApp().SetMessageDispatcher(&bridge::TJVApi::handleProcessMessageReceived);
    if (GlobalCEFApp->StartMainProcess())
      exitCode = RunBrowserProcess(argc, argv, args, startParams);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wendrel: %s\n", e.what());
    ui::Application& app = ui::Application::Instance();
    if (app.Initialized()) {
      app.DestroyForms();
      // The box is the last window: the main loop runs until it is closed.
      ui::ShowErrorBox(e.what(), "Wendrel", [&app] { app.Terminate(); });
      app.Run();
    }
    exitCode = 1;
  }
  StartParams = nullptr;
  startParams.reset();
  GlobalCEFApp.reset();
  return exitCode;
}
