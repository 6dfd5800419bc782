#include "shell/main_form.h"

#include "core/common/common.h"
#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "shell/forms_mgr.h"
#include "shell/startup.h"

namespace wd::shell {

TqnNewMainForm* qnNewMainForm = nullptr;

namespace {

ui::FormOptions MainFormOptions() {
  ui::FormOptions options;
  options.caption = "qnNewMainForm";
  options.clientWidth = 977;
  options.clientHeight = 676;
  options.decorated = false;
  options.centered = true;
  return options;
}

}  // namespace

TqnNewMainForm::TqnNewMainForm(engine::EngineApp& engine)
    : TcefBaseForm(engine, MainFormOptions()) {
  endpoint_ = os::MessageEndpoint::Create(
      [this](const os::Message& message) { return HandleOutsideMessage(message); });
}

TqnNewMainForm::~TqnNewMainForm() {
  // No outside message may reach a half-destroyed window.
  endpoint_.reset();
  if (qnNewMainForm == this) qnNewMainForm = nullptr;
}

void TqnNewMainForm::SaveHandleFile() {
  try {
    base::WriteFileAtomic(core::ExeDir() + HandleFileName, std::to_string(Handle()) + "\n");
  } catch (const base::Error& e) {
    base::DebugOutput(std::string("SaveHandleFile: ") + e.what());
  }
}

void TqnNewMainForm::setLoginPage() {
  // The login page is shown at the window's designed size.
}

void TqnNewMainForm::FormShow() {
  TcefBaseForm::FormShow();
  SaveHandleFile();
}

bool TqnNewMainForm::CloseQuery() {
  // Every other browser window closes first; the last one to go closes this one again.
  if (FormsMgr().GetCefFormsCount() > 0) {
    FormsMgr().CloseAllCefForms();
    return false;
  }
  return true;
}

void TqnNewMainForm::OnLoadEnd(engine::Browser& browser, bool isMainFrame, const std::string& url,
                               int httpStatusCode) {
  TcefBaseForm::OnLoadEnd(browser, isMainFrame, url, httpStatusCode);
  if (isMainFrame && IsCurrentAddress(url) && url.find("about:blank") == std::string::npos &&
      ErrorPanelTag() == 0) {
    ShowErrorPanel(false);
    Post(WM_CEFFORM_LOADEND);
  }
}

// The message layer answers 0 for a handler that throws.
int64_t TqnNewMainForm::HandleOutsideMessage(const os::Message& message) {
  if (auto copyData = os::AsCopyData(message)) {
    OpenExistsForm(message.wParam, std::string(reinterpret_cast<const char*>(copyData->data.data()),
                                               copyData->data.size()));
    return 1;
  }
  return 0;
}

void TqnNewMainForm::OpenExistsForm(int64_t wParam, const std::string& text) {
  Present();
  if (wParam != 1) return;
  RunPageScript(ProtocolEntryScript(text, /*escapeNonAscii=*/false));
}

}  // namespace wd::shell
