/*
 * Shows one picture at a time from a list of addresses, in an undecorated window that draws its
 * own title strip, outline, resize border and toolbar. The constructor reads the JSON request and
 * builds the widgets. FormShow arms a one-shot timer whose expiry calls ShowCurrentImage, which
 * starts a background load through LoadImage. Each load carries a generation number and a weak
 * handle to the form, so ApplyLoad and FailLoad drop the results of superseded loads or of a
 * destroyed form. Toolbar clicks step through the list, rotate, zoom or save. The mouse handlers
 * on the surface, the view and the toolbar drive moving, resizing, picture dragging and hover
 * states.
 */
#include "shell/img_viewer_form.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/base/debug.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/guarded.h"
#include "platform/base/thread_then.h"
#include "platform/ui/application.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "shell/base_form_frame.h"
#include "shell/frame_paint.h"
#include "shell/viewer_picture.h"

// Registers the viewer's bundled pictures. It is called through RegisterArt, at most once per
// process.
extern "C" void wd_viewer_art_register_resource(void);

namespace wd::shell {

// The current viewer, or null. ShowImageViewer replaces it, and the destructor clears it only
// while it still points at the dying form.
TqnImgViewerForm* qnImgViewerForm = nullptr;

namespace {

constexpr unsigned kBtnFace = 0xF0F0F0;  // clBtnFace
constexpr unsigned kSilver = 0xC0C0C0;   // clSilver
constexpr unsigned kGray = 0x808080;     // clGray
constexpr unsigned kViewGrey = 0x9F9F9F;
constexpr const char* kLoadingFont = "WenQuanYi Micro Hei, Noto Sans CJK SC, Sans Bold 20";
constexpr unsigned kWheelMessage = 0x020A;  // the message number the wheel trace names

void RegisterArt() {
  static std::once_flag once;
  // call_once runs the registration a single time, however many viewers are constructed.
  std::call_once(once, [] { wd_viewer_art_register_resource(); });
}

// The program's picture of that name; null (and a trace) when it is missing.
core::PixbufPtr Art(const std::string& name) {
  return base::Guarded("viewer picture " + name, core::PixbufPtr(),
                       [&] { return core::LoadPngResource(name); });
}

void PaintArt(cairo_t* cr, const std::string& name, double x, double y) {
  const core::PixbufPtr art = Art(name);
  // A missing picture leaves its spot unpainted, so drawing goes on without it.
  if (!art) return;
  gdk_cairo_set_source_pixbuf(cr, art.get(), x, y);
  cairo_paint(cr);
}

std::vector<std::string> UrlsOf(const bridge::Json& request) {
  std::vector<std::string> urls;
  const auto found = request.find("urls");
  // A missing or non-array member gives an empty list.
  if (found == request.end() || !found->is_array()) return urls;
  for (const bridge::Json& url : *found)
    urls.push_back(url.is_string() ? url.get<std::string>() : "");
  return urls;
}

bool DragPassed(double dx, double dy) {
  int threshold = 8;
  // The 8 stays if the setting is not written. The test is per axis: a move of (9, 0) passes,
  // while (8, 8) does not.
  g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &threshold, nullptr);
  return std::abs(dx) > threshold || std::abs(dy) > threshold;
}

}  // namespace

// The end of one load: written by the worker, read on the main loop after it.
struct TqnImgViewerForm::LoadResult {
  // Set only when the fetch returned a picture; the error is then empty.
  std::optional<LoadedPicture> picture;
  // By the end of the worker this is non-empty exactly when picture is empty.
  std::string error;
};

TqnImgViewerForm::TqnImgViewerForm(const bridge::Json& request)
    : Form(ui::FormOptions{.caption = kDesignCaption,
                           .clientWidth = kClientWidth,
                           .clientHeight = kClientHeight,
                           .decorated = false,
                           .centered = true}),
      tmr_Interval_(50,
                    [this] {
                      // The timer disables itself before the work, so each arming runs
                      // ShowCurrentImage once, 50 ms after it was enabled.
                      tmr_Interval_.SetEnabled(false);
                      ShowCurrentImage();
                    }),
      self_(std::make_shared<TqnImgViewerForm*>(this)) {
  if (!request.is_object()) throw base::Error("The viewer's request is no JSON object");
  urls_ = UrlsOf(request);
  // The index is not clamped here. ShowCurrentImage treats an out-of-range index as the empty
  // address.
  curIndex_ = bridge::MemberInt(request, "index");
  RegisterArt();
  BuildWidgets();
}

TqnImgViewerForm::~TqnImgViewerForm() {
  // Asks a running worker to stop. The worker holds its own share of the flag, so setting it stays
  // valid after the form is gone.
  if (cancelLoad_) cancelLoad_->store(true);
  // The window outlives this part of the object: no handler may reach it any more.
  for (GtkWidget* widget : {surface_, view_, toolbarArea_})
    if (widget != nullptr) g_signal_handlers_disconnect_by_data(widget, this);
  // From here on, pending load and save callbacks see an expired weak pointer and return.
  self_.reset();
  // A newer viewer that has already replaced this one is left in place.
  if (qnImgViewerForm == this) qnImgViewerForm = nullptr;
}

void TqnImgViewerForm::BuildWidgets() {
  GtkWindow* window = Window();
  gtk_window_set_title(window, kDesignCaption);
  surface_ = gtk_event_box_new();
  gtk_widget_set_app_paintable(surface_, TRUE);
  gtk_widget_add_events(surface_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                      GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                      GDK_SCROLL_MASK);
  // The panel sits inside the surface with a one-pixel margin on three sides and the title strip's
  // height on top. The surface's own drawing therefore shows as the outline and the title strip
  // around it.
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);  // pnl_cefView
  gtk_widget_set_margin_start(panel, 1);
  gtk_widget_set_margin_end(panel, 1);
  gtk_widget_set_margin_top(panel, kTitleStripHeight);
  gtk_widget_set_margin_bottom(panel, 1);

  view_ = gtk_drawing_area_new();  // PBClient
  gtk_widget_set_vexpand(view_, TRUE);
  gtk_widget_set_hexpand(view_, TRUE);
  // The view asks for button-1 motion only, so OnViewMotion fires just while the primary button is
  // held.
  gtk_widget_add_events(view_, GDK_SCROLL_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_BUTTON1_MOTION_MASK);

  toolbarArea_ = gtk_drawing_area_new();  // pnl_Bottom with pnl_Center
  // A width of -1 keeps the natural width; only the height is fixed.
  gtk_widget_set_size_request(toolbarArea_, -1, kToolbarHeight);
  gtk_widget_add_events(toolbarArea_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK |
                                          GDK_SCROLL_MASK);
  // Without this, query-tooltip is not emitted for the toolbar.
  gtk_widget_set_has_tooltip(toolbarArea_, TRUE);

  gtk_box_pack_start(GTK_BOX(panel), view_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(panel), toolbarArea_, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(surface_), panel);
  gtk_container_add(GTK_CONTAINER(window), surface_);

  g_signal_connect(surface_, "draw", G_CALLBACK(OnSurfaceDraw), this);
  g_signal_connect(surface_, "button-press-event", G_CALLBACK(OnSurfacePress), this);
  g_signal_connect(surface_, "button-release-event", G_CALLBACK(OnSurfaceRelease), this);
  g_signal_connect(surface_, "motion-notify-event", G_CALLBACK(OnSurfaceMotion), this);
  g_signal_connect(surface_, "leave-notify-event", G_CALLBACK(OnSurfaceLeave), this);
  g_signal_connect(view_, "draw", G_CALLBACK(OnViewDraw), this);
  // The wheel zooms wherever it turns over the window: the view's and the toolbar's wheel
  // events go on to the surface.
  g_signal_connect(surface_, "scroll-event", G_CALLBACK(OnWheel), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(OnViewPress), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(OnViewMotion), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(OnViewRelease), this);
  g_signal_connect(toolbarArea_, "draw", G_CALLBACK(OnToolbarDraw), this);
  g_signal_connect(toolbarArea_, "motion-notify-event", G_CALLBACK(OnToolbarMotion), this);
  g_signal_connect(toolbarArea_, "leave-notify-event", G_CALLBACK(OnToolbarLeave), this);
  g_signal_connect(toolbarArea_, "button-press-event", G_CALLBACK(OnToolbarPress), this);
  g_signal_connect(toolbarArea_, "button-release-event", G_CALLBACK(OnToolbarRelease), this);
  g_signal_connect(toolbarArea_, "query-tooltip", G_CALLBACK(OnToolbarTooltip), this);
  // Shows the surface and its children; the window itself is shown later through Show.
  gtk_widget_show_all(surface_);
  // Sets the navigation buttons' states for the starting index before the first draw.
  UpdateNavButtons();
}

void TqnImgViewerForm::FormShow() {
  // Arms the first load only while the caption is still the design caption, which ShowCurrentImage
  // replaces with the viewer caption.
  if (Caption() == kDesignCaption) tmr_Interval_.SetEnabled(true);
}

void TqnImgViewerForm::UpdateNavButtons() {
  // The enabled states come from the index and the count.
  toolbar_.UpdateNavButtons(curIndex_, static_cast<int64_t>(urls_.size()));
  if (toolbarArea_ != nullptr) gtk_widget_queue_draw(toolbarArea_);
  if (hoveredTool_) HoverTool(hoveredTool_);  // the cursor follows the button's state
}

void TqnImgViewerForm::ShowCurrentImage() {
  UpdateNavButtons();
  // The layout is reset, the view is marked as loading, and the old picture is dropped. The redraw
  // below then shows the loading text while the new load runs.
  geometry_.StartPicture();
  isDownLoading_ = true;
  isCanShow_ = false;
  const std::string& title = ui::Application::Instance().Title();
  SetCaption(ViewerCaption(title, curIndex_, static_cast<int64_t>(urls_.size())));
  picture_.reset();
  format_.clear();
  gtk_widget_queue_draw(view_);
  // A place outside the list (or no list) reads as the empty address: its error shows and the
  // loading text stays.
  const int64_t count = static_cast<int64_t>(urls_.size());
  const bool inList = curIndex_ >= 0 && curIndex_ < count;
  LoadImage(inList ? urls_[static_cast<size_t>(curIndex_)] : std::string());
}

void TqnImgViewerForm::CancelLoad() {
  // Setting the old flag asks the old worker to stop. Bumping the generation makes its completion,
  // if it still arrives, be ignored by ApplyLoad and FailLoad.
  if (cancelLoad_) cancelLoad_->store(true);
  cancelLoad_.reset();
  ++generation_;
}

void TqnImgViewerForm::LoadImage(const std::string& address) {
  CancelLoad();
  // Each load gets its own flag, so cancelling the next load never reaches a worker that has
  // already finished.
  cancelLoad_ = std::make_shared<std::atomic<bool>>(false);
  // Captured by value and compared with generation_ on the main loop. For example, a load started
  // at generation 3 and superseded (generation_ now 4) is dropped.
  const uint64_t generation = generation_;
  auto result = std::make_shared<LoadResult>();
  base::RunThenComplete(
      "viewer load",
      [address, exeDir = core::ExeDir(), cancel = cancelLoad_, result] {
        try {
          result->picture = FetchPicture(address, exeDir, {}, cancel.get());
        } catch (const std::exception& e) {
          result->error = e.what();
        }
        if (result->error.empty() && !result->picture)
          result->error = "The picture could not be read";
        // Always true: success or failure travels in result.
        return true;
      },
      [result, generation, viewer = std::weak_ptr<TqnImgViewerForm*>(self_)] {
        // The pointer is expired when the form was destroyed first, and the result is then
        // dropped.
        const auto alive = viewer.lock();
        if (!alive) return;
        if (result->picture)
          (*alive)->ApplyLoad(generation, std::move(*result->picture));
        else
          (*alive)->FailLoad(generation, result->error);
      });
}

void TqnImgViewerForm::ApplyLoad(uint64_t generation, LoadedPicture picture) {
  // A stale generation means a newer load or a cancel came after this one, so its picture is
  // discarded.
  if (generation != generation_) return;
  picture_ = std::move(picture.pixbuf);
  format_ = std::move(picture.format);
  isDownLoading_ = false;
  isCanShow_ = true;
  gtk_widget_queue_draw(view_);
}

void TqnImgViewerForm::FailLoad(uint64_t generation, const std::string& message) {
  if (generation != generation_) return;
  // The view keeps the loading text; the buttons keep working.
  ui::ShowErrorBox(message, ui::Application::Instance().Title());
}

void TqnImgViewerForm::Rotate(GdkPixbufRotation rotation) {
  if (!isCanShow_ || !picture_) return;
  // gdk_pixbuf_rotate_simple returns a new pixbuf, owned by the PixbufPtr. If it fails, the old
  // picture stays.
  core::PixbufPtr turned(gdk_pixbuf_rotate_simple(picture_.get(), rotation));
  if (!turned) return;
  picture_ = std::move(turned);
  gtk_widget_queue_draw(view_);
}

void TqnImgViewerForm::ToolClick(ToolButton button) {
  // Disabled buttons are ignored here, independent of how they are drawn.
  if (!toolbar_.Enabled(button)) return;
  const int64_t count = static_cast<int64_t>(urls_.size());
  switch (button) {
    case kToolFirst:
      curIndex_ = 0;
      break;
    // The navigation cases clamp the index: with 5 addresses, Next from 4 stays at 4 and Prev from
    // 0 stays at 0.
    case kToolPrev:
      curIndex_ = std::max<int64_t>(curIndex_ - 1, 0);
      break;
    case kToolNext:
      curIndex_ = std::min<int64_t>(curIndex_ + 1, count - 1);
      break;
    case kToolLast:
      curIndex_ = count - 1;
      break;
    // Rotation, zoom and save return without reloading, so they act on the picture already shown.
    case kToolLeft90:
      Rotate(GDK_PIXBUF_ROTATE_COUNTERCLOCKWISE);
      return;
    case kToolRight90:
      Rotate(GDK_PIXBUF_ROTATE_CLOCKWISE);
      return;
    case kToolActualSize:
      geometry_.ActualSize();
      gtk_widget_queue_draw(view_);
      return;
    case kToolFit:
      geometry_.ToggleFit();
      gtk_widget_queue_draw(view_);
      return;
    case kToolSave:
      Save();
      return;
    default:
      return;
  }
  // Only the four navigation cases reach here, and they reload even when the index did not change.
  ShowCurrentImage();
}

void TqnImgViewerForm::Save() {
  // Nothing is offered until a picture is showing.
  if (!isCanShow_ || !picture_) return;
  const std::string name = FormatNameOf(format_);
  // The dialog's filter, default extension and file name come from the detected format, the
  // application title and a time stamp.
  const SaveProposal proposal =
      SaveProposalFor(name, ui::Application::Instance().Title(), SaveTimeStamp());
  base::DebugOutput("图片的格式为：" + name);
  ui::FileDialogRequest dialog;
  dialog.mode = ui::FileDialogMode::kSaveFile;
  dialog.filter = proposal.filter;
  dialog.defaultExtension = proposal.defaultExtension;
  dialog.fileName = proposal.fileName;
  dialog.parent = Window();
  // The dialog answers later. Through the weak pointer, a reply after the form is destroyed does
  // nothing, and an empty answer returns.
  ui::RunFileDialog(dialog, [viewer = std::weak_ptr<TqnImgViewerForm*>(self_),
                             name](const ui::FileDialogAnswer& answer) {
    const auto alive = viewer.lock();
    if (!alive || !answer) return;
    (*alive)->SaveTo(answer->front(), name);
  });
}

void TqnImgViewerForm::SaveTo(const std::string& path, const std::string& formatName) {
  const std::string& title = ui::Application::Instance().Title();
  // The encoder comes from the format name captured when the dialog opened. The pixels are those
  // of picture_ at reply time, rotations included.
  const std::optional<std::string> encoder = EncoderFor(formatName);
  if (!encoder || !picture_) {
    ui::ShowErrorBox("Unknown image format", title);
    return;
  }
  try {
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // Encodes into memory first, so WriteFileAtomic writes the file in one step.
    if (!gdk_pixbuf_save_to_buffer(picture_.get(), &buffer, &size, encoder->c_str(), &error,
                                   nullptr)) {
      // GErrorPtr takes ownership, so the error is freed on the throw path.
      const base::GErrorPtr owned(error);
      throw base::Error(owned ? owned->message : "The picture could not be encoded");
    }
    // GCharPtr frees the buffer after the write, also when the write throws.
    const base::GCharPtr owned(buffer);
    base::WriteFileAtomic(path, std::string_view(buffer, size));
  } catch (const std::exception& e) {
    // Failures go only to the debug trace. The message box below depends on whether the path is a
    // regular file afterwards.
    base::DebugOutput(std::string("viewer save: ") + e.what());
  }
  if (base::IsRegularFile(path))
    ui::ShowInfoBox("保存成功！", "提示");
  else
    ui::ShowErrorBox("保存失败！", "错误");
}

void TqnImgViewerForm::TitleClick(TitlePicture picture) {
  // TitleButtons turns the clicked picture into an action. Every case repaints the strip, so
  // pressed and hover looks update.
  switch (titleButtons_.Click(picture)) {
    case TitleAction::kClose:
      Close();
      break;
    case TitleAction::kMinimize:
      Minimize();
      break;
    case TitleAction::kMaximize:
      Maximize();
      break;
    case TitleAction::kRestore:
      Restore();
      break;
    case TitleAction::kNone:
      break;
  }
  gtk_widget_queue_draw(surface_);
}

bool TqnImgViewerForm::Maximized() const { return State() == ui::WindowState::kMaximized; }

void TqnImgViewerForm::FormDblClick() {
  if (Maximized())
    Restore();
  else
    Maximize();
}

void TqnImgViewerForm::OnClose(ui::CloseAction& action) {
  // The form is hidden instead of destroyed, so it stays in qnImgViewerForm for ShowImageViewer to
  // replace. The running load is cancelled.
  action = ui::CloseAction::kHide;
  CancelLoad();
}

void TqnImgViewerForm::OnResize() { gtk_widget_queue_draw(surface_); }

void TqnImgViewerForm::OnStateChanged() { gtk_widget_queue_draw(surface_); }

void TqnImgViewerForm::HoverTitle(std::optional<TitlePicture> picture) {
  // Re-entering the same picture, or staying off every picture, changes nothing and draws nothing.
  if (picture == hoveredTitle_) return;
  if (hoveredTitle_) titleButtons_.Leave(*hoveredTitle_, Maximized());
  hoveredTitle_ = picture;
  if (picture) {
    titleButtons_.Enter(*picture);
    // The twin that now shows under the pointer is the one the pointer is over.
    const int x = TitleButtons::PictureX(*picture, Width());
    hoveredTitle_ = titleButtons_.PictureAt(Width(), x, 0);
  }
  gtk_widget_queue_draw(surface_);
}

void TqnImgViewerForm::HoverTool(std::optional<ToolButton> button) {
  // The highlight and the redraw happen only on a change of button.
  if (button != hoveredTool_) {
    if (hoveredTool_) toolbar_.Leave(*hoveredTool_);
    hoveredTool_ = button;
    if (button) toolbar_.Enter(*button);
    gtk_widget_queue_draw(toolbarArea_);
  }
  // The cursor is set on every call, so it follows a button that becomes enabled or disabled under
  // a still pointer.
  SetWidgetCursor(toolbarArea_, button && toolbar_.HandCursor(*button) ? "pointer" : nullptr);
}

// The form's own surface: the title strip with its pictures and the silver outline.
gboolean TqnImgViewerForm::OnSurfaceDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  SetRgb(cr, kBtnFace);
  cairo_paint(cr);
  // Only pictures that TitleButtons reports as visible are painted, each at its x for the current
  // width.
  for (int i = 0; i < kTitlePictureCount; ++i) {
    const auto picture = static_cast<TitlePicture>(i);
    if (!viewer.titleButtons_.Visible(picture)) continue;
    PaintArt(cr, std::string(TitlePictureName(picture)), TitleButtons::PictureX(picture, w),
             kTitlePictureY);
  }
  SetRgb(cr, kSilver);
  cairo_set_line_width(cr, 1);
  // The 0.5 offset puts the one-pixel stroke on whole pixels. The w-1 by h-1 size keeps the right
  // and bottom lines inside the surface.
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_stroke(cr);
  // FALSE lets the event box go on to draw its children over this background.
  return FALSE;
}

gboolean TqnImgViewerForm::OnSurfacePress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  const int zone =
      FrameHitTest(static_cast<int>(event->x), static_cast<int>(event->y), w, h, kHtClient);
  const auto picture = viewer.titleButtons_.PictureAt(w, event->x, event->y);
  // GTK delivers a plain press before the double press, and the move that press left pending is
  // cancelled here. The double-click maximizes or restores unless it lands on a title picture
  // inside the client area.
  if (event->type == GDK_2BUTTON_PRESS) {
    viewer.movePending_ = false;
    if (!picture || zone != kHtClient) viewer.FormDblClick();
    return TRUE;
  }
  // Triple presses and other types pass on unhandled.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // A press on an edge strip starts a window-manager resize for that edge, before title pictures
  // are considered.
  if (auto edge = TcefFormFrame::ResizeEdge(zone)) {
    gtk_window_begin_resize_drag(viewer.Window(), *edge, static_cast<int>(event->button),
                                 static_cast<int>(event->x_root), static_cast<int>(event->y_root),
                                 event->time);
    return TRUE;
  }
  if (picture) {
    // The click itself is decided on release, and only if the pointer is still on the same
    // picture.
    viewer.pressedTitle_ = picture;
    return TRUE;
  }
  // The move starts once the mouse is dragged, so that a double-click still arrives.
  viewer.movePending_ = true;
  viewer.pressRootX_ = event->x_root;
  viewer.pressRootY_ = event->y_root;
  return TRUE;
}

gboolean TqnImgViewerForm::OnSurfaceRelease(GtkWidget* widget, GdkEventButton* event,
                                            gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  viewer.movePending_ = false;
  // Cleared on every primary release, so a press dragged off its picture and released elsewhere
  // clicks nothing.
  const auto pressed = std::exchange(viewer.pressedTitle_, std::nullopt);
  const auto at =
      viewer.titleButtons_.PictureAt(gtk_widget_get_allocated_width(widget), event->x, event->y);
  if (pressed && pressed == at) viewer.TitleClick(*pressed);
  return TRUE;
}

gboolean TqnImgViewerForm::OnSurfaceMotion(GtkWidget* widget, GdkEventMotion* event,
                                           gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  const int zone =
      FrameHitTest(static_cast<int>(event->x), static_cast<int>(event->y), w, h, kHtClient);
  SetWidgetCursor(widget, ZoneCursorName(zone));
  // Over a resize strip, no title picture counts as hovered.
  viewer.HoverTitle(zone == kHtClient ? viewer.titleButtons_.PictureAt(w, event->x, event->y)
                                      : std::nullopt);
  // This needs a pending press, button one still down and a move past the threshold from the press
  // point. With a threshold of 8, a move of 9 pixels right starts the drag.
  if (viewer.movePending_ && (event->state & GDK_BUTTON1_MASK) != 0 &&
      DragPassed(event->x_root - viewer.pressRootX_, event->y_root - viewer.pressRootY_)) {
    viewer.movePending_ = false;
    // The move starts from the press position, not the current one, so the window keeps the offset
    // grabbed at the press.
    gtk_window_begin_move_drag(viewer.Window(), GDK_BUTTON_PRIMARY,
                               static_cast<int>(viewer.pressRootX_),
                               static_cast<int>(viewer.pressRootY_), event->time);
  }
  return TRUE;
}

gboolean TqnImgViewerForm::OnSurfaceLeave(GtkWidget*, GdkEventCrossing* event, gpointer self) {
  // Crossing into a child (the view, the toolbar) also leaves the pictures.
  if (event->mode == GDK_CROSSING_NORMAL) static_cast<TqnImgViewerForm*>(self)->HoverTitle({});
  return FALSE;
}

gboolean TqnImgViewerForm::OnViewDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  const int w = gtk_widget_get_allocated_width(widget);
  const int h = gtk_widget_get_allocated_height(widget);
  SetRgb(cr, kViewGrey);
  cairo_paint(cr);
  if (viewer.isCanShow_ && viewer.picture_) {
    GdkPixbuf* picture = viewer.picture_.get();
    const int pw = gdk_pixbuf_get_width(picture);
    const int ph = gdk_pixbuf_get_height(picture);
    // The geometry places and sizes the picture from the view's size and the picture's size.
    const PictureRect rect = viewer.geometry_.Layout(w, h, pw, ph);
    viewer.lastRect_ = rect;
    // An empty rectangle would give a zero scale below, so nothing is painted.
    if (rect.width <= 0 || rect.height <= 0) return TRUE;
    cairo_save(cr);
    cairo_translate(cr, rect.x, rect.y);
    // The factors map picture pixels onto the layout: a 400-pixel-wide picture in a 200-wide
    // rectangle scales by 0.5.
    cairo_scale(cr, static_cast<double>(rect.width) / pw, static_cast<double>(rect.height) / ph);
    gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
  } else if (viewer.isDownLoading_) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(kLoadingFont);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, viewer.text_.c_str(), -1);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    cairo_set_source_rgb(cr, 1, 1, 1);
    // Centres the text: a 100 by 30 text in a 600 by 400 view starts at (250, 185).
    cairo_move_to(cr, w / 2.0 - tw / 2.0, h / 2.0 - th / 2.0);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
  }
  return TRUE;
}

gboolean TqnImgViewerForm::OnWheel(GtkWidget*, GdkEventScroll* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  int delta = 0;
  // Only vertical steps zoom. Smooth and horizontal scrolling return FALSE and pass on.
  if (event->direction == GDK_SCROLL_UP)
    delta = ViewerGeometry::kWheelNotch;
  else if (event->direction == GDK_SCROLL_DOWN)
    delta = -ViewerGeometry::kWheelNotch;
  else
    return FALSE;
  viewer.geometry_.Wheel(delta);
  gtk_widget_queue_draw(viewer.view_);
  // The trace names the message as the wheel message of the platform would carry it.
  const unsigned keys =
      (event->state & GDK_CONTROL_MASK ? 0x8u : 0u) | (event->state & GDK_SHIFT_MASK ? 0x4u : 0u);
  // The delta's low 16 bits go into the high half as two's complement, so a delta of -1 gives
  // 0xFFFF.
  const unsigned high = static_cast<uint16_t>(static_cast<int16_t>(delta));
  const unsigned wparam = (high << 16) | keys;
  const int x = static_cast<int>(event->x_root), y = static_cast<int>(event->y_root);
  // The root coordinates are packed as 16-bit halves, y high and x low, so negative positions
  // wrap.
  const unsigned lparam = (static_cast<unsigned>(y & 0xFFFF) << 16) | (x & 0xFFFF);
  base::DebugOutput(std::to_string(kWheelMessage) + "," + std::to_string(wparam) + "," +
                    std::to_string(keys) + "," + std::to_string(high) + "," +
                    std::to_string(lparam) + "," + std::to_string(x & 0xFFFF) + "," +
                    std::to_string(y & 0xFFFF));
  return TRUE;
}

gboolean TqnImgViewerForm::OnViewPress(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  // A press only arms the drag, and OnViewMotion starts it.
  viewer.viewPressed_ = true;
  viewer.dragStarted_ = false;
  return TRUE;
}

gboolean TqnImgViewerForm::OnViewMotion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  // Motion without an armed press or without button one held passes on.
  if (!viewer.viewPressed_ || (event->state & GDK_BUTTON1_MASK) == 0) return FALSE;
  if (!viewer.dragStarted_) {
    // The first move with the button down fixes where the drag starts.
    viewer.dragStarted_ = true;
    viewer.dragStartX_ = event->x;
    viewer.dragStartY_ = event->y;
    viewer.geometry_.DragStart(static_cast<float>(event->x), static_cast<float>(event->y));
  }
  return TRUE;
}

gboolean TqnImgViewerForm::OnViewRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY || !viewer.viewPressed_) return FALSE;
  viewer.viewPressed_ = false;
  // A release outside the view's allocation drops nothing.
  const bool inside = event->x >= 0 && event->y >= 0 &&
                      event->x < gtk_widget_get_allocated_width(widget) &&
                      event->y < gtk_widget_get_allocated_height(widget);
  // The picture moves only when the pointer travelled past the drag threshold from the drag's
  // start. Smaller moves leave the layout unchanged.
  if (viewer.dragStarted_ && inside &&
      DragPassed(event->x - viewer.dragStartX_, event->y - viewer.dragStartY_)) {
    viewer.geometry_.Drop(static_cast<float>(event->x), static_cast<float>(event->y));
    gtk_widget_queue_draw(widget);
  }
  // Every primary release ends the drag, whether or not a drop happened.
  viewer.dragStarted_ = false;
  return TRUE;
}

gboolean TqnImgViewerForm::OnToolbarDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  SetRgb(cr, kGray);
  cairo_paint(cr);
  // The buttons sit in a strip whose left edge depends on the toolbar width, each at its fixed
  // offset inside it.
  const int strip = ToolbarStripX(gtk_widget_get_allocated_width(widget));
  for (int i = 0; i < kToolCount; ++i) {
    const auto button = static_cast<ToolButton>(i);
    // toolbar_ picks the picture for each button's current state.
    PaintArt(cr, viewer.toolbar_.Picture(button), strip + kToolbarButtons[i].x, kToolbarButtonY);
  }
  return TRUE;
}

gboolean TqnImgViewerForm::OnToolbarMotion(GtkWidget* widget, GdkEventMotion* event,
                                           gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  viewer.HoverTool(ToolbarButtonAt(gtk_widget_get_allocated_width(widget), event->x, event->y));
  return TRUE;
}

gboolean TqnImgViewerForm::OnToolbarLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<TqnImgViewerForm*>(self)->HoverTool({});
  // FALSE lets other handlers see the crossing too.
  return FALSE;
}

gboolean TqnImgViewerForm::OnToolbarPress(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY || event->type != GDK_BUTTON_PRESS) return FALSE;
  // A press outside every button stores an empty value, so the release then clicks nothing.
  viewer.pressedTool_ = ToolbarButtonAt(gtk_widget_get_allocated_width(widget), event->x, event->y);
  return TRUE;
}

gboolean TqnImgViewerForm::OnToolbarRelease(GtkWidget* widget, GdkEventButton* event,
                                            gpointer self) {
  auto& viewer = *static_cast<TqnImgViewerForm*>(self);
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  const auto pressed = std::exchange(viewer.pressedTool_, std::nullopt);
  const auto at = ToolbarButtonAt(gtk_widget_get_allocated_width(widget), event->x, event->y);
  if (pressed && pressed == at) {
    // Guarded keeps an exception from a tool action inside this handler instead of letting it
    // cross into GTK.
    base::Guarded("viewer toolbar", [&] { viewer.ToolClick(*pressed); });
  }
  return TRUE;
}

gboolean TqnImgViewerForm::OnToolbarTooltip(GtkWidget* widget, gint x, gint y, gboolean,
                                            GtkTooltip* tooltip, gpointer) {
  const auto button = ToolbarButtonAt(gtk_widget_get_allocated_width(widget), x, y);
  // Outside every button no tooltip shows.
  if (!button) return FALSE;
  gtk_tooltip_set_text(tooltip, std::string(kToolbarButtons[*button].hint).c_str());
  return TRUE;
}

TqnImgViewerForm* ShowImageViewer(const bridge::Json& request) {
  // The request is read before anything changes: a bad one leaves the old viewer as it was.
  auto viewer = std::make_unique<TqnImgViewerForm>(request);
  ui::Application& app = ui::Application::Instance();
  // The global is emptied first, so the old form's destructor finds nothing of its own to clear.
  if (TqnImgViewerForm* old = std::exchange(qnImgViewerForm, nullptr)) {
    // Its window goes now; the object follows from the main loop.
    old->Hide();
    // Release runs only for a form the application owns.
    if (app.Owns(old)) app.Release(old);
  }
  // CreateForm takes ownership and returns the pointer kept in the global.
  qnImgViewerForm = app.CreateForm(std::move(viewer));
  qnImgViewerForm->Show();
  // FormShow comes after Show and arms the first load.
  qnImgViewerForm->FormShow();
  return qnImgViewerForm;
}

}  // namespace wd::shell
