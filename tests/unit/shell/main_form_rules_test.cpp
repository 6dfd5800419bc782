// The main window's rules: sizes by DPI, title-bar switches and colours, flashing, closing,
// the page scripts, and the file-dialog filter text.
#include "shell/main_form_rules.h"
#include "platform/base/json_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/transfer/work_task.h"
#include "platform/base/errors.h"
#include "platform/ui/file_dialog.h"

namespace wd::shell {
namespace {

// The expected sizes equal 400 x 600 scaled by dpi / 100 and floored, e.g. 600 x 97 / 100 = 582
// and 400 x 101 / 100 = 404.
TEST(MainFormSizeTest, LoginAndMainSizesFollowTheDpi) {
  struct Case {
    int dpi;
    PixelSize login;
  };
  for (const Case& c : {Case{96, {384, 576}}, Case{120, {480, 720}}, Case{144, {576, 864}},
                        Case{97, {388, 582}}, Case{101, {404, 606}}}) {
    SCOPED_TRACE(c.dpi);
    EXPECT_EQ(LoginPageSize(c.dpi), c.login);
  }
  // MainPageMinSize scales both of its sizes the same way: 1000 x 144 / 100 = 1440 and 700 x 144 /
  // 100 = 1008.
  EXPECT_EQ(MainPageMinSize(1000, 700, 96), (PixelSize{960, 672}));
  EXPECT_EQ(MainPageMinSize(1000, 700, 144), (PixelSize{1440, 1008}));
  // Floor, not rounding: 333 x 96 / 100 = 319.68.
  EXPECT_EQ(ScaleByDpi(333, 96), 319);
  // Flooring goes towards negative infinity, not towards zero: -319.68 becomes -320.
  EXPECT_EQ(ScaleByDpi(-333, 96), -320);
  EXPECT_EQ(ScaleByDpi(0, 96), 0);
}

// The start is (screen - window) / 2 floored: 1281 - 384 = 897 gives 448.5, which becomes 448, and
// 1024 - 1027 = -3 gives -1.5, which becomes -2.
TEST(MainFormSizeTest, CentringFloorsHalfPixelsAndNegativeRoom) {
  EXPECT_EQ(CenteredStart(1280, 384), 448);
  EXPECT_EQ(CenteredStart(1281, 384), 448);
  EXPECT_EQ(CenteredStart(1024, 1025), -1);  // a window wider than the screen
  EXPECT_EQ(CenteredStart(1024, 1027), -2);
}

// Words match without regard to case, and any number counts, with zero false and every other value
// true, fractions included.
TEST(TopBarColorTest, BooleanTexts) {
  struct Case {
    const char* text;
    bool value;
  };
  for (const Case& c :
       {Case{"true", true}, Case{"TRUE", true}, Case{"True", true}, Case{"false", false},
        Case{"FaLsE", false}, Case{"1", true}, Case{"0", false}, Case{"-2", true},
        Case{"0.0", false}, Case{"2.5", true}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base::BooleanText(c.text), c.value);
  }
  // Every text that is neither word nor number throws base::Error, and the message quotes the text
  // as given.
  for (const char* bad : {"", "yes", "t", "null", "{}", "1x"}) {
    SCOPED_TRACE(bad);
    try {
      base::BooleanText(bad);
      ADD_FAILURE() << "no error";
    } catch (const base::Error& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid boolean value");
    }
  }
}

TEST(TopBarColorTest, AppliesSwitchesAndAnswersTheHint) {
  struct Case {
    const char* data;
    bool nav, content;
    const char* hint;
  };
  const Case cases[] = {
      {R"({"setnavcolor":"true","setcontentcolor":"false","username":"张三"})", true, false,
       "Wendrel: 张三"},
      {R"({"setnavcolor":true,"setcontentcolor":1,"username":""})", true, true, "Wendrel"},
      {R"({"setnavcolor":"TRUE","setcontentcolor":"0"})", true, false, "Wendrel"},
      {R"({"setnavcolor":0,"setcontentcolor":"True","username":42})", false, true, "Wendrel: 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // The state starts as the opposite of each expectation, so every check proves that the switch
    // was written.
    TopBarState state{!c.nav, !c.content};
    // The hint is the title alone when the username is missing or empty, and "title: name"
    // otherwise. A numeric username is written as its number.
    EXPECT_EQ(ApplyTopBarColor(c.data, state, "Wendrel"), c.hint);
    EXPECT_EQ(state.setNavColor, c.nav);
    EXPECT_EQ(state.setContentColor, c.content);
  }
}

// setnavcolor is converted and stored before setcontentcolor is read, so a failure on the content
// switch keeps the nav switch already set. The content switch never changes on any failure.
TEST(TopBarColorTest, ErrorsLeaveWhatWasConvertedBefore) {
  struct Case {
    const char* data;
    bool navAfter;  // the nav switch after the failure (it starts false)
  };
  const Case cases[] = {
      {"not json", false},
      {R"(["setnavcolor","true"])", false},
      {R"("true")", false},
      {R"({"setcontentcolor":"true"})", false},  // "setnavcolor" missing
      {R"({"setnavcolor":null,"setcontentcolor":"1"})", false},
      {R"({"setnavcolor":"true"})", true},  // "setcontentcolor" missing
      {R"({"setnavcolor":"1","setcontentcolor":"yes"})", true},
      {R"({"setnavcolor":"1","setcontentcolor":{}})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    TopBarState state;
    EXPECT_THROW(ApplyTopBarColor(c.data, state, "Wendrel"), base::Error);
    EXPECT_EQ(state.setNavColor, c.navAfter);
    EXPECT_FALSE(state.setContentColor);
  }
}

// Turning on the content switch alone drops the head colour and shows the mid part and the line.
// With both switches on, the head takes the coloured-head value and the canvas uses it too.
TEST(TopBarColorTest, PaintPlanAppliesTheContentSwitchLast) {
  struct Case {
    TopBarState state;
    std::optional<Rgb> head;
    bool nav, mid, line;
    Rgb canvas;
  };
  // RGB: 0xF0F0F0 the form's grey, 0xEDEEEF the canvas, 0xF5F7FA the coloured head.
  const Case cases[] = {
      {{false, false}, 0xF0F0F0, false, false, false, 0xEDEEEF},
      {{true, false}, 0xF0F0F0, true, false, false, 0xEDEEEF},
      {{false, true}, std::nullopt, false, true, true, 0xF5F7FA},
      {{true, true}, 0xF5F7FA, true, true, true, 0xF5F7FA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state.setNavColor << c.state.setContentColor);
    const TitleBarPaint paint = PlanTitleBarPaint(c.state);
    EXPECT_EQ(paint.headColor, c.head);
    EXPECT_EQ(paint.navVisible, c.nav);
    EXPECT_EQ(paint.midVisible, c.mid);
    EXPECT_EQ(paint.lineVisible, c.line);
    EXPECT_EQ(paint.canvasBrush, c.canvas);
  }
  // $00BBGGRR values of the form library as RGB.
  EXPECT_EQ(kNavColor, 0x0581D6u);
  EXPECT_EQ(kColouredHeadColor, 0xF5F7FAu);
}

TEST(FlashCounterTest, SixTicksInvertThreeTimesAndEndNormal) {
  FlashCounter flash;
  EXPECT_FALSE(flash.Running());
  // A tick before Start reports no inversion.
  EXPECT_FALSE(flash.OnTick().invert) << "a tick before Start does nothing";
  flash.Start();
  std::string inverts;
  // The six ticks alternate, starting with an inversion, so the window is inverted three times and
  // restored three times. Only the sixth tick asks for a stop.
  for (int i = 0; i < 6; ++i) {
    const auto tick = flash.OnTick();
    inverts += tick.invert ? '1' : '0';
    EXPECT_EQ(tick.stop, i == 5);
  }
  EXPECT_EQ(inverts, "101010");
  EXPECT_FALSE(flash.Running());
  EXPECT_EQ(flash.Count(), 6);
}

TEST(FlashCounterTest, StartDuringARunCountsAgain) {
  FlashCounter flash;
  flash.Start();
  flash.OnTick();
  flash.OnTick();
  // Start resets the count, so after the two ticks already run a full six more follow.
  flash.Start();  // a second doFlashWindow 1 s in
  int ticks = 0;
  while (flash.Running()) {
    flash.OnTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 6);
}

// Only ForceCloseTag closes. A count above zero closes everything, and zero closes just this
// window. Any other tag hides the window, whatever the count.
TEST(MainFormCloseTest, TagAndRegistryDecide) {
  EXPECT_EQ(DecideClose(0, 3, true), CloseDecision::kHide);
  EXPECT_EQ(DecideClose(0, 0, true), CloseDecision::kHide);
  EXPECT_EQ(DecideClose(9526, 0, true), CloseDecision::kHide);
  EXPECT_EQ(DecideClose(ForceCloseTag, 2, true), CloseDecision::kCloseAll);
  EXPECT_EQ(DecideClose(ForceCloseTag, 0, true), CloseDecision::kClose);
}

// Without a notification area nothing could show a hidden window again.
TEST(MainFormCloseTest, WithoutATrayTheWindowMinimizes) {
  // Without a tray the non-forced cases minimize instead of hiding. The forced decisions stay the
  // same.
  EXPECT_EQ(DecideClose(0, 3, false), CloseDecision::kMinimize);
  EXPECT_EQ(DecideClose(9526, 0, false), CloseDecision::kMinimize);
  EXPECT_EQ(DecideClose(ForceCloseTag, 2, false), CloseDecision::kCloseAll);
  EXPECT_EQ(DecideClose(ForceCloseTag, 0, false), CloseDecision::kClose);
}

// The report goes into the script character for character, escapes and non-ASCII included. Message
// ids other than the three transfer ones give no script.
TEST(MainFormScriptsTest, TransferReportsGoInUnchanged) {
  const std::string report = R"({"stat":1,"_data":{"path":"a\\b.txt"},"名":"值"})";
  EXPECT_EQ(TransferReportScript(core::WM_FILE_UPLOAD, report),
            "uploadFileCallback(" + report + ");");
  EXPECT_EQ(TransferReportScript(core::WM_FILE_DOWNLOAD, report),
            "downloadFileCallback(" + report + ");");
  EXPECT_EQ(TransferReportScript(core::WM_FILE_DOWNLOAD_COPY, report),
            "downloadFileCopyCallback(" + report + ");");
  EXPECT_EQ(TransferReportScript(10550, report), std::nullopt);
  EXPECT_EQ(TransferReportScript(10554, report), std::nullopt);
  // Unlike the transfer scripts, the online script has no trailing semicolon.
  EXPECT_EQ(OnlineScript(true), "dealOnlineEvent(true)");
  EXPECT_EQ(OnlineScript(false), "dealOnlineEvent(false)");
}

// Any process of the user can send a report: only one JSON value goes into the page.
TEST(MainFormScriptsTest, TransferReportsThatAreNoJsonValueAreRefused) {
  // Refused are injected code, an empty text, two values in a row, a bare word and nesting 300
  // levels deep.
  const std::string refused[] = {"0);report(document.cookie);(0",
                                 R"({"stat":1});alert(1);({)",
                                 "",
                                 R"({"stat":1}{"stat":2})",
                                 "stat",
                                 std::string(300, '[') + std::string(300, ']')};
  for (const std::string& text : refused) {
    for (const uint32_t msg :
         {core::WM_FILE_UPLOAD, core::WM_FILE_DOWNLOAD, core::WM_FILE_DOWNLOAD_COPY}) {
      EXPECT_EQ(TransferReportScript(msg, text), std::nullopt) << msg << " " << text;
    }
  }
  // Whitespace around the one value is kept as it is.
  EXPECT_EQ(TransferReportScript(core::WM_FILE_UPLOAD, " [1] "), "uploadFileCallback( [1] );");
}

// Only request codes 1 and 2 map to a request. The handle is written in decimal followed by CRLF,
// and the largest 32-bit signed value still fits.
TEST(MainFormScriptsTest, CopyDataRequestsAndHandleFileText) {
  EXPECT_EQ(CopyDataRequestFor(1), CopyDataRequest::kProtocolEntry);
  EXPECT_EQ(CopyDataRequestFor(2), CopyDataRequest::kRestore);
  EXPECT_EQ(CopyDataRequestFor(3), CopyDataRequest::kNone);
  EXPECT_EQ(CopyDataRequestFor(0), CopyDataRequest::kNone);
  EXPECT_EQ(HandleFileText(123456), "123456\r\n");
  EXPECT_EQ(HandleFileText(2147483647u), "2147483647\r\n");
  EXPECT_EQ(ProgramVersion(), "1.0.4.131");
}

// Each description is followed by its patterns. Patterns are split on ';', trimmed of spaces, and
// empty pieces are dropped. A description with no patterns still forms a filter, and an empty text
// or a lone '|' gives no filters.
TEST(FileFilterTest, ParsesTheFormLibrarysFilterText) {
  using ui::FileFilter;
  EXPECT_EQ(ui::ParseFileFilter("位图文件(*.bmp)|*.BMP"),
            (std::vector<FileFilter>{{"位图文件(*.bmp)", {"*.BMP"}}}));
  EXPECT_EQ(
      ui::ParseFileFilter("Pictures|*.png; *.jpg;;*.gif|All files|*.*"),
      (std::vector<FileFilter>{{"Pictures", {"*.png", "*.jpg", "*.gif"}}, {"All files", {"*.*"}}}));
  EXPECT_EQ(ui::ParseFileFilter("Text only"), (std::vector<FileFilter>{{"Text only", {}}}));
  EXPECT_TRUE(ui::ParseFileFilter("").empty());
  EXPECT_TRUE(ui::ParseFileFilter("|").empty());
}

// The extension is added only when the last path component has no dot. A dot in a directory name
// does not count, and a name starting with a dot counts as bare. An empty extension or an empty
// path leaves the path unchanged.
TEST(FileFilterTest, DefaultExtensionOnlyForABareName) {
  EXPECT_EQ(ui::WithDefaultExtension("/tmp/shot", "bmp"), "/tmp/shot.bmp");
  EXPECT_EQ(ui::WithDefaultExtension("/tmp/shot.png", "bmp"), "/tmp/shot.png");
  EXPECT_EQ(ui::WithDefaultExtension("/tmp/a.dir/shot", "bmp"), "/tmp/a.dir/shot.bmp");
  EXPECT_EQ(ui::WithDefaultExtension("/tmp/.hidden", "bmp"), "/tmp/.hidden.bmp");
  EXPECT_EQ(ui::WithDefaultExtension("/tmp/shot", ""), "/tmp/shot");
  EXPECT_EQ(ui::WithDefaultExtension("", "bmp"), "");
}

}  // namespace
}  // namespace wd::shell
