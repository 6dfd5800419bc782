// The picture viewer: a window of its own without the window manager's frame that shows the
// pictures of a chat one at a time, with a toolbar (first, previous, next, last, rotation,
// actual size, fit, save) and its own title-bar buttons and resize borders.
//
// Pictures come from the cache under res/local/images, or are downloaded there on a worker
// thread while the view shows "加载中..."; the result reaches the viewer on the main thread
// and only the picture that asked for it (a viewer replaced or closed meanwhile drops it).
//
// Threads: GTK main thread only.
#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/common/answer_text.h"
#include "bridge/common/main_window_link.h"
#include "core/common/common.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "shell/viewer_geometry.h"

namespace wd::base {
struct LoadedPicture;
}  // namespace wd::base

namespace wd::shell {

using base::LoadedPicture;

class TqnImgViewerForm final : public ui::Form {
 public:
  // The designer caption: the first show starts loading while the caption is still this.
  static constexpr const char* kDesignCaption = "qnImgViewerForm";
  static constexpr int kClientWidth = 750;
  static constexpr int kClientHeight = 580;

  // `request`: the page's object with "urls" and "index". Throws wd::base::Error when it is
  // no JSON object or its "index" is no integer.
  explicit TqnImgViewerForm(const bridge::Json& request);
  ~TqnImgViewerForm() override;

  // The first show: starts the timer that loads the first picture.
  void FormShow();

  // The toolbar's and the title bar's clicks (each only when its button is enabled), and a
  // double click on the window's own surface: maximized becomes normal, anything else
  // maximized.
  void ToolClick(ToolButton button);
  void TitleClick(TitlePicture picture);
  void FormDblClick();

  // What tests observe.
  const std::vector<std::string>& Urls() const { return urls_; }
  int64_t CurIndex() const { return curIndex_; }
  bool IsDownLoading() const { return isDownLoading_; }
  bool IsCanShow() const { return isCanShow_; }
  GdkPixbuf* Picture() const { return picture_.get(); }
  const std::string& PictureFormat() const { return format_; }
  const ViewerGeometry& Geometry() const { return geometry_; }
  const ToolbarState& Toolbar() const { return toolbar_; }
  const TitleButtons& TitleBar() const { return titleButtons_; }
  GtkWidget* View() const { return view_; }
  GtkWidget* ToolbarWidget() const { return toolbarArea_; }
  GtkWidget* Surface() const { return surface_; }
  // The rectangle of the last paint of the picture.
  const PictureRect& LastPictureRect() const { return lastRect_; }

 protected:
  // Closing hides the viewer and drops the load under way.
  void OnClose(ui::CloseAction& action) override;
  void OnResize() override;
  void OnStateChanged() override;

 private:
  struct LoadResult;

  void ShowCurrentImage();
  void LoadImage(const std::string& address);
  // No result of a load started so far is applied; the transfer stops.
  void CancelLoad();
  void UpdateNavButtons();
  void ApplyLoad(uint64_t generation, LoadedPicture picture);
  void FailLoad(uint64_t generation, const std::string& message);
  void Rotate(GdkPixbufRotation rotation);
  void Save();
  void SaveTo(const std::string& path, const std::string& formatName);

  void BuildWidgets();
  static gboolean OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnSurfacePress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnSurfaceRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnSurfaceMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnSurfaceLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnViewDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnWheel(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static gboolean OnViewPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnViewMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnViewRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnToolbarDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnToolbarMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnToolbarLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnToolbarPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnToolbarRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnToolbarTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard,
                                   GtkTooltip* tooltip, gpointer self);

  void HoverTitle(std::optional<TitlePicture> picture);
  void HoverTool(std::optional<ToolButton> button);
  bool Maximized() const;

  std::vector<std::string> urls_;
  int64_t curIndex_ = 0;
  core::PixbufPtr picture_;
  std::string format_;
  bool isDownLoading_ = false;
  bool isCanShow_ = false;
  const std::string text_ = "加载中...";
  ViewerGeometry geometry_;
  ToolbarState toolbar_;
  TitleButtons titleButtons_;
  PictureRect lastRect_;
  ui::Timer tmr_Interval_;

  // The load that may still apply its result; a newer load or the viewer's end cancels it.
  uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<bool>> cancelLoad_;
  // Held weakly by loads and dialogs, so that a result after the viewer's end is dropped.
  std::shared_ptr<TqnImgViewerForm*> self_;

  GtkWidget* surface_ = nullptr;
  GtkWidget* view_ = nullptr;
  GtkWidget* toolbarArea_ = nullptr;
  std::optional<TitlePicture> hoveredTitle_;
  std::optional<TitlePicture> pressedTitle_;
  std::optional<ToolButton> hoveredTool_;
  std::optional<ToolButton> pressedTool_;
  bool movePending_ = false;
  double pressRootX_ = 0, pressRootY_ = 0;
  // Dragging the picture: armed by a press, started by the first move, dropped on release.
  bool viewPressed_ = false;
  bool dragStarted_ = false;
  double dragStartX_ = 0, dragStartY_ = 0;
};

// The one viewer, or null.
extern TqnImgViewerForm* qnImgViewerForm;

// Replaces the viewer (the old window goes at once) with a new one for `request`, shown, and
// returns it. The application object owns it. Throws wd::base::Error before any window changes
// when the request is no JSON object.
TqnImgViewerForm* ShowImageViewer(const bridge::Json& request);

// The viewer in the bridge's picture-viewer role.
class ImageViewerOpener final : public bridge::PictureViewer {
 public:
  void ShowPictures(const bridge::Json& request) override { ShowImageViewer(request); }
};

}  // namespace wd::shell
