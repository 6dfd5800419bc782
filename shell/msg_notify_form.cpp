#include "shell/msg_notify_form.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <nlohmann/json.hpp>

#include "core/common/common.h"
#include "platform/base/debug.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/base/guarded.h"
#include "platform/base/picture.h"
#include "platform/base/thread_then.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"

namespace wd::shell {

namespace {

constexpr unsigned kAutoCloseIntervalMs = 1000;
constexpr unsigned kPopupFlashIntervalMs = 100;
// The design's CJK font in place of the one the client was drawn with; 10 pt at 96 dpi.
constexpr char kFontFamily[] = "WenQuanYi Micro Hei";
constexpr double kFontPixels = 10.0 * 96.0 / 72.0;
constexpr int kAvatarSize = 36;

TqnMsgNotifyForm* msgNotifyForm = nullptr;

// The picture of an avatar file at the avatar's size; null (and a trace) when the file is
// none, too large, or no whole picture within the pixel bound.
base::GObjectPtr<GdkPixbuf> AvatarPicture(const std::string& path) {
  return base::Guarded("avatar " + path, base::GObjectPtr<GdkPixbuf>(), [&] {
    const base::LoadedPicture picture =
        base::DecodePicture(base::ReadFileBytes(path, kMaxAvatarBytes));
    return base::GObjectPtr<GdkPixbuf>(gdk_pixbuf_scale_simple(picture.pixbuf.get(), kAvatarSize,
                                                               kAvatarSize, GDK_INTERP_BILINEAR));
  });
}

ui::FormOptions NotifyFormOptions() {
  ui::FormOptions options;
  options.caption = "qnMsgNotifyForm";
  options.clientWidth = kNotifyFormWidth;
  options.clientHeight = CalcFormHeight(0);
  options.decorated = false;
  options.centered = false;
  return options;
}

void SetRgb(cairo_t* cr, int r, int g, int b) {
  cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// A text laid out in one of the two fonts, measured without limits.
class Text {
 public:
  Text(cairo_t* cr, const std::string& text, bool bold) : layout_(pango_cairo_create_layout(cr)) {
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, kFontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout_.get(), font);
    pango_font_description_free(font);
    pango_layout_set_text(layout_.get(), text.c_str(), -1);
    PangoRectangle logical{};
    pango_layout_get_extents(layout_.get(), nullptr, &logical);
    width = static_cast<double>(logical.width) / PANGO_SCALE;
    height = static_cast<double>(logical.height) / PANGO_SCALE;
  }
  void DrawAt(cairo_t* cr, double x, double y) const {
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout_.get());
  }

  double width = 0, height = 0;

 private:
  base::GObjectPtr<PangoLayout> layout_;
};

void FillEllipse(cairo_t* cr, double x, double y, double w, double h) {
  cairo_save(cr);
  cairo_translate(cr, x + w / 2, y + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
}

}  // namespace

TqnMsgNotifyForm::TqnMsgNotifyForm(const std::string& exeDir, MsgNotifyOwner* owner)
    : ui::Form(NotifyFormOptions()),
      exeDir_(exeDir),
      owner_(owner),
      model_(exeDir),
      height_(CalcFormHeight(0)),
      tmr_AutoClose(
          kAutoCloseIntervalMs, [this] { tmr_AutoCloseTimer(); }, true),
      tmr_flash(
          kPopupFlashIntervalMs, [this] { tmr_flashTimer(); }, true) {
  GtkWindow* window = Window();
  // Never activated: it takes no focus when shown nor when clicked.
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_keep_above(window, TRUE);
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, kNotifyFormWidth, height_);
  gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(&TqnMsgNotifyForm::OnDraw), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(&TqnMsgNotifyForm::OnMotion), this);
  g_signal_connect(area_, "enter-notify-event", G_CALLBACK(&TqnMsgNotifyForm::OnEnter), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(&TqnMsgNotifyForm::OnLeave), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(&TqnMsgNotifyForm::OnScroll), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(&TqnMsgNotifyForm::OnButton), this);
  gtk_container_add(GTK_CONTAINER(window), area_);
  gtk_widget_show(area_);
  gtk_window_resize(window, kNotifyFormWidth, height_);
}

TqnMsgNotifyForm::~TqnMsgNotifyForm() {
  g_signal_handlers_disconnect_by_data(area_, this);
  if (msgNotifyForm == this) msgNotifyForm = nullptr;
}

// ---- the list

void TqnMsgNotifyForm::AddMsg(const std::string& msg) {
  try {
    const size_t before = model_.Count();
    const AddMsgResult result = model_.AddMsg(msg, owner_ != nullptr && owner_->OwnerFocused());
    if (result.ignored) return;
    if (owner_ != nullptr) owner_->doFlashWindow();
    if (result.fetchUrl) StartAvatar(*result.fetchUrl, result.entry);
    if (!Visible()) return;
    // A row that comes or goes re-sizes the popup at once.
    if (model_.Count() != before)
      Post(WM_UPDATEFORMHEIGHT);
    else
      Invalidate();
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TqnMsgNotifyForm::ShowError(const std::string& text) {
  if (errorBoxShown_) {
    base::DebugOutput("MsgNotify: " + text);
    return;
  }
  errorBoxShown_ = true;
  ui::ShowErrorBox(text, ui::Application::Instance().Title(), [form = Target(), this] {
    if (form.Alive()) errorBoxShown_ = false;
  });
}

void TqnMsgNotifyForm::StartAvatar(const std::string& url, const MsgEntry& entry) {
  // The entry goes with the download: a row removed meanwhile leaves nothing dangling.
  avatars_.downloadAndCacheAvartar(url, AvatarCacheFile(exeDir_, url),
                                   [entry, this](const std::string& cacheFile) {
                                     (*entry)["disavatar"] = cacheFile;
                                     Invalidate();
                                   });
}

void TqnMsgNotifyForm::AfterOpenChat(const std::string& msg) {
  if (model_.AfterOpenChat(msg)) Close();
}

void TqnMsgNotifyForm::ClearCurrMsgNode() {
  if (model_.ClearCurrMsgNode()) Close();
}

bool TqnMsgNotifyForm::CanShow() const { return !Visible() && !FShowing && model_.Count() > 0; }

void TqnMsgNotifyForm::OpenMsgNode(size_t index) {
  const std::string script = model_.OpenMsgNode(index);
  if (owner_ != nullptr) owner_->RunOwnerScript(script);
  Close();
  if (owner_ != nullptr) owner_->showMainFormTop();
}

void TqnMsgNotifyForm::lblAllClick() {
  for (const std::string& script : model_.AllMsgNodeClick()) {
    if (owner_ != nullptr) owner_->RunOwnerScript(script);
  }
  Close();
}

// ---- placement

void TqnMsgNotifyForm::SetTaskbarForTest(const Taskbar& taskbar, const ScreenRect& workArea) {
  testTaskbarSet_ = true;
  testTaskbar_ = taskbar;
  testWorkArea_ = workArea;
}

TqnMsgNotifyForm::Surroundings TqnMsgNotifyForm::FindSurroundings(ScreenPoint p) const {
  Surroundings around;
  if (testTaskbarSet_) {
    around.taskbar = testTaskbar_;
    around.workArea = testWorkArea_;
    return around;
  }
  if (owner_ != nullptr) around.trayIcon = owner_->TrayIconArea();
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(Window()));
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, p.x, p.y);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return around;
  GdkRectangle geometry{}, area{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &area);
  const ScreenRect g{geometry.x, geometry.y, geometry.x + geometry.width,
                     geometry.y + geometry.height};
  around.workArea = {area.x, area.y, area.x + area.width, area.y + area.height};
  around.taskbar = TaskbarFromMonitor(g, around.workArea);
  return around;
}

void TqnMsgNotifyForm::Place(ScreenPoint p) {
  const Surroundings around = FindSurroundings(p);
  const size_t rows = VisibleRowCount(model_.Count(), around.workArea.Height());
  model_.SetVisibleRows(rows);
  height_ = CalcFormHeight(rows);
  const PopupPlacement placement =
      PlacePopup(around.taskbar, p, kNotifyFormWidth, height_, around.workArea, around.trayIcon);
  FShowPoint = placement.showPoint;
  bounds_ = placement.bounds;
  gtk_widget_set_size_request(area_, kNotifyFormWidth, height_);
  SetBounds(bounds_.left, bounds_.top, kNotifyFormWidth, height_);
  if (around.taskbar.edge == TaskbarEdge::kUnknown)
    base::DebugOutput("Unknown taskbar orientation---" +
                      std::to_string(static_cast<int>(around.taskbar.edge)));
  Invalidate();
}

void TqnMsgNotifyForm::PopupAt(int x, int y) {
  if (FShowing) return;
  try {
    FShowing = true;
    model_.ScrollToTop();
    Place({x, y});
    Show();
    gtk_window_set_keep_above(Window(), FALSE);
    gtk_window_set_keep_above(Window(), TRUE);
    tmr_AutoClose.SetEnabled(true);
    base::DebugOutput("xxxxxxxxxx-----" + std::to_string(FShowPoint.x));
    base::DebugOutput("yyyyyyyyyy------" + std::to_string(FShowPoint.y));
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void TqnMsgNotifyForm::RepositionPopup() { Place(FShowPoint); }

void TqnMsgNotifyForm::HandleMessage(const ui::FormMessage& message) {
  if (message.msg == WM_UPDATEFORMHEIGHT) {
    if (Visible()) RepositionPopup();
    return;
  }
  ui::Form::HandleMessage(message);
}

void TqnMsgNotifyForm::OnClose(ui::CloseAction& action) {
  action = ui::CloseAction::kHide;
  tmr_AutoClose.SetEnabled(false);
  FShowing = false;
}

// ---- timers

void TqnMsgNotifyForm::tmr_AutoCloseTimer() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(Window()));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer still rests where it was over the tray icon.
  if (owner_ != nullptr && ScreenPoint{x, y} == owner_->TrayMovePoint()) return;
  GdkWindow* under = gdk_device_get_window_at_position(pointer, nullptr, nullptr);
  GdkWindow* own = gtk_widget_get_window(GTK_WIDGET(Window()));
  if (under == nullptr || own == nullptr || gdk_window_get_toplevel(under) != own) Close();
}

void TqnMsgNotifyForm::tmr_flashTimer() {
  if (owner_ != nullptr) owner_->SetTrayAnimate(model_.Count() > 0);
}

// ---- painting

void TqnMsgNotifyForm::Invalidate() { gtk_widget_queue_draw(area_); }

GdkPixbuf* TqnMsgNotifyForm::Picture(const std::string& path) {
  if (path.empty()) return nullptr;
  if (auto it = pictures_.find(path); it != pictures_.end()) return it->second.get();
  // Decoded once, on a worker thread; the row shows no picture until then, or when it fails.
  pictures_.emplace(path, nullptr);
  auto decoded = std::make_shared<base::GObjectPtr<GdkPixbuf>>();
  base::RunThenComplete(
      "avatar picture",
      [path, decoded] {
        *decoded = AvatarPicture(path);
        return true;
      },
      [path, decoded, form = Target(), self = this] {
        if (!form.Alive() || !*decoded) return;
        self->pictures_[path] = std::move(*decoded);
        self->Invalidate();
      });
  return nullptr;
}

cairo_surface_t* TqnMsgNotifyForm::PaintMsgList() {
  const int w = kNotifyFormWidth;
  const int h = height_;
  FCacheImage.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
  cairo_t* cr = cairo_create(FCacheImage.get());
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);

  SetRgb(cr, 245, 245, 245);
  cairo_paint(cr);

  // Only the rows shown are laid out, and no more than the window holds.
  const auto& entries = model_.Entries();
  const size_t first = model_.FirstRow();
  const size_t shown =
      std::min(model_.VisibleRows(),
               static_cast<size_t>(std::max(0, h - kNotifyHeaderHeight - kNotifyFooterHeight) /
                                   kNotifyRowHeight));
  for (size_t i = first; i < first + shown; ++i) {
    const NotifyJson& entry = *entries[i];
    const double y = kNotifyHeaderHeight + kNotifyRowHeight * static_cast<double>(i - first);
    const auto marked = entry.find("_f");
    if (marked != entry.end() && marked->is_boolean() && marked->get<bool>()) {
      SetRgb(cr, 227, 227, 227);
      cairo_rectangle(cr, 0, y, w, kNotifyRowHeight);
      cairo_fill(cr);
    }
    std::string picturePath = Trimmed(EntryText(entry, "disavatar"));
    if (picturePath.empty() || !base::IsRegularFile(picturePath))
      picturePath = DefaultAvatarFile(exeDir_, entry);
    if (GdkPixbuf* picture = Picture(picturePath)) {
      cairo_save(cr);
      const double pw = gdk_pixbuf_get_width(picture), ph = gdk_pixbuf_get_height(picture);
      cairo_translate(cr, 6, y + 6);
      cairo_scale(cr, kAvatarSize / pw, kAvatarSize / ph);
      gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    const Text name(cr, EntryText(entry, "disname"), true);
    SetRgb(cr, 0, 0, 0);
    name.DrawAt(cr, 48, y + (kNotifyRowHeight - name.height) / 2);

    const Text count(cr, std::to_string(EntryQty(entry)), true);
    const double tx = w - 20 - count.width;
    const double ty = y + (kNotifyRowHeight - count.height) / 2;
    SetRgb(cr, 255, 58, 48);
    FillEllipse(cr, tx - 5, ty - 2, count.width + 8, count.height + 3);
    SetRgb(cr, 255, 255, 255);
    count.DrawAt(cr, tx, ty);
  }

  const Text header(cr, HeaderText(model_.AllQty()), true);
  SetRgb(cr, 0, 0, 0);
  header.DrawAt(cr, 6, (kNotifyHeaderHeight - header.height) / 2);

  const Text footer(cr, "忽略全部", false);
  const FooterLayout layout = LayoutFooter(w, h, shown, footer.width, footer.height);
  model_.SetAllClickRect(layout.clickRect);
  SetRgb(cr, 34, 163, 34);
  footer.DrawAt(cr, layout.x, layout.y);

  // Where the rows shown lie among all: a thin bar at the right edge while some are hidden.
  if (shown < entries.size()) {
    const double track = kNotifyRowHeight * static_cast<double>(shown);
    const double n = static_cast<double>(entries.size());
    const double length = std::max(12.0, track * static_cast<double>(shown) / n);
    const double top = (track - length) * static_cast<double>(first) / (n - shown);
    SetRgb(cr, 193, 193, 193);
    cairo_rectangle(cr, w - 5, kNotifyHeaderHeight + top, 3, length);
    cairo_fill(cr);
  }

  // The border and the line above the footer, on whole pixels.
  SetRgb(cr, 221, 222, 221);
  cairo_set_line_width(cr, 1);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
  cairo_move_to(cr, 0.5, h - kNotifyFooterHeight + 0.5);
  cairo_line_to(cr, w - 0.5, h - kNotifyFooterHeight + 0.5);
  cairo_stroke(cr);

  cairo_destroy(cr);
  cairo_surface_flush(FCacheImage.get());
  return FCacheImage.get();
}

void TqnMsgNotifyForm::SurfaceFree::operator()(cairo_surface_t* surface) const {
  cairo_surface_destroy(surface);
}

int TqnMsgNotifyForm::OnDraw(GtkWidget*, cairo_t* cr, void* data) {
  auto* self = static_cast<TqnMsgNotifyForm*>(data);
  base::Guarded("MsgNotify paint", [&] {
    cairo_set_source_surface(cr, self->PaintMsgList(), 0, 0);
    cairo_paint(cr);
  });
  return TRUE;
}

// ---- the pointer

void TqnMsgNotifyForm::MouseMove(int x, int y) {
  base::DebugOutput(std::to_string(x) + "," + std::to_string(y));
  const MouseMoveResult result = model_.MouseMove(x, y, height_);
  if (result.handCursor != handCursor_) {
    handCursor_ = result.handCursor;
    if (GdkWindow* window = gtk_widget_get_window(area_)) {
      const base::GObjectPtr<GdkCursor> cursor(
          handCursor_ ? gdk_cursor_new_from_name(gdk_window_get_display(window), "pointer")
                      : nullptr);
      gdk_window_set_cursor(window, cursor.get());
    }
  }
  if (result.invalidate) Invalidate();
}

void TqnMsgNotifyForm::MouseScroll(int rows, int x, int y) {
  if (!model_.Scroll(rows)) return;
  // Another row lies under the pointer now.
  MouseMove(x, y);
  Invalidate();
}

void TqnMsgNotifyForm::MouseLeave() {
  if (model_.MouseLeave()) Invalidate();
}

void TqnMsgNotifyForm::MouseClick() {
  switch (model_.Click()) {
    case ClickKind::kAll:
      lblAllClick();
      break;
    case ClickKind::kOpenRow:
      OpenMsgNode(static_cast<size_t>(model_.MarkedRow()));
      break;
    case ClickKind::kNone:
      break;
  }
}

int TqnMsgNotifyForm::OnMotion(GtkWidget*, void* event, void* data) {
  const auto* motion = static_cast<GdkEventMotion*>(event);
  base::Guarded("MsgNotify move", [&] {
    static_cast<TqnMsgNotifyForm*>(data)->MouseMove(static_cast<int>(motion->x),
                                                    static_cast<int>(motion->y));
  });
  return TRUE;
}

// The pointer can come to rest on the popup without moving over it (a window above it went
// away): entering counts as a move, so a click then finds its row.
int TqnMsgNotifyForm::OnEnter(GtkWidget*, void* event, void* data) {
  const auto* crossing = static_cast<GdkEventCrossing*>(event);
  base::Guarded("MsgNotify enter", [&] {
    static_cast<TqnMsgNotifyForm*>(data)->MouseMove(static_cast<int>(crossing->x),
                                                    static_cast<int>(crossing->y));
  });
  return TRUE;
}

int TqnMsgNotifyForm::OnScroll(GtkWidget*, void* event, void* data) {
  const auto* scroll = static_cast<GdkEventScroll*>(event);
  int rows = 0;
  if (scroll->direction == GDK_SCROLL_UP) rows = -1;
  if (scroll->direction == GDK_SCROLL_DOWN) rows = 1;
  if (rows == 0) return FALSE;
  base::Guarded("MsgNotify scroll", [&] {
    static_cast<TqnMsgNotifyForm*>(data)->MouseScroll(rows, static_cast<int>(scroll->x),
                                                      static_cast<int>(scroll->y));
  });
  return TRUE;
}

int TqnMsgNotifyForm::OnLeave(GtkWidget*, void*, void* data) {
  base::Guarded("MsgNotify leave", [&] { static_cast<TqnMsgNotifyForm*>(data)->MouseLeave(); });
  return TRUE;
}

int TqnMsgNotifyForm::OnButton(GtkWidget*, void* event, void* data) {
  if (static_cast<GdkEventButton*>(event)->button != 1) return TRUE;
  base::Guarded("MsgNotify click", [&] { static_cast<TqnMsgNotifyForm*>(data)->MouseClick(); });
  return TRUE;
}

// ---- the one instance

TqnMsgNotifyForm& MsgNotifyForm() {
  if (msgNotifyForm == nullptr) {
    msgNotifyForm =
        ui::Application::Instance().CreateForm(std::make_unique<TqnMsgNotifyForm>(core::ExeDir()));
  }
  return *msgNotifyForm;
}

TqnMsgNotifyForm& MsgNotifyForm(MsgNotifyOwner& owner) {
  TqnMsgNotifyForm& popup = MsgNotifyForm();
  popup.SetOwner(&owner);
  return popup;
}

bool MsgNotifyFormIsNil() { return msgNotifyForm == nullptr; }

void ForgetMsgNotifyOwner(const MsgNotifyOwner& owner) {
  if (msgNotifyForm != nullptr && msgNotifyForm->Owner() == &owner)
    msgNotifyForm->SetOwner(nullptr);
}

}  // namespace wd::shell
