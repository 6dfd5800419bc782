// The main window's decisions that need no window: sizes by DPI, centring, the title-bar
// colour switches and what they paint, the flash count, the close decision and the page
// scripts the window runs.
//
// Threads: pure functions; FlashCounter belongs to its owner's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace wd::shell {

// The main window's Tag value that lets it really close.
inline constexpr int ForceCloseTag = 9527;

// Pixels per inch when the screen reports none.
inline constexpr int kDefaultDpi = 96;

// A length in hundredths of an inch as pixels: Floor(value x dpi / 100).
int ScaleByDpi(int hundredthsOfInch, int dpi);

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// The login window's fixed size: 400 x 600 hundredths of an inch.
PixelSize LoginPageSize(int dpi);
// The main window's minimum size for the page's width and height (hundredths of an inch).
PixelSize MainPageMinSize(int width, int height, int dpi);
// The start that centres `extent` in `screenExtent`: Floor((screen - extent) / 2).
int CenteredStart(int screenExtent, int extent);

// The title-bar colour switches of the page (setTopBarColor).
struct TopBarState {
  bool setNavColor = false;
  bool setContentColor = false;
};

// setTopBarColor: `data` must be a JSON object. Sets state.setNavColor from the text of
// "setnavcolor", then state.setContentColor from that of "setcontentcolor" (a missing key is
// the empty text, so an error). Answers the tray hint: `appTitle`, or appTitle + ": " +
// username when "username" is not empty. Throws wd::base::Error; a switch converted before
// the failure keeps its new value.
std::string ApplyTopBarColor(std::string_view data, TopBarState& state,
                             const std::string& appTitle);

// Colours as 0xRRGGBB.
using Rgb = uint32_t;
inline constexpr Rgb kBtnFaceColor = 0xF0F0F0;       // clBtnFace
inline constexpr Rgb kCanvasColor = 0xEDEEEF;        // $00EFEEED
inline constexpr Rgb kColouredHeadColor = 0xF5F7FA;  // $00FAF7F5
inline constexpr Rgb kNavColor = 0x0581D6;           // $00D68105
inline constexpr Rgb kLineColor = 0xD4D6D9;          // $00D9D6D4

// The shapes on the title bar: place and size in the title bar's coordinates.
struct ShapeRect {
  int left, top, width, height;
};
inline constexpr ShapeRect kShapeNav{0, 0, 60, 26};
inline constexpr ShapeRect kShapeMid{60, 0, 250, 26};
inline constexpr ShapeRect kShapeLine{310, 0, 1, 26};

// What one paint of the window sets: the title bar's colour (none: unchanged), which shapes
// show, and the brush of the canvas strip under the title bar.
struct TitleBarPaint {
  std::optional<Rgb> headColor;
  bool navVisible = false;
  bool midVisible = false;
  bool lineVisible = false;
  Rgb canvasBrush = kCanvasColor;
};
// The content switch is applied last: nav on and content off ends with clBtnFace.
TitleBarPaint PlanTitleBarPaint(const TopBarState& state);

// The window's flashing: Start (re)starts the count; each tick inverts the caption on odd
// counts and the run stops once `max` ticks are done.
class FlashCounter {
 public:
  explicit FlashCounter(int max = 6) : max_(max) {}
  struct Tick {
    bool invert = false;
    bool stop = false;
  };
  void Start() {
    count_ = 0;
    running_ = true;
  }
  Tick OnTick();
  bool Running() const { return running_; }
  int Count() const { return count_; }
  int Max() const { return max_; }

 private:
  int max_;
  int count_ = 0;
  bool running_ = false;
};

// What a close request does: hide to the tray, or minimize where no notification area shows
// the tray icon (a hidden window could not be brought back); close every other browser window
// first, or let the window close.
enum class CloseDecision { kHide, kMinimize, kCloseAll, kClose };
CloseDecision DecideClose(int tag, int registeredWindows, bool trayIconShown);

// What a second copy's WM_COPYDATA asks for, by its WParam.
enum class CopyDataRequest { kProtocolEntry, kRestore, kNone };
CopyDataRequest CopyDataRequestFor(int64_t wParam);

// The page script for a transfer report (10551 upload, 10552 download, 10553 download copy),
// with the report's text inserted unchanged; none for any other message, and none for a text
// that is not one JSON value.
std::optional<std::string> TransferReportScript(uint32_t msg, std::string_view text);

// "dealOnlineEvent(true)" / "dealOnlineEvent(false)".
std::string OnlineScript(bool connected);
inline constexpr char kAwakenScript[] = "dealAwakenEvent()";

// The handle file's text: the handle's decimal digits and CR LF.
std::string HandleFileText(uint32_t handle);

// The program file's version, four numbers joined by "." (set by the build).
std::string ProgramVersion();

}  // namespace wd::shell
