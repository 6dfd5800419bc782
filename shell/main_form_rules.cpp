/*
 * Pure rules behind the main window: pixel sizes and centring by DPI with floor rounding, the
 * title-bar switches parsed from the page's JSON and the paint they plan, the flash count, the
 * close choice, and the page scripts built for outside messages.
 */
#include "shell/main_form_rules.h"

#include <nlohmann/json.hpp>

#include "core/transfer/work_task.h"
#include "platform/base/errors.h"
#include "platform/base/json_text.h"
#include "platform/base/numtext.h"
#include "platform/base/text.h"

#ifndef WD_FILE_VERSION
#error "WD_FILE_VERSION must be set by the build"
#endif

namespace wd::shell {

namespace {

// C++ division truncates toward zero, so the quotient is lowered when a remainder exists and the
// signs differ. For example, -7 / 2 gives -3 with remainder -1, which this corrects to -4.
int64_t FloorDiv(int64_t value, int64_t divisor) {
  int64_t quotient = value / divisor;
  if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
  return quotient;
}

}  // namespace

int ScaleByDpi(int hundredthsOfInch, int dpi) {
  // The product is formed in 64 bits so it cannot overflow int. For example, 400 at 96 dpi gives
  // 384, and at 120 dpi it gives 480.
  return static_cast<int>(FloorDiv(static_cast<int64_t>(hundredthsOfInch) * dpi, 100));
}

PixelSize LoginPageSize(int dpi) { return {ScaleByDpi(400, dpi), ScaleByDpi(600, dpi)}; }

PixelSize MainPageMinSize(int width, int height, int dpi) {
  return {ScaleByDpi(width, dpi), ScaleByDpi(height, dpi)};
}

int CenteredStart(int screenExtent, int extent) {
  // A screen of 1920 with an extent of 1001 gives 459. A window one pixel wider than the screen
  // gives -1, not 0.
  return static_cast<int>(FloorDiv(static_cast<int64_t>(screenExtent) - extent, 2));
}

std::string ApplyTopBarColor(std::string_view data, TopBarState& state,
                             const std::string& appTitle) {
  // The nesting depth is checked before parsing, and the parse reports failure as a discarded
  // value instead of throwing.
  const auto object = base::JsonDepthWithin(data)
                          ? nlohmann::ordered_json::parse(data, nullptr, /*allow_exceptions=*/false)
                          : nlohmann::ordered_json(nlohmann::ordered_json::value_t::discarded);
  if (object.is_discarded() || !object.is_object())
    throw base::Error("'" + base::ToValidUtf8(data) + "' is not a valid JSON object");
  // The nav switch is stored before the content switch is read, so a bad "setcontentcolor" leaves
  // the new nav value in place.
  state.setNavColor = base::BooleanText(base::JsonMemberText(object, "setnavcolor"));
  state.setContentColor = base::BooleanText(base::JsonMemberText(object, "setcontentcolor"));
  const std::string username = base::JsonMemberText(object, "username");
  return username.empty() ? appTitle : appTitle + ": " + base::ToValidUtf8(username);
}

TitleBarPaint PlanTitleBarPaint(const TopBarState& state) {
  TitleBarPaint paint;
  paint.canvasBrush = kCanvasColor;
  // headColor stays empty, meaning unchanged, only when nav is off and content is on. With both
  // off it is set to kBtnFaceColor.
  if (state.setNavColor) {
    paint.headColor = kColouredHeadColor;
    paint.navVisible = true;
  }
  if (state.setContentColor) {
    paint.midVisible = true;
    paint.lineVisible = true;
    paint.canvasBrush = kColouredHeadColor;
  } else {
    paint.headColor = kBtnFaceColor;
  }
  return paint;
}

FlashCounter::Tick FlashCounter::OnTick() {
  // A tick while stopped neither inverts nor stops.
  if (!running_) return {};
  ++count_;
  Tick tick;
  // With max 6, ticks 1, 3 and 5 invert and tick 6 stops the run.
  tick.invert = count_ % 2 == 1;
  if (count_ >= max_) {
    tick.stop = true;
    running_ = false;
  }
  return tick;
}

CloseDecision DecideClose(int tag, int registeredWindows, bool trayIconShown) {
  // Without the force tag, registered windows do not matter.
  if (tag != ForceCloseTag) return trayIconShown ? CloseDecision::kHide : CloseDecision::kMinimize;
  return registeredWindows > 0 ? CloseDecision::kCloseAll : CloseDecision::kClose;
}

CopyDataRequest CopyDataRequestFor(int64_t wParam) {
  switch (wParam) {
    case 1:
      return CopyDataRequest::kProtocolEntry;
    case 2:
      return CopyDataRequest::kRestore;
    default:
      return CopyDataRequest::kNone;
  }
}

std::optional<std::string> TransferReportScript(uint32_t msg, std::string_view text) {
  const char* function = nullptr;
  switch (msg) {
    case core::WM_FILE_UPLOAD:
      function = "uploadFileCallback";
      break;
    case core::WM_FILE_DOWNLOAD:
      function = "downloadFileCallback";
      break;
    case core::WM_FILE_DOWNLOAD_COPY:
      function = "downloadFileCopyCallback";
      break;
    default:
      return std::nullopt;
  }
  // The sender is another process: its text goes in only as data.
  if (!base::IsOneJsonValue(text)) return std::nullopt;
  // For example, WM_FILE_UPLOAD with {"a":1} gives uploadFileCallback({"a":1});
  return std::string(function) + "(" + std::string(text) + ");";
}

std::string OnlineScript(bool connected) {
  return connected ? "dealOnlineEvent(true)" : "dealOnlineEvent(false)";
}

// For example, 1234 gives "1234\r\n".
std::string HandleFileText(uint32_t handle) { return std::to_string(handle) + "\r\n"; }

std::string ProgramVersion() { return WD_FILE_VERSION; }

}  // namespace wd::shell
