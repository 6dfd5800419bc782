// The picture viewer in a real window: loading from a local HTTP server, the toolbar, saving,
// failures, replacing the viewer, and the page's bridge staying responsive while a picture
// loads (the main window, the dispatcher and real WebKit in this process).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/browser/jvapi.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/file.h"
#include "platform/base/glib_ptr.h"
#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "shell/img_viewer_form.h"
#include "shell/main_form.h"
#include "shell/main_form_link.h"
#include "shell/startup.h"
#include "shell/viewer_picture.h"
#include "tests/support/gtk_events.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/main_window_end.h"
#include "tests/support/page_script.h"
#include "tests/support/picture_bytes.h"
#include "tests/support/response_gate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_presenters.h"

namespace wd::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::RunUntil;

// Pictures: /a.png (30 x 20), /b.png (40 x 10), /missing.png (404), /slow.png (held until the
// test lets it go). Counts the requests.
class PictureServer {
 public:
  // Every route is registered before Start, so no request can reach a path that is not yet set up.
  // Each handler except the one for /slow.png adds to `hits`; /slow.png is counted by the gate
  // instead, so a test that only loads the held picture leaves `hits` unchanged.
  PictureServer() {
    Picture("/a.png", 30, 20);
    Picture("/b.png", 40, 10);
    // Served as image/gif; the test that saves it expects the viewer to load it and then fail to
    // write it in that format.
    server_.Routes().Get("/c.gif", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      static constexpr unsigned char kGif[] = {
          0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
          0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
          0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
      // The string is built with an explicit length, so zero bytes inside the table are sent
      // instead of ending the body early.
      res.set_content(std::string(reinterpret_cast<const char*>(kGif), sizeof kGif), "image/gif");
    });
    // Answers 404 with no body, and still counts the request, so a test can check that the failed
    // address was asked for.
    server_.Routes().Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits;
      res.status = 404;
    });
    // The handler blocks in the gate until Release, which keeps the viewer in its loading state
    // for as long as a test needs to look at it.
    server_.Routes().Get("/slow.png", [this](const httplib::Request&, httplib::Response& res) {
      slow_.Wait();
      res.set_content(test::PngBytes(12, 8), "image/png");
    });
    if (!server_.Start()) ADD_FAILURE() << "the picture server does not start";
  }
  // Releases the gate first, so that a handler still waiting returns before `server_` (destroyed
  // before `slow_`) stops.
  ~PictureServer() { Release(); }

  std::string Url(const std::string& path) const { return server_.Url(path); }
  // The gate's count of /slow.png requests, which `hits` does not include.
  int SlowHits() { return slow_.Hits(); }
  void Release() { slow_.Release(); }

  // Written by the handlers and read by the test, hence atomic.
  std::atomic<int> hits{0};

 private:
  // Registers `path` to answer a PNG of the given size; `width` and `height` are captured by value
  // because the handler runs long after this call returns.
  void Picture(const std::string& path, int width, int height) {
    server_.Routes().Get(path,
                         [this, width, height](const httplib::Request&, httplib::Response& res) {
                           ++hits;
                           res.set_content(test::PngBytes(width, height), "image/png");
                         });
  }

  test::ResponseGate slow_;       // holds /slow.png
  test::LocalHttpServer server_;  // last: it stops before what its handlers use goes
};

// Builds the request object ShowImageViewer and the page's showPicBrowser take; `index` is passed
// unchecked, so tests can give places outside `urls`.
bridge::Json Request(const std::vector<std::string>& urls, int index) {
  return bridge::Json{{"urls", urls}, {"index", index}};
}

class ViewerWindowTest : public test::TempDirTest {
 protected:
  // Pictures first, then a plain form, so the application has a main form before any viewer
  // exists.
  void SetUp() override {
    SetUpPictures();
    // A main form of its own, so that a replaced viewer is never the main form.
    ui::Application::Instance().CreateForm(
        std::make_unique<ui::Form>(ui::FormOptions{.caption = "main"}));
  }
  // The application titled "Wendrel", the program folder and the picture server.
  void SetUpPictures() {
    // The temporary folder must exist before it becomes the program folder, where the viewer's
    // picture cache files are placed (see PictureCacheFile below).
    test::TempDirTest::SetUp();
    ASSERT_TRUE(ui::Application::Instance().Initialize(nullptr, nullptr));
    // This title shows up in the viewer caption, in the caption of its message boxes and at the
    // start of the suggested save name.
    ui::Application::Instance().SetTitle("Wendrel");
    core::SetExeDir(dir_.string());
    // A new server for each test, so `hits` and the gate start from zero.
    server_ = std::make_unique<PictureServer>();
  }
  // The server goes first, releasing any held picture, before the forms that may be waiting for it
  // are destroyed.
  void TearDown() override {
    server_.reset();
    ui::Application::Instance().DestroyForms();
    if (ui::Application::Instance().Terminated()) ui::Application::Instance().Run();
    // Clears the program folder so that a later test does not reach this test's removed temporary
    // folder.
    core::SetExeDir("");
  }

  // False if the picture never became showable before RunUntil gave up.
  static bool Loaded(TqnImgViewerForm* viewer) {
    return RunUntil([&] { return viewer->IsCanShow(); });
  }
  // Counts the viewers the application still owns; a replaced viewer is removed only once the loop
  // has run.
  static int ViewerCount() {
    int count = 0;
    for (ui::Form* form : ui::Application::Instance().Forms())
      count += dynamic_cast<TqnImgViewerForm*>(form) != nullptr ? 1 : 0;
    return count;
  }

  std::unique_ptr<PictureServer> server_;
};

// The list is a, b, a, b, a; index 1 is /b.png, 40 wide, and the caption shows it as place 2 of 5.
TEST_F(ViewerWindowTest, ShowsThePictureAtItsPlaceWithCaptionAndButtons) {
  std::vector<std::string> urls;
  for (int i = 0; i < 5; ++i) urls.push_back(server_->Url(i % 2 == 0 ? "/a.png" : "/b.png"));
  TqnImgViewerForm* viewer = ShowImageViewer(Request(urls, 1));
  EXPECT_TRUE(viewer->Visible());
  ASSERT_TRUE(Loaded(viewer));
  EXPECT_EQ(viewer->Caption(), "Wendrel - 图片预览(2/5)");
  EXPECT_EQ(gdk_pixbuf_get_width(viewer->Picture()), 40);
  for (const ToolButton nav : {kToolFirst, kToolPrev, kToolNext, kToolLast})
    EXPECT_TRUE(viewer->Toolbar().Enabled(nav)) << nav;
  // The viewer's own size, independent of the picture.
  EXPECT_EQ(viewer->Width(), 750);
  EXPECT_EQ(viewer->Height(), 580);

  // The first picture: first and previous show their disabled pictures.
  viewer->ToolClick(kToolFirst);
  EXPECT_EQ(viewer->CurIndex(), 0);
  EXPECT_EQ(viewer->Caption(), "Wendrel - 图片预览(1/5)");
  EXPECT_EQ(viewer->Toolbar().Picture(kToolFirst), "d_first");
  EXPECT_EQ(viewer->Toolbar().Picture(kToolPrev), "d_prev");
  EXPECT_FALSE(viewer->Toolbar().HandCursor(kToolPrev));
  ASSERT_TRUE(Loaded(viewer));
  EXPECT_EQ(gdk_pixbuf_get_width(viewer->Picture()), 30);
  // At place 0 Prev is off, so the click leaves the place where it was.
  viewer->ToolClick(kToolPrev);  // disabled: nothing happens
  EXPECT_EQ(viewer->CurIndex(), 0);
  // Place 4 is /a.png again.
  viewer->ToolClick(kToolLast);
  EXPECT_EQ(viewer->CurIndex(), 4);
  ASSERT_TRUE(Loaded(viewer));
  // Two addresses, each asked for once: the others came from the cache.
  EXPECT_EQ(server_->hits, 2);
  // The small picture is drawn at its own size, centred in the view.
  ASSERT_TRUE(RunUntil([&] { return viewer->LastPictureRect().width == 30; }));
  // The view is 748 x 529; a 30-wide picture at its own size starts at 748 / 2 - 30 / 2 = 359.
  const int viewWidth = gtk_widget_get_allocated_width(viewer->View());
  EXPECT_EQ(viewWidth, 748);
  EXPECT_EQ(gtk_widget_get_allocated_height(viewer->View()), 529);
  EXPECT_FLOAT_EQ(viewer->LastPictureRect().x, 748 / 2.0f - 15);
}

// Events are sent to the widgets through GTK, not through the viewer's methods, so hit testing and
// hover handling get exercised as well.
TEST_F(ViewerWindowTest, PointerEventsReachTheToolbarTheViewAndTheTitleBar) {
  TqnImgViewerForm* viewer =
      ShowImageViewer(Request({server_->Url("/a.png"), server_->Url("/b.png")}, 0));
  ASSERT_TRUE(Loaded(viewer));
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(viewer->View()) == 748; }));

  // The toolbar: hover shows the button's "o_" picture, a click moves on.
  GtkWidget* toolbar = viewer->ToolbarWidget();
  // The x of the Next button: where the centred button strip begins in the toolbar, plus that
  // button's offset, plus 10 so the point lies inside it.
  const double nextX =
      ToolbarStripX(gtk_widget_get_allocated_width(toolbar)) + kToolbarButtons[kToolNext].x + 10;
  test::Motion(toolbar, nextX, 12);
  EXPECT_EQ(viewer->Toolbar().Picture(kToolNext), "o_next");
  test::Button(toolbar, GDK_BUTTON_PRESS, nextX, 12);
  test::Button(toolbar, GDK_BUTTON_RELEASE, nextX, 12);
  EXPECT_EQ(viewer->CurIndex(), 1);
  // After the move to place 1 of 2, which is the last, Next is off, so it shows its disabled
  // picture even under the pointer.
  EXPECT_EQ(viewer->Toolbar().Picture(kToolNext), "d_next");
  ASSERT_TRUE(Loaded(viewer));
  // Leaving the button does not bring back a hover or normal picture for a button that is off.
  test::Motion(toolbar, 2, 12);
  EXPECT_EQ(viewer->Toolbar().Picture(kToolNext), "d_next");

  // The wheel over the view or the toolbar zooms; one notch up is ten per cent.
  const int zoom = viewer->Geometry().Zoom();
  test::Wheel(viewer->View(), GDK_SCROLL_UP);
  EXPECT_EQ(viewer->Geometry().Zoom(), zoom + 10);
  test::Wheel(toolbar, GDK_SCROLL_DOWN);
  EXPECT_EQ(viewer->Geometry().Zoom(), zoom);

  // Dragging the picture moves it by the distance dragged, once.
  viewer->ToolClick(kToolActualSize);
  // At actual size /b.png is 40 wide; the wait makes sure the redraw has happened before the drag
  // starts.
  ASSERT_TRUE(RunUntil([&] { return viewer->LastPictureRect().width == 40; }));
  const PictureRect centred = viewer->LastPictureRect();
  // The expected move (40, 30) is the distance from the first motion at (301, 200) to the release
  // at (341, 230), not from the press at 300.
  test::Button(viewer->View(), GDK_BUTTON_PRESS, 300, 200);
  test::Motion(viewer->View(), 301, 200, GDK_BUTTON1_MASK);
  test::Motion(viewer->View(), 341, 230, GDK_BUTTON1_MASK);
  test::Button(viewer->View(), GDK_BUTTON_RELEASE, 341, 230);
  ASSERT_TRUE(RunUntil([&] { return viewer->LastPictureRect().x != centred.x; }));
  EXPECT_FLOAT_EQ(viewer->LastPictureRect().x, centred.x + 40);
  EXPECT_FLOAT_EQ(viewer->LastPictureRect().y, centred.y + 30);

  // The title bar: the close picture shows its hover twin, whose click hides the window.
  GtkWidget* surface = viewer->Surface();
  // The close picture's left edge for this width, plus 17 to land inside it.
  const double closeX = TitleButtons::PictureX(img_close, viewer->Width()) + 17;
  test::Motion(surface, closeX, 12);
  EXPECT_TRUE(viewer->TitleBar().Visible(img_close2));
  EXPECT_FALSE(viewer->TitleBar().Visible(img_close));
  test::Button(surface, GDK_BUTTON_PRESS, closeX, 12);
  test::Button(surface, GDK_BUTTON_RELEASE, closeX, 12);
  // Close only hides the window; the global still points to the same viewer.
  EXPECT_FALSE(viewer->Visible());
  EXPECT_EQ(qnImgViewerForm, viewer);
}

// Xvfb has no window manager: GDK answers state requests itself only for a window that is
// realized but not shown, so the window-state rules run on such a viewer.
TEST_F(ViewerWindowTest, DoubleClicksAndTheTitleBarMaximizeAndRestore) {
  // A viewer made directly with an empty list and never shown; both the window and its drawing
  // surface are realized so that GDK can apply the state changes.
  TqnImgViewerForm viewer(Request({}, 0));
  gtk_widget_realize(GTK_WIDGET(viewer.Window()));
  gtk_widget_realize(viewer.Surface());
  const auto state = [&] { return viewer.State(); };
  viewer.FormDblClick();
  ASSERT_TRUE(RunUntil([&] { return state() == ui::WindowState::kMaximized; }));
  viewer.FormDblClick();
  ASSERT_TRUE(RunUntil([&] { return state() == ui::WindowState::kNormal; }));

  // The title click takes the hover twin, as a pointer over the picture would; once the window is
  // maximized, the restore picture replaces the maximize one.
  viewer.TitleClick(img_max2);
  ASSERT_TRUE(RunUntil([&] { return state() == ui::WindowState::kMaximized; }));
  EXPECT_TRUE(viewer.TitleBar().Visible(img_restore));
  EXPECT_FALSE(viewer.TitleBar().Visible(img_max));
  viewer.TitleClick(img_restore2);
  ASSERT_TRUE(RunUntil([&] { return state() == ui::WindowState::kNormal; }));
  EXPECT_TRUE(viewer.TitleBar().Visible(img_max));
  viewer.TitleClick(img_min2);
  EXPECT_TRUE(RunUntil([&] { return state() == ui::WindowState::kMinimized; }));
}

// Showing a second time builds a new viewer rather than reusing the one already there.
TEST_F(ViewerWindowTest, ShowingAgainReplacesTheViewerWithOneForTheNewList) {
  TqnImgViewerForm* first = ShowImageViewer(Request({server_->Url("/a.png")}, 0));
  ASSERT_TRUE(Loaded(first));
  TqnImgViewerForm* second =
      ShowImageViewer(Request({server_->Url("/b.png"), server_->Url("/a.png")}, 0));
  EXPECT_NE(first, second);
  EXPECT_EQ(qnImgViewerForm, second);
  EXPECT_TRUE(second->Visible());
  // The first viewer is gone only after the loop has run.
  ASSERT_TRUE(RunUntil([] { return ViewerCount() == 1; }));
  EXPECT_EQ(second->Urls().size(), 2u);
  ASSERT_TRUE(Loaded(second));
  EXPECT_EQ(second->Caption(), "Wendrel - 图片预览(1/2)");
  // Place 0 of the new list is /b.png, 40 wide.
  EXPECT_EQ(gdk_pixbuf_get_width(second->Picture()), 40);

  // A request that is no object leaves the viewer as it was.
  EXPECT_THROW(ShowImageViewer(bridge::Json::array()), base::Error);
  EXPECT_EQ(qnImgViewerForm, second);
  // Closing only hides it.
  second->TitleClick(img_close2);
  EXPECT_FALSE(second->Visible());
  EXPECT_EQ(qnImgViewerForm, second);
}

// The wait on SlowHits makes sure the first viewer's load is really in flight before the viewer is
// replaced.
TEST_F(ViewerWindowTest, AViewerReplacedWhileItsPictureLoadsDropsTheResult) {
  TqnImgViewerForm* first = ShowImageViewer(Request({server_->Url("/slow.png")}, 0));
  ASSERT_TRUE(RunUntil([&] { return server_->SlowHits() == 1; }));
  EXPECT_TRUE(first->IsDownLoading());
  TqnImgViewerForm* second = ShowImageViewer(Request({server_->Url("/a.png")}, 0));
  ASSERT_TRUE(Loaded(second));
  ASSERT_TRUE(RunUntil([] { return ViewerCount() == 1; }));
  server_->Release();
  // The held response is sent now, and it must not replace the second viewer's picture or caption.
  test::RunFor(1500ms);  // the dropped load ends meanwhile
  EXPECT_EQ(qnImgViewerForm, second);
  EXPECT_EQ(gdk_pixbuf_get_width(second->Picture()), 30);
  EXPECT_EQ(second->Caption(), "Wendrel - 图片预览(1/1)");
}

// The view painted into a picture of its size.
struct ViewPaint {
  // Paints the view into an RGB24 surface of the view's allocated size; the flush is needed before
  // the pixel data is read directly.
  explicit ViewPaint(GtkWidget* view)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(view),
                                           gtk_widget_get_allocated_height(view))) {
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(view, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~ViewPaint() { cairo_surface_destroy(surface); }
  ViewPaint(const ViewPaint&) = delete;
  ViewPaint& operator=(const ViewPaint&) = delete;

  // Each pixel takes 32 bits, and a row begins `stride` bytes after the one before; the mask drops
  // the byte RGB24 does not use. `x` and `y` must lie inside the surface.
  uint32_t At(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
  // How many pixels of the rectangle have `rgb`.
  int Count(int x0, int y0, int x1, int y1, uint32_t rgb) const {
    // Counts over the half-open range x0 <= x < x1, y0 <= y < y1.
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += At(x, y) == rgb ? 1 : 0;
    return count;
  }

  // Owned by this object and destroyed in the destructor; copying is deleted so the surface is
  // destroyed only once.
  cairo_surface_t* surface;
};

// The two corners are the first and last pixel of the 748 x 529 view, both in the loading grey.
TEST_F(ViewerWindowTest, TheViewShowsTheLoadingTextThenThePicture) {
  TqnImgViewerForm* viewer = ShowImageViewer(Request({server_->Url("/slow.png")}, 0));
  ASSERT_TRUE(RunUntil([&] { return server_->SlowHits() == 1; }));
  ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(viewer->View()) == 748; }));
  {
    // The region 300..448 x 240..290 is around the view's centre (374, 264.5); the top 200 rows
    // hold none of the text.
    const ViewPaint loading(viewer->View());
    EXPECT_EQ(loading.At(0, 0), 0x9F9F9Fu);
    EXPECT_EQ(loading.At(747, 528), 0x9F9F9Fu);
    // White text around the centre, nothing white far from it.
    EXPECT_GT(loading.Count(300, 240, 448, 290, 0xFFFFFF), 50);
    EXPECT_EQ(loading.Count(0, 0, 748, 200, 0xFFFFFF), 0);
  }
  server_->Release();
  ASSERT_TRUE(Loaded(viewer));
  // The 12 x 8 picture sits at x 368..380 and y 260.5..268.5; only rows 261 to 267 are fully
  // covered, so exactly 12 * 7 pixels carry the picture's colour.
  const ViewPaint shown(viewer->View());
  // The 12 x 8 picture at its own size in the middle, grey around it: it starts at y 260.5,
  // so its first and last rows share their pixels with the grey.
  EXPECT_EQ(shown.Count(368, 261, 380, 268, 0x3366CC), 12 * 7);
  // The wider region finds no more of that colour: the half-covered edge rows are blended with the
  // grey.
  EXPECT_EQ(shown.Count(300, 240, 448, 290, 0x3366CC), 12 * 7);
  EXPECT_EQ(shown.Count(300, 240, 448, 290, 0xFFFFFF), 0);
  EXPECT_EQ(shown.At(0, 0), 0x9F9F9Fu);
}

// With the presenter in place, any message box the dropped load raised would be recorded instead
// of being shown.
TEST_F(ViewerWindowTest, AViewerClosedWhileItsPictureLoadsDropsTheResult) {
  test::TestMessageBoxes boxes;
  const ui::ScopedMessageBoxPresenter boxScope(boxes);
  TqnImgViewerForm* viewer = ShowImageViewer(Request({server_->Url("/slow.png")}, 0));
  ASSERT_TRUE(RunUntil([&] { return server_->SlowHits() == 1; }));
  viewer->Close();
  EXPECT_FALSE(viewer->Visible());
  server_->Release();
  test::RunFor(1500ms);  // the dropped load ends meanwhile
  EXPECT_FALSE(viewer->IsCanShow());
  EXPECT_EQ(viewer->Picture(), nullptr);
  // Only evaluated on failure, when `shown` is not empty.
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown[0].text;
}

// Turning right swaps the sides of /a.png: 30 x 20 becomes 20 x 30.
TEST_F(ViewerWindowTest, SavingAfterARotationWritesTheTurnedPicture) {
  test::TestFileDialogs dialogs;
  test::TestMessageBoxes boxes;
  const ui::ScopedFileDialogPresenter dialogScope(dialogs);
  const ui::ScopedMessageBoxPresenter boxScope(boxes);
  TqnImgViewerForm* viewer = ShowImageViewer(Request({server_->Url("/a.png")}, 0));
  ASSERT_TRUE(Loaded(viewer));
  viewer->ToolClick(kToolRight90);
  EXPECT_EQ(gdk_pixbuf_get_width(viewer->Picture()), 20);
  EXPECT_EQ(gdk_pixbuf_get_height(viewer->Picture()), 30);

  const std::string target = dir_ / "saved.png";
  // The fake dialog answers with this path, so it has to be queued before the click that asks.
  dialogs.answers.push_back(target);
  viewer->ToolClick(kToolSave);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const ui::FileDialogRequest& request = dialogs.requests[0];
  EXPECT_EQ(request.mode, ui::FileDialogMode::kSaveFile);
  EXPECT_EQ(request.filter, "图片文件 (*.png)|*.png");
  EXPECT_EQ(request.defaultExtension, "png");
  // The suggested name is the application title followed by 17 more characters.
  ASSERT_EQ(request.fileName.size(), std::string("Wendrel").size() + 17) << request.fileName;
  EXPECT_EQ(request.fileName.rfind("Wendrel", 0), 0u);

  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "保存成功！");
  EXPECT_EQ(boxes.shown[0].caption, "提示");
  // Reads the written file back to check that the turned picture is the one that was saved, not
  // the one downloaded.
  const core::PixbufPtr saved(gdk_pixbuf_new_from_file(target.c_str(), nullptr));
  ASSERT_TRUE(saved);
  EXPECT_EQ(gdk_pixbuf_get_width(saved.get()), 20);
  EXPECT_EQ(gdk_pixbuf_get_height(saved.get()), 30);
}

TEST_F(ViewerWindowTest, SavingAFormatWithoutAnEncoderReportsIt) {
  test::TestFileDialogs dialogs;
  test::TestMessageBoxes boxes;
  const ui::ScopedFileDialogPresenter dialogScope(dialogs);
  const ui::ScopedMessageBoxPresenter boxScope(boxes);
  TqnImgViewerForm* viewer = ShowImageViewer(Request({server_->Url("/c.gif")}, 0));
  ASSERT_TRUE(Loaded(viewer));
  // The format is taken from the picture's data, and it sets the save filter below.
  EXPECT_EQ(viewer->PictureFormat(), "gif");
  const std::string target = dir_ / "saved.gif";
  dialogs.answers.push_back(target);
  viewer->ToolClick(kToolSave);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filter, "图片文件 (*.gif)|*.gif");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].kind, ui::MessageBoxKind::kError);
  EXPECT_EQ(boxes.shown[0].text, "Unknown image format");
  // On failure no file is left behind.
  EXPECT_FALSE(fs::exists(target));
}

// A 404 answer shows an error naming the status, and the viewer stays in its loading state.
TEST_F(ViewerWindowTest, AFailedDownloadShowsItsErrorAndCachesNothing) {
  test::TestMessageBoxes boxes;
  const ui::ScopedMessageBoxPresenter boxScope(boxes);
  TqnImgViewerForm* viewer = ShowImageViewer(Request({server_->Url("/missing.png")}, 0));
  ASSERT_TRUE(RunUntil([&] { return !boxes.shown.empty(); }));
  EXPECT_EQ(boxes.shown[0].kind, ui::MessageBoxKind::kError);
  EXPECT_NE(boxes.shown[0].text.find("404"), std::string::npos) << boxes.shown[0].text;
  EXPECT_EQ(boxes.shown[0].caption, "Wendrel");
  EXPECT_TRUE(viewer->IsDownLoading()) << "the view keeps the loading text";
  EXPECT_FALSE(viewer->IsCanShow());
  // Nothing is written to the cache for the failed address.
  EXPECT_FALSE(fs::exists(PictureCacheFile(core::ExeDir(), server_->Url("/missing.png"))));
}

// A place past the list reads as the empty address, and so do no list and a place before it:
// its error shows, the loading text stays, the navigation buttons are off.
TEST_F(ViewerWindowTest, APlaceOutsideTheListShowsTheErrorOfAnEmptyAddress) {
  // Each case replaces the previous viewer; `boxes` is cleared so each case is judged only by its
  // own error.
  test::TestMessageBoxes boxes;
  const ui::ScopedMessageBoxPresenter boxScope(boxes);
  const struct {
    bridge::Json request;
  } cases[] = {
      {Request({server_->Url("/a.png")}, 1)},
      {Request({server_->Url("/a.png"), server_->Url("/b.png")}, 7)},
      {Request({}, 0)},
      {bridge::Json::object()},
      {Request({server_->Url("/a.png")}, -3)},
      {bridge::Json{{"urls", "not a list"}, {"index", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.dump());
    boxes.shown.clear();
    TqnImgViewerForm* viewer = ShowImageViewer(c.request);
    ASSERT_TRUE(RunUntil([&] { return !boxes.shown.empty(); }, 30s));
    EXPECT_EQ(boxes.shown[0].kind, ui::MessageBoxKind::kError);
    EXPECT_EQ(boxes.shown[0].caption, "Wendrel");
    EXPECT_TRUE(viewer->IsDownLoading()) << "the view keeps the loading text";
    EXPECT_FALSE(viewer->IsCanShow());
    for (const ToolButton nav : {kToolFirst, kToolPrev, kToolNext, kToolLast})
      EXPECT_FALSE(viewer->Toolbar().Enabled(nav));
    // Clicking every button, Save included, must not add a second error or read a place outside
    // the list.
    for (int button = 0; button < kToolCount; ++button)
      viewer->ToolClick(static_cast<ToolButton>(button));  // none reads outside the list
    EXPECT_EQ(boxes.shown.size(), 1u);
  }
  // No case sent any request, since in each of them the address read as empty.
  EXPECT_EQ(server_->hits, 0);
}

// The main window with the page bridge over real WebKit, on a page of this test's server.
class ViewerBridgeTest : public ViewerWindowTest {
 protected:
  // Answers from the bridge arrive through $jvapi.currCallBack, which pushes them onto `answers`
  // in order.
  static constexpr char kPage[] =
      "<html><head><title>Viewer</title></head><body><script>"
      "window.answers=[];window.$jvapi={currCallBack:function(v){answers.push(v);}};"
      "</script></body></html>";

  // Replaces the base SetUp's plain form with a real main form that hosts the page bridge.
  void SetUp() override {
    SetUpPictures();
    HandleFileName = "ko.koh";
    pages_.Routes().Get("/home.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(kPage, "text/html");
    });
    ASSERT_TRUE(pages_.Start());
    engine::EngineSettings settings;
    settings.programFolder = core::ExeDir();
    settings.extensionFolder = std::string(WD_APP_DIR) + "/webext";
    // The origin of `pages_`, whose home page the form loads; the wait below expects `jvapi` to be
    // present there.
    settings.serviceOrigin = "http://127.0.0.1:" + std::to_string(pages_.Port());
    engine_ = std::make_unique<engine::EngineApp>(settings);
    // The dispatcher is set before the form is made, so the first message from the page already
    // has somewhere to go.
    engine_->SetMessageDispatcher(&bridge::TJVApi::handleProcessMessageReceived);
    form_ = ui::Application::Instance().CreateForm(std::make_unique<TqnNewMainForm>(*engine_));
    qnNewMainForm = form_;
    // The form's exit hook does nothing here.
    form_->SetProcessExit([](int) {});
    link_ = std::make_unique<MainFormLink>(*form_, &opener_);
    form_->SetURL(pages_.Url("/home.html"));
    form_->Show();
    // Waits for the page to load and for the bridge object to appear, allowing twice the usual
    // hang limit.
    ASSERT_TRUE(
        RunUntil([&] { return !form_->ErrorPanelInFront() && Main("typeof jvapi") == "object"; },
                 2 * test::kHangLimit));
  }

  // Releases the held picture first so that no handler is still blocked while the forms end; the
  // link goes after the form it ties to.
  void TearDown() override {
    server_->Release();
    test::EndMainWindowAndForms(form_);
    link_.reset();
    pages_.Stop();
    server_.reset();
    core::SetExeDir("");
  }

  // Evaluates `script` in the main form's page and returns its result as a string.
  std::string Main(const std::string& script) {
    return test::EvaluateInPage(form_->chrmMain(), script);
  }
  int Answers() { return std::stoi(Main("String(answers.length)")); }

  test::LocalHttpServer pages_;
  std::unique_ptr<engine::EngineApp> engine_;
  TqnNewMainForm* form_ = nullptr;
  ImageViewerOpener opener_;
  std::unique_ptr<MainFormLink> link_;
};

TEST_F(ViewerBridgeTest, ThePageOpensTheViewerAndIsAnsweredWhileAPictureLoads) {
  // The request is dumped, then dumped again as a JSON string, so the page hands showPicBrowser a
  // quoted string literal.
  const std::string request =
      Request({server_->Url("/slow.png"), server_->Url("/a.png")}, 0).dump();
  Main("jvapi.showPicBrowser(" + bridge::Json(request).dump() + ");'ok'");
  ASSERT_TRUE(RunUntil([&] { return Answers() == 1; }));
  const bridge::Json answer = bridge::Json::parse(Main("JSON.stringify(answers[0])"));
  EXPECT_EQ(answer["errcode"], 0);
  EXPECT_EQ(answer["_data"]["index"], 0);
  ASSERT_NE(qnImgViewerForm, nullptr);
  TqnImgViewerForm* viewer = qnImgViewerForm;
  EXPECT_TRUE(viewer->Visible());

  // The picture is held by the server: the page is still answered meanwhile.
  ASSERT_TRUE(RunUntil([&] { return server_->SlowHits() == 1; }));
  EXPECT_TRUE(viewer->IsDownLoading());
  // A second call while the picture is held: getting its answer shows that the loading picture
  // does not block the bridge.
  Main("jvapi.MD5('abc');'ok'");
  ASSERT_TRUE(RunUntil([&] { return Answers() == 2; }));
  EXPECT_EQ(Main("answers[1]"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_TRUE(viewer->IsDownLoading());

  // Once let go, the picture reaches the viewer that asked for it.
  server_->Release();
  ASSERT_TRUE(Loaded(viewer));
  EXPECT_EQ(gdk_pixbuf_get_width(viewer->Picture()), 12);
}

// '[1,2]' parses as an array, so showPicBrowser sends no answer and creates no viewer.
TEST_F(ViewerBridgeTest, ARequestThatIsNoObjectIsNotAnswered) {
  Main("jvapi.showPicBrowser('[1,2]');jvapi.MD5('abc');'ok'");
  // Requests are handled in order: an answer to the first would have come before the second's.
  ASSERT_TRUE(RunUntil([&] { return Answers() >= 1; }));
  // Lets any late answer to the first call arrive before the count is checked.
  ASSERT_TRUE(test::RunUntilIdle());
  EXPECT_EQ(Answers(), 1);
  EXPECT_EQ(Main("answers[0]"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(qnImgViewerForm, nullptr);
}

}  // namespace
}  // namespace wd::shell
