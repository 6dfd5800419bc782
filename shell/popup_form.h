// The window a page's popup opens in: it adopts the popup browser the engine makes, takes the
// page's requested place and size, and closes on Esc.
//
// Threads: GTK main thread only.
#pragma once

#include <memory>

#include "shell/base_form.h"

namespace wd::shell {

// Smallest client width and height a page may ask for.
inline constexpr int kMinPopupClientSize = 100;
// The window's designed client size.
inline constexpr int kPopupClientWidth = 775;
inline constexpr int kPopupClientHeight = 596;

struct PopupGeometry {
  int left = 0, top = 0, clientWidth = 0, clientHeight = 0;
};
// The window's place and client size after the page's features: each given value clamped
// to the desktop (left/top) or to at least kMinPopupClientSize.
PopupGeometry ApplyFeatures(PopupGeometry current, const engine::PopupFeatures& features,
                            int desktopLeft, int desktopTop, int desktopWidth, int desktopHeight,
                            int frameWidth, int frameHeight);

class TcefPopupBaseForm : public TcefBaseForm {
 public:
  explicit TcefPopupBaseForm(engine::EngineApp& engine);
  ~TcefPopupBaseForm() override;

  bool ClientInitialized() const { return FClientInitialized; }
  // Makes the browser for the popup `opener`'s page opens; null when there is one already.
  engine::Browser* CreateClientHandler(engine::Browser& opener,
                                       const engine::PopupRequest& request);
  // Whether the page's features set the window's place and size (a new popup, not a tab).
  void SetApplyPopupFeatures(bool apply) { applyFeatures_ = apply; }
  // The stored features' place and size (Place with them).
  void ApplyPopupFeatures();

  // The base window's key-up handling, then Esc without Shift closes the window.
  bool HandleKeyUp(int keyCode, bool shift, bool control);

 protected:
  void OnPopupReadyToShow(engine::Browser&, const engine::PopupFeatures& features) override;
  bool OnKeyEvent(engine::Browser& browser, const engine::KeyEvent& event) override;
  void OnBeforeBrowse(engine::Browser& browser, bool isMainFrame, const std::string& url) override;

 private:
  // The designed size, centred on the screen, then `features`' place and size.
  void Place(const engine::PopupFeatures& features);
  // Diagnostic traces: the window painted, the window got the keyboard.
  static void FormPaint();
  static void chrmMainGotFocus();

  unsigned long paintHandler_ = 0;
  unsigned long focusHandler_ = 0;
  bool FClientInitialized = false;
  bool applyFeatures_ = false;
  engine::PopupFeatures FPopupFeatures;
};

}  // namespace wd::shell
