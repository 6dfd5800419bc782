// The notification popup's list, placement, hit-testing and scripts without a window, and its
// avatar cache against a local HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/errors.h"
#include "shell/avatar_download.h"
#include "shell/msg_notify_model.h"
#include "tests/support/http_server.h"
#include "tests/support/main_loop.h"
#include "tests/support/temp_dir.h"

namespace wd::shell {
namespace {

class MsgNotifyModelTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    test::TempDirTest::SetUp();
    exeDir_ = dir_.string() + "/";
  }
  MsgNotifyModel NewModel() { return MsgNotifyModel(exeDir_); }
  std::string exeDir_;
};

int64_t Qty(const MsgEntry& entry) { return EntryQty(*entry); }

TEST_F(MsgNotifyModelTest, MergesIgnoringCaseAndCountsInTheHeader) {
  MsgNotifyModel model = NewModel();
  EXPECT_TRUE(model.AddMsg(R"({"realid":"Chat-A","qty":1,"_nodename":"甲"})", false).appended);
  const AddMsgResult second = model.AddMsg(R"({"realid":"chat-a","qty":2})", false);
  EXPECT_FALSE(second.appended);
  ASSERT_EQ(model.Count(), 1u);
  EXPECT_EQ(Qty(model.Entries()[0]), 3);
  EXPECT_EQ(EntryText(*model.Entries()[0], "disname"), "甲");  // the first notice's row
  EXPECT_EQ(HeaderText(model.AllQty()), "新消息（3）");
  EXPECT_EQ(HeaderText(0), "新消息");
}

TEST_F(MsgNotifyModelTest, QtyThatIsNoPositiveCountCountsOne) {
  struct Case {
    const char* notice;
    int64_t qty;
  } cases[] = {
      {R"({"realid":"a"})", 1},           {R"({"realid":"a","qty":-5})", 1},
      {R"({"realid":"a","qty":0})", 1},   {R"({"realid":"a","qty":"4"})", 4},
      {R"({"realid":"a","qty":"x"})", 1}, {R"({"realid":"a","qty":7})", 7},
  };
  for (const Case& c : cases) {
    MsgNotifyModel model = NewModel();
    model.AddMsg(c.notice, false);
    ASSERT_EQ(model.Count(), 1u) << c.notice;
    EXPECT_EQ(Qty(model.Entries()[0]), c.qty) << c.notice;
  }
}

TEST_F(MsgNotifyModelTest, QtySumsSaturate) {
  MsgNotifyModel model = NewModel();
  model.AddMsg(R"({"realid":"a","qty":9223372036854775800})", false);
  model.AddMsg(R"({"realid":"A","qty":100})", false);
  EXPECT_EQ(Qty(model.Entries()[0]), std::numeric_limits<int64_t>::max());
  model.AddMsg(R"({"realid":"b","qty":5})", false);
  EXPECT_EQ(model.AllQty(), std::numeric_limits<int64_t>::max());
}

TEST_F(MsgNotifyModelTest, RecallNotices) {
  const std::string recall = R"({"realid":"a","qty":1,"msgkind":-10001})";
  struct Case {
    const char* listed;  // null: the chat is not listed
    size_t rows;
    int64_t qty;
  } cases[] = {
      {R"({"realid":"a","qty":1})", 0, 0}, {R"({"realid":"a","qty":3})", 1, 2}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    MsgNotifyModel model = NewModel();
    if (c.listed != nullptr) model.AddMsg(c.listed, false);
    const AddMsgResult result = model.AddMsg(recall, false);
    EXPECT_FALSE(result.appended);
    ASSERT_EQ(model.Count(), c.rows) << (c.listed ? c.listed : "none");
    if (c.rows > 0) {
      EXPECT_EQ(Qty(model.Entries()[0]), c.qty);
    }
  }
}

TEST_F(MsgNotifyModelTest, TheOpenChatOfTheFocusedMainWindowIsIgnored) {
  MsgNotifyModel model = NewModel();
  EXPECT_TRUE(model.AddMsg(R"({"realid":"abc","_nodeid":"ABC"})", true).ignored);
  EXPECT_EQ(model.Count(), 0u);
  // Another chat, or the same one while the main window is not focused, is listed.
  EXPECT_FALSE(model.AddMsg(R"({"realid":"abc","_nodeid":"other"})", true).ignored);
  EXPECT_FALSE(model.AddMsg(R"({"realid":"def","_nodeid":"def"})", false).ignored);
  EXPECT_EQ(model.Count(), 2u);
}

TEST_F(MsgNotifyModelTest, TextThatIsNoObjectThrowsAndLeavesTheList) {
  MsgNotifyModel model = NewModel();
  model.AddMsg(R"({"realid":"a"})", false);
  for (const char* text : {"", "[1]", "\"a\"", "{", "12"}) {
    EXPECT_THROW(model.AddMsg(text, false), base::Error) << text;
    EXPECT_THROW(model.AfterOpenChat(text), base::Error) << text;
  }
  EXPECT_EQ(model.Count(), 1u);
}

TEST_F(MsgNotifyModelTest, AfterOpenChatRemovesTheChatAndRemembersIt) {
  MsgNotifyModel model = NewModel();
  EXPECT_EQ(model.CurrChatRealId(), "-1");
  model.AddMsg(R"({"realid":"a"})", false);
  model.AddMsg(R"({"realid":"b"})", false);
  EXPECT_TRUE(model.AfterOpenChat(R"({"realid":"B"})"));
  ASSERT_EQ(model.Count(), 1u);
  EXPECT_FALSE(model.ClearCurrMsgNode());
  // A new notice of the opened chat comes back; activation removes it again.
  model.AddMsg(R"({"realid":"b"})", false);
  EXPECT_TRUE(model.ClearCurrMsgNode());
  EXPECT_EQ(EntryText(*model.Entries()[0], "realid"), "a");
  EXPECT_FALSE(model.AfterOpenChat(R"({"realid":"zzz"})"));
}

TEST(MsgNotifyLayout, Heights) {
  EXPECT_EQ(CalcFormHeight(0), 115);
  EXPECT_EQ(CalcFormHeight(1), 115);
  EXPECT_EQ(CalcFormHeight(2), 163);
  EXPECT_EQ(CalcFormHeight(5), 307);
}

TEST(MsgNotifyLayout, PlacementBesideEachTaskbarEdge) {
  const ScreenRect workArea{0, 0, 1920, 1040};
  struct Case {
    Taskbar taskbar;
    ScreenPoint p;
    size_t entries;
    ScreenRect bounds;
    ScreenPoint showPoint;
  } cases[] = {
      // Bottom taskbar whose top is at 1040: above it, centred on the pointer.
      {{TaskbarEdge::kBottom, {0, 1040, 1920, 1080}},
       {1700, 1040},
       2,
       {1539, 875, 1861, 1038},
       {1700, 1040}},
      {{TaskbarEdge::kBottom, {0, 1040, 1920, 1080}},
       {1700, 1040},
       3,
       {1539, 827, 1861, 1038},
       {1700, 1040}},
      // Top taskbar 40 high: below it, growing downwards.
      {{TaskbarEdge::kTop, {0, 0, 1920, 40}}, {1700, 0}, 2, {1539, 42, 1861, 205}, {1700, 0}},
      {{TaskbarEdge::kTop, {0, 0, 1920, 40}}, {1700, 0}, 3, {1539, 42, 1861, 253}, {1700, 0}},
      // Left and right taskbars 60 wide: beside them, centred on the pointer's Y.
      {{TaskbarEdge::kLeft, {0, 0, 60, 1080}}, {30, 500}, 2, {62, 419, 384, 582}, {60, 500}},
      {{TaskbarEdge::kLeft, {0, 0, 60, 1080}}, {30, 500}, 3, {62, 395, 384, 606}, {60, 500}},
      {{TaskbarEdge::kRight, {1860, 0, 1920, 1080}},
       {1890, 500},
       2,
       {1536, 419, 1858, 582},
       {1860, 500}},
      {{TaskbarEdge::kRight, {1860, 0, 1920, 1080}},
       {1890, 500},
       3,
       {1536, 395, 1858, 606},
       {1860, 500}},
      // No taskbar: the bottom right of the work area, 2 pixels inside.
      {{TaskbarEdge::kUnknown, {}}, {5, 5}, 1, {1596, 923, 1918, 1038}, {5, 5}},
  };
  for (const Case& c : cases) {
    const PopupPlacement placement =
        PlacePopup(c.taskbar, c.p, kNotifyFormWidth, CalcFormHeight(c.entries), workArea);
    EXPECT_EQ(placement.bounds, c.bounds) << static_cast<int>(c.taskbar.edge) << " " << c.entries;
    EXPECT_EQ(placement.showPoint, c.showPoint) << static_cast<int>(c.taskbar.edge);
    // Placed again from its own anchor, the popup stays where it is.
    const PopupPlacement again = PlacePopup(c.taskbar, placement.showPoint, kNotifyFormWidth,
                                            CalcFormHeight(c.entries), workArea);
    EXPECT_EQ(again.bounds, c.bounds);
  }
}

// Without a taskbar edge the popup goes beside the tray icon, never over it, and in every
// case stays inside the work area.
TEST(MsgNotifyLayout, PlacementBesideTheTrayIconAndInsideTheWorkArea) {
  const ScreenRect workArea{0, 0, 1280, 1024};
  const Taskbar none;
  const int h2 = CalcFormHeight(2);
  struct Case {
    const char* name;
    Taskbar taskbar;
    ScreenPoint p;
    std::optional<ScreenRect> icon;
    int height;
    ScreenRect bounds;
  } cases[] = {
      // An icon at the bottom right: above it, centred on the pointer, held inside on the right.
      {"icon bottom right",
       none,
       {1265, 1000},
       ScreenRect{1256, 1000, 1280, 1024},
       h2,
       {958, 835, 1280, 998}},
      {"icon bottom middle",
       none,
       {640, 1000},
       ScreenRect{628, 1000, 652, 1024},
       h2,
       {479, 835, 801, 998}},
      // An icon at the top right: below it.
      {"icon top right", none, {1265, 5}, ScreenRect{1256, 0, 1280, 24}, h2, {958, 26, 1280, 189}},
      // No room above or below: to the side with room.
      {"no room above or below",
       none,
       {100, 500},
       ScreenRect{90, 500, 114, 524},
       900,
       {116, 62, 438, 962}},
      {"no room above or below, icon at the right",
       none,
       {1265, 500},
       ScreenRect{1256, 500, 1280, 524},
       900,
       {932, 62, 1254, 962}},
      // No icon known: the bottom right of the work area, as before.
      {"no icon", none, {5, 5}, std::nullopt, h2, {956, 859, 1278, 1022}},
      // A taskbar edge keeps its rule, held inside: a pointer near the right end.
      {"bottom taskbar, pointer at the right end",
       {TaskbarEdge::kBottom, {0, 1000, 1280, 1024}},
       {1270, 1000},
       std::nullopt,
       h2,
       {958, 835, 1280, 998}},
      // A left taskbar, anchor near the top: the popup centred on it would start above 0.
      {"left taskbar, anchor at the top",
       {TaskbarEdge::kLeft, {0, 0, 60, 1024}},
       {30, 10},
       std::nullopt,
       h2,
       {62, 0, 384, 163}},
      // Taller than the work area allows (a caller that did not bound it): held at the top.
      {"taller than the work area",
       {TaskbarEdge::kBottom, {0, 1000, 1280, 1024}},
       {600, 1000},
       std::nullopt,
       2000,
       {439, 0, 761, 2000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PopupPlacement placement =
        PlacePopup(c.taskbar, c.p, kNotifyFormWidth, c.height, workArea, c.icon);
    EXPECT_EQ(placement.bounds.left, c.bounds.left);
    EXPECT_EQ(placement.bounds.top, c.bounds.top);
    EXPECT_EQ(placement.bounds.Width(), kNotifyFormWidth);
    EXPECT_EQ(placement.bounds.Height(), c.height);
    if (c.icon) {
      const ScreenRect& b = placement.bounds;
      const bool overlaps = b.left < c.icon->right && c.icon->left < b.right &&
                            b.top < c.icon->bottom && c.icon->top < b.bottom;
      EXPECT_FALSE(overlaps);
    }
    // Placed again from its own anchor, it stays where it is.
    EXPECT_EQ(
        PlacePopup(c.taskbar, placement.showPoint, kNotifyFormWidth, c.height, workArea, c.icon)
            .bounds,
        placement.bounds);
  }
}

// The rows that do not fit the work area scroll: the popup is never taller than the work
// area allows.
TEST(MsgNotifyLayout, VisibleRowsFitTheWorkArea) {
  EXPECT_EQ(VisibleRowCount(0, 1024), 0u);
  EXPECT_EQ(VisibleRowCount(5, 1024), 5u);
  EXPECT_EQ(VisibleRowCount(19, 1024), 19u);
  EXPECT_EQ(VisibleRowCount(20, 1024), 19u);
  EXPECT_EQ(VisibleRowCount(682, 1024), 19u);
  EXPECT_LE(CalcFormHeight(VisibleRowCount(682, 1024)) + 4, 1024);
  EXPECT_GT(CalcFormHeight(VisibleRowCount(682, 1024) + 1) + 4, 1024);
  EXPECT_EQ(VisibleRowCount(100000, 1040), 20u);
  // A work area too small for one row still shows one.
  EXPECT_EQ(VisibleRowCount(3, 100), 1u);
  EXPECT_EQ(VisibleRowCount(3, 0), 1u);
}

TEST(MsgNotifyLayout, TaskbarFromTheMonitorsWorkArea) {
  const ScreenRect monitor{0, 0, 1920, 1080};
  struct Case {
    ScreenRect workArea;
    Taskbar taskbar;
  } cases[] = {
      {{0, 0, 1920, 1040}, {TaskbarEdge::kBottom, {0, 1040, 1920, 1080}}},
      {{0, 30, 1920, 1080}, {TaskbarEdge::kTop, {0, 0, 1920, 30}}},
      {{60, 0, 1920, 1080}, {TaskbarEdge::kLeft, {0, 0, 60, 1080}}},
      {{0, 0, 1860, 1080}, {TaskbarEdge::kRight, {1860, 0, 1920, 1080}}},
      {{0, 0, 1920, 1080}, {TaskbarEdge::kUnknown, {}}},
  };
  for (const Case& c : cases) {
    const Taskbar taskbar = TaskbarFromMonitor(monitor, c.workArea);
    EXPECT_EQ(taskbar.edge, c.taskbar.edge);
    EXPECT_EQ(taskbar.rect, c.taskbar.rect);
  }
}

class MsgNotifyPointerTest : public MsgNotifyModelTest {
 protected:
  // Three rows in a popup 211 high, the footer text measured 56 x 19.
  void SetUp() override {
    MsgNotifyModelTest::SetUp();
    for (const char* notice :
         {R"({"realid":"a","_nodename":"甲","_nodeavatar":"https://x/a.png","qty":2})",
          R"({"realid":"b","_nodename":"乙","_nodeavatar":"/no/such.png"})",
          R"({"realid":"c","_nodename":"丙"})"})
      model_.AddMsg(notice, false);
    height_ = CalcFormHeight(model_.Count());
    const FooterLayout footer =
        LayoutFooter(kNotifyFormWidth, height_, model_.Count(), 56.5, 19.25);
    model_.SetAllClickRect(footer.clickRect);
  }
  MsgNotifyModel model_{"/nowhere/"};
  int height_ = 0;
};

TEST_F(MsgNotifyPointerTest, FooterLayoutFollowsTheMeasuredText) {
  const FooterLayout footer = LayoutFooter(322, 211, 3, 56.5, 19.25);
  EXPECT_DOUBLE_EQ(footer.x, 322 - 10 - 56.5);
  EXPECT_DOUBLE_EQ(footer.y, 176 + (211 - 176 - 19.25) / 2 + 2);
  EXPECT_EQ(footer.clickRect, (ScreenRect{255, 185, 255 + 56, 185 + 19}));
}

TEST_F(MsgNotifyPointerTest, HoveringMarksOneRowAndTheClickOpensIt) {
  EXPECT_TRUE(model_.MouseMove(100, 32 + 48 + 10, height_).invalidate);
  EXPECT_EQ(model_.MarkedRow(), 1);
  // The same row again changes nothing.
  EXPECT_FALSE(model_.MouseMove(120, 32 + 48 + 40, height_).invalidate);
  ASSERT_EQ(model_.Click(), ClickKind::kOpenRow);
  const std::string script = model_.OpenMsgNode(static_cast<size_t>(model_.MarkedRow()));
  EXPECT_EQ(script,
            R"(MsgNodeClick({"realid":"b","_nodename":"乙","_nodeavatar":"/no/such.png","qty":1,)"
            R"("disname":"乙","disavatar":"/no/such.png","_f":true});)");
  EXPECT_EQ(model_.Count(), 2u);
}

TEST_F(MsgNotifyPointerTest, HeaderAndFooterZonesUnmarkAndFindTheFooterText) {
  model_.MouseMove(10, 40, height_);
  ASSERT_EQ(model_.MarkedRow(), 0);
  struct Case {
    int x, y;
    bool hand;
  } cases[] = {{10, 10, false},  {10, 32, false},   {256, 190, true},  {254, 190, false},
               {310, 190, true}, {311, 190, false}, {256, 204, false}, {256, 185, true}};
  for (const Case& c : cases) {
    const MouseMoveResult result = model_.MouseMove(c.x, c.y, height_);
    EXPECT_TRUE(result.invalidate);
    EXPECT_EQ(result.handCursor, c.hand) << c.x << "," << c.y;
    EXPECT_EQ(model_.Click(), c.hand ? ClickKind::kAll : ClickKind::kNone);
    EXPECT_EQ(model_.MarkedRow(), -1);
  }
  // The row zone below the last row marks nothing.
  model_.MouseMove(10, 32 + 48 * 3 + 2, height_);
  EXPECT_EQ(model_.MarkedRow(), -1);
  EXPECT_EQ(model_.Click(), ClickKind::kNone);
}

// With more chats than rows shown, the pointer finds the rows shown and the wheel moves them,
// held inside the list, also when rows go.
TEST_F(MsgNotifyModelTest, RowsThatDoNotFitScroll) {
  MsgNotifyModel model = NewModel();
  for (int i = 0; i < 10; ++i) model.AddMsg(R"({"realid":"r)" + std::to_string(i) + R"("})", false);
  model.SetVisibleRows(4);
  const int height = CalcFormHeight(4);
  EXPECT_EQ(model.VisibleRows(), 4u);
  EXPECT_EQ(model.FirstRow(), 0u);
  struct Step {
    int scroll;
    bool moved;
    size_t first;
    int slot;    // the row of the popup the pointer is over
    int marked;  // the entry it marks; -1: none
  } steps[] = {
      {0, false, 0, 1, 1}, {1, true, 1, 1, 2},  {4, true, 5, 0, 5},  {5, true, 6, 3, 9},
      {1, false, 6, 3, 9}, {-2, true, 4, 2, 6}, {-9, true, 0, 0, 0}, {-1, false, 0, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.scroll);
    EXPECT_EQ(model.Scroll(step.scroll), step.moved);
    EXPECT_EQ(model.FirstRow(), step.first);
    model.MouseMove(100, kNotifyHeaderHeight + kNotifyRowHeight * step.slot + 5, height);
    EXPECT_EQ(model.MarkedRow(), step.marked);
  }
  // Below the rows shown is the footer, which marks nothing.
  model.MouseMove(100, height - 10, height);
  EXPECT_EQ(model.MarkedRow(), -1);

  // Scrolled to the end, rows go: the first row shown follows so that four still show.
  model.Scroll(100);
  EXPECT_EQ(model.FirstRow(), 6u);
  for (const char* id : {"r9", "r8", "r7"}) {
    model.AfterOpenChat(std::string(R"({"realid":")") + id + R"("})");
  }
  EXPECT_EQ(model.Count(), 7u);
  EXPECT_EQ(model.FirstRow(), 3u);
  model.MouseMove(100, kNotifyHeaderHeight + kNotifyRowHeight * 3 + 5, height);
  EXPECT_EQ(model.MarkedRow(), 6);
  // Fewer rows than fit: all show, nothing scrolls.
  for (const char* id : {"r6", "r5", "r4", "r3"}) {
    model.AfterOpenChat(std::string(R"({"realid":")") + id + R"("})");
  }
  EXPECT_EQ(model.VisibleRows(), 3u);
  EXPECT_EQ(model.FirstRow(), 0u);
  EXPECT_FALSE(model.Scroll(1));
}

TEST_F(MsgNotifyPointerTest, IgnoreAllRunsOneScriptPerEntryInOrder) {
  model_.MouseMove(10, 40, height_);
  EXPECT_TRUE(model_.MouseLeave());
  EXPECT_EQ(model_.MarkedRow(), -1);
  const std::vector<std::string> scripts = model_.AllMsgNodeClick();
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0],
            R"(AllMsgNodeClick({"realid":"a","_nodename":"甲","_nodeavatar":"https://x/a.png",)"
            R"("qty":2,"disname":"甲","disavatar":"https://x/a.png","_f":false});)");
  EXPECT_NE(scripts[1].find(R"("realid":"b")"), std::string::npos);
  EXPECT_NE(scripts[2].find(R"("realid":"c")"), std::string::npos);
  EXPECT_EQ(model_.Count(), 0u);
  EXPECT_FALSE(model_.MouseLeave());
}

TEST_F(MsgNotifyModelTest, DefaultPicturesByObjectType) {
  struct Case {
    const char* entry;
    const char* file;
  } cases[] = {{R"({})", "avatar@2x.png"},
               {R"({"objtypeid":-15,"ispro":1})", "kf32new.png"},
               {R"({"objtypeid":-15})", "kefu1@3.png"},
               {R"({"objtypeid":-27})", "avatar.group.png"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultAvatarFile(exeDir_, NotifyJson::parse(c.entry)),
              exeDir_ + "res/local/locimg/" + c.file);
  }
  EXPECT_EQ(AvatarCacheFile(exeDir_, "http://h/a.png"),
            exeDir_ + "res/local/locimg/cache/" + "9EF778804FD929CA71A038547AEA542B");
}

// A 1 x 1 PNG.
const std::string kPng = std::string(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00"
    "\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00"
    "\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff"
    "\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

class AvatarCacheTest : public MsgNotifyModelTest {
 protected:
  void SetUp() override {
    MsgNotifyModelTest::SetUp();
    server_.Routes().Get("/a.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(kPng, "image/png");
    });
    server_.Routes().Get("/missing.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.status = 404;
      res.set_content(kPng, "image/png");
    });
    server_.Routes().Get("/text.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content("<html>not a picture</html>", "image/png");
    });
    server_.Routes().Get("/huge.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(kPng + std::string(kMaxAvatarBytes, '\0'), "image/png");
    });
    ASSERT_TRUE(server_.Start());
  }

  // AddMsg with the picture `url` and its download started as the popup starts it: true once
  // the completion has applied the cached file to the entry.
  bool AddAndFetch(MsgNotifyModel& model, const std::string& url) {
    const AddMsgResult result =
        model.AddMsg(R"({"realid":"r","_nodeavatar":")" + url + R"("})", false);
    if (!result.fetchUrl) return false;
    bool cached = false;
    fetcher_.downloadAndCacheAvartar(*result.fetchUrl, AvatarCacheFile(exeDir_, *result.fetchUrl),
                                     [&, entry = result.entry](const std::string& file) {
                                       (*entry)["disavatar"] = file;
                                       cached = true;
                                     });
    return test::RunUntil([&] { return cached; });
  }

  size_t CachedFiles() const {
    const std::filesystem::path folder = AvatarCacheFolder(exeDir_);
    if (!std::filesystem::exists(folder)) return 0;
    size_t n = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
      (void)item;
      ++n;
    }
    return n;
  }

  test::LocalHttpServer server_;
  std::atomic<int> hits_{0};
  AvatarFetcher fetcher_;
};

TEST_F(AvatarCacheTest, FetchedOnceAndThenTakenFromTheCache) {
  MsgNotifyModel model = NewModel();
  const std::string url = server_.Url("/a.png");
  ASSERT_TRUE(AddAndFetch(model, url));
  EXPECT_EQ(hits_.load(), 1);
  EXPECT_EQ(EntryText(*model.Entries()[0], "disavatar"), AvatarCacheFile(exeDir_, url));
  std::ifstream file(AvatarCacheFile(exeDir_, url), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kPng);
  // The next notice finds the cached picture: no fetch.
  const AddMsgResult again =
      model.AddMsg(R"({"realid":"s","_nodeavatar":")" + url + R"("})", false);
  EXPECT_FALSE(again.fetchUrl);
  EXPECT_EQ(EntryText(*model.Entries()[1], "disavatar"), AvatarCacheFile(exeDir_, url));
  EXPECT_EQ(hits_.load(), 1);
  EXPECT_EQ(CachedFiles(), 1u);
}

TEST_F(AvatarCacheTest, NothingIsCachedForFailuresOrOtherSchemes) {
  MsgNotifyModel model = NewModel();
  for (const char* path : {"/missing.png", "/text.png", "/huge.png"}) {
    const std::string url = server_.Url(path);
    EXPECT_TRUE(model.AddMsg(R"({"realid":"r","_nodeavatar":")" + url + R"("})", false).fetchUrl);
    EXPECT_FALSE(FetchAvatar(url, AvatarCacheFile(exeDir_, url), {})) << path;
    EXPECT_EQ(CachedFiles(), 0u) << path;  // no temporary file left either
  }
  EXPECT_EQ(hits_.load(), 3);
  // https, and any picture of an entry with "objid" -2, are never fetched.
  const std::string https = "https://127.0.0.1:" + std::to_string(server_.Port()) + "/a.png";
  EXPECT_FALSE(model.AddMsg(R"({"realid":"h","_nodeavatar":")" + https + R"("})", false).fetchUrl);
  EXPECT_FALSE(
      model
          .AddMsg(R"({"realid":"o","objid":-2,"_nodeavatar":")" + server_.Url("/a.png") + R"("})",
                  false)
          .fetchUrl);
  EXPECT_FALSE(FetchAvatar(https, AvatarCacheFile(exeDir_, https), {}));
  EXPECT_EQ(hits_.load(), 3);
}

}  // namespace
}  // namespace wd::shell
