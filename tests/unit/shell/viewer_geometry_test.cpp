// The picture viewer's arithmetic and button rules: the fitted zoom, the wheel, where the
// picture goes, the navigation and title-bar buttons, the toolbar's places, the resize zones
// and the texts it makes.
#include "shell/viewer_geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/frame_zones.h"

namespace wd::shell {
namespace {

// The designed view: a client area of 750 x 580 less the frame, the title strip and the
// toolbar.
constexpr int kViewWidth = 748;
constexpr int kViewHeight = 529;

// Ties go to the even neighbour: 2.5 gives 2, 233.5 gives 234 and -1.5 gives -2. Values that are
// not halves round to the nearest integer, as 44.0625 gives 44.
TEST(ViewerRounding, HalvesGoToTheEvenNeighbour) {
  const struct {
    double value;
    int64_t rounded;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {44.0625, 44}, {233.5, 234}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

TEST(ViewerFitZoom, FollowsTheViewInSinglePrecision) {
  const struct {
    int boxWidth, boxHeight, picWidth, picHeight, zoom;
  } cases[] = {
      {kViewWidth, kViewHeight, 1600, 1200, 44},  // limited by the height
      {kViewWidth, kViewHeight, 3000, 1000, 25},  // limited by the width: 748 / 3000
      {kViewWidth, kViewHeight, 1000, 3000, 18},  // 529 * 3 / 3000 = 17.63
      {1000, 1000, 2000, 2000, 50},
      {kViewWidth, kViewHeight, 0, 100, ViewerGeometry::kStartZoom},  // no picture: unchanged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ViewerGeometry::CalcFitZoom(c.boxWidth, c.boxHeight, c.picWidth, c.picHeight), c.zoom)
        << c.picWidth << "x" << c.picHeight << " in " << c.boxWidth << "x" << c.boxHeight;
  }
}

TEST(ViewerLayout, ALargePictureIsFittedAndCentredInFloats) {
  ViewerGeometry geometry;
  geometry.StartPicture();
  const PictureRect rect = geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  EXPECT_EQ(geometry.Zoom(), 44);
  // At 44 percent the picture is 704 x 528. It is centred at x = (748 - 704) / 2 = 22 and y = (529
  // - 528) / 2 = 0.5, and the half stays because the offsets are floats.
  EXPECT_EQ(rect, (PictureRect{22.0f, 0.5f, 704, 528}));
  // Resizing the view keeps it fitted.
  EXPECT_EQ(geometry.Layout(1600, 1200, 1600, 1200), (PictureRect{0, 0, 1600, 1200}));
  EXPECT_EQ(geometry.Zoom(), 100);
}

TEST(ViewerLayout, ASmallPictureAlwaysShowsAtItsOwnSize) {
  ViewerGeometry geometry;
  geometry.StartPicture();
  // The picture is smaller than the view, so it stays at 500 x 300: x = (748 - 500) / 2 = 124 and
  // y = (529 - 300) / 2 = 114.5.
  const PictureRect expected{124.0f, 114.5f, 500, 300};
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 500, 300), expected);
  // After laying out a picture smaller than the view, Fit reads false and the zoom stays at 100.
  EXPECT_FALSE(geometry.Fit());
  // The wheel, fit and actual size change nothing that shows.
  geometry.Wheel(ViewerGeometry::kWheelNotch);
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 500, 300), expected);
  geometry.Wheel(-ViewerGeometry::kWheelNotch);
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 500, 300), expected);
  geometry.ToggleFit();
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 500, 300), expected);
  geometry.ActualSize();
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 500, 300), expected);
  EXPECT_EQ(geometry.Zoom(), 100);
}

TEST(ViewerWheel, OnlyOneNotchUpZoomsInAndTheBoundsHold) {
  ViewerGeometry geometry;
  geometry.StartPicture();
  geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  ASSERT_EQ(geometry.Zoom(), 44);

  // Only a delta of exactly 120 zooms in, by 10 points from 44 to 54, and any wheel turn switches
  // fit off.
  geometry.Wheel(120);
  EXPECT_EQ(geometry.Zoom(), 54);
  EXPECT_FALSE(geometry.Fit());
  geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  EXPECT_EQ(geometry.Zoom(), 54) << "the wheel switches fit off";
  // Any other delta zooms out, also one of two notches up.
  for (const int delta : {240, 1, -120, -240}) {
    const int before = geometry.Zoom();
    geometry.Wheel(delta);
    EXPECT_EQ(geometry.Zoom(), before - 10) << delta;
  }
  // 200 notches would pass 1000 from 54, so the zoom is clamped at 1000 and at 10 on the way down.
  for (int i = 0; i < 200; ++i) geometry.Wheel(120);
  EXPECT_EQ(geometry.Zoom(), 1000);
  geometry.Wheel(120);
  EXPECT_EQ(geometry.Zoom(), 1000);
  for (int i = 0; i < 200; ++i) geometry.Wheel(-120);
  EXPECT_EQ(geometry.Zoom(), 10);
  geometry.Wheel(-120);
  EXPECT_EQ(geometry.Zoom(), 10);
}

TEST(ViewerLayout, FitOffKeepsTheFittedZoomAndActualSizeIsHundred) {
  ViewerGeometry geometry;
  geometry.StartPicture();
  geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  geometry.ToggleFit();
  EXPECT_FALSE(geometry.Fit());
  // With fit off, the fitted 44 percent stays, so the width is still 1600 * 0.44 = 704 in a
  // smaller view.
  EXPECT_EQ(geometry.Layout(400, 300, 1600, 1200).width, 704);
  geometry.ToggleFit();
  // Switching fit back on refits to the 400 x 300 view: 400 / 1600 = 300 / 1200 = 25 percent.
  EXPECT_EQ(geometry.Layout(400, 300, 1600, 1200).width, 400);
  geometry.ActualSize();
  // At 100 percent a picture larger than the view is still centred, so the offsets go negative:
  // (400 - 1600) / 2 = -600 and (300 - 1200) / 2 = -450.
  EXPECT_EQ(geometry.Layout(400, 300, 1600, 1200), (PictureRect{-600, -450, 1600, 1200}));
  // A new picture starts fitted again.
  geometry.StartPicture();
  EXPECT_TRUE(geometry.Fit());
  EXPECT_EQ(geometry.Zoom(), ViewerGeometry::kStartZoom);
}

TEST(ViewerLayout, ADropMovesThePictureOnceByTheDraggedDistance) {
  ViewerGeometry geometry;
  geometry.StartPicture();
  const PictureRect centred = geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  geometry.DragStart(100, 100);
  // The drop stores the distance from the drag start, +50 and -30, until the next Layout uses it
  // up.
  geometry.Drop(150, 70);
  EXPECT_TRUE(geometry.DropPending());
  const PictureRect moved = geometry.Layout(kViewWidth, kViewHeight, 1600, 1200);
  EXPECT_FLOAT_EQ(moved.x, centred.x + 50);
  EXPECT_FLOAT_EQ(moved.y, centred.y - 30);
  EXPECT_EQ(moved.width, centred.width);
  // The next paint (a resize, say) centres it again.
  EXPECT_EQ(geometry.Layout(kViewWidth, kViewHeight, 1600, 1200), centred);
}

TEST(ViewerNavigation, ButtonsFollowThePlaceInTheList) {
  using Enabled = std::array<bool, kNavCount>;
  const struct {
    int64_t index, count;
    Enabled enabled;  // first, previous, next, last
  } cases[] = {
      {1, 5, {true, true, true, true}},
      {0, 5, {false, false, true, true}},
      {4, 5, {true, true, false, false}},
      {0, 1, {false, false, false, false}},
      // No list, or a place outside it: nothing to move to.
      {0, 0, {false, false, false, false}},
      {5, 5, {false, false, false, false}},
      {-1, 5, {false, false, false, false}},
  };
  // First and previous need an index above 0, and next and last need an index below count - 1. An
  // index outside [0, count) enables none of them.
  for (const auto& c : cases)
    EXPECT_EQ(NavButtonsEnabled(c.index, c.count), c.enabled) << c.index << " of " << c.count;
}

TEST(ViewerToolbar, PicturesAndCursorsFollowStateAndHover) {
  ToolbarState toolbar;
  toolbar.UpdateNavButtons(0, 5);
  // Pictures are named by state prefix: d_ for disabled, n_ for normal and o_ for hovered. Only
  // enabled buttons show the hand cursor, and the save button is never disabled by the place in
  // the list.
  EXPECT_EQ(toolbar.Picture(kToolFirst), "d_first");
  EXPECT_EQ(toolbar.Picture(kToolPrev), "d_prev");
  EXPECT_FALSE(toolbar.HandCursor(kToolFirst));
  EXPECT_EQ(toolbar.Picture(kToolNext), "n_next");
  EXPECT_TRUE(toolbar.HandCursor(kToolNext));
  EXPECT_EQ(toolbar.Picture(kToolSave), "n_down");

  toolbar.Enter(kToolNext);
  EXPECT_EQ(toolbar.Picture(kToolNext), "o_next");
  // Updating the navigation state keeps the hover picture on a button that stays enabled.
  toolbar.UpdateNavButtons(1, 5);  // a hovered, enabled button keeps its picture
  EXPECT_EQ(toolbar.Picture(kToolNext), "o_next");
  EXPECT_EQ(toolbar.Picture(kToolFirst), "n_first");
  toolbar.Leave(kToolNext);
  EXPECT_EQ(toolbar.Picture(kToolNext), "n_next");

  toolbar.UpdateNavButtons(4, 5);
  // Enter on a disabled button leaves its d_ picture.
  toolbar.Enter(kToolLast);  // disabled: no hover picture
  EXPECT_EQ(toolbar.Picture(kToolLast), "d_last");
  toolbar.Enter(kToolFit);
  EXPECT_EQ(toolbar.Picture(kToolFit), "o_fit");
}

TEST(ViewerToolbar, TheStripIsCentredAndButtonsAreFoundByPlace) {
  // The strip is centred as RoundHalfEven((width - 282) / 2). For example, 749 gives 233.5, which
  // rounds to 234, and 751 gives 234.5, which also rounds to 234. A view narrower than the strip
  // gives a negative x, such as -91 for 100.
  EXPECT_EQ(ToolbarStripX(748), 233);
  EXPECT_EQ(ToolbarStripX(749), 234);  // 233.5
  EXPECT_EQ(ToolbarStripX(751), 234);  // 234.5
  EXPECT_EQ(ToolbarStripX(100), -91);
  const int strip = ToolbarStripX(748);
  const struct {
    double x, y;
    std::optional<ToolButton> button;
  } cases[] = {
      {strip + 25.0, 3, kToolFirst},     {strip + 44.9, 22.9, kToolFirst},
      {strip + 45.0, 10, std::nullopt},  {strip + 51.0, 10, kToolPrev},
      {strip + 225.0, 10, kToolSave},    {strip + 100.0, 2.9, std::nullopt},
      {strip + 100.0, 23, std::nullopt}, {strip + 180.0, 10, kToolActualSize},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ToolbarButtonAt(748, c.x, c.y), c.button) << c.x - strip << "," << c.y;
}

TEST(ViewerFrame, ResizeZonesAreTestedCornersFirst) {
  // Corners are 10 pixels wide and tested before the edges: (740, 0) is top-right but (739, 0) is
  // top, and (9, 9) is top-left but (10, 10) falls through. Points outside the w x h frame return
  // the inherited value unchanged.
  const int w = 750, h = 580, inherited = kHtClient;
  const struct {
    int x, y, zone;
  } cases[] = {
      {0, 0, kHtTopLeft},         {9, 9, kHtTopLeft},    {749, 579, kHtBottomRight},
      {740, 570, kHtBottomRight}, {740, 0, kHtTopRight}, {739, 0, kHtTop},
      {0, 570, kHtBottomLeft},    {300, 0, kHtTop},      {0, 300, kHtLeft},
      {749, 300, kHtRight},       {300, 579, kHtBottom}, {10, 10, inherited},
      {300, 300, inherited},      {750, 300, inherited}, {300, 580, inherited},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FrameHitTest(c.x, c.y, w, h, inherited), c.zone) << c.x << "," << c.y;
}

TEST(ViewerTitleBar, PicturesFollowTheShowAndHideTable) {
  TitleButtons buttons;
  // At the start close, maximize and minimize show. Their hover twins and the restore pair are
  // hidden.
  EXPECT_TRUE(buttons.Visible(img_close));
  EXPECT_TRUE(buttons.Visible(img_max));
  EXPECT_TRUE(buttons.Visible(img_min));
  EXPECT_FALSE(buttons.Visible(img_restore));
  EXPECT_FALSE(buttons.Visible(img_close2));
  // Pictures are placed right to left at 34-pixel steps from 750 - 34 = 716. The restore twin
  // shares maximize's place at 682, and minimize sits at 648.
  EXPECT_EQ(TitleButtons::PictureX(img_close, 750), 716);
  EXPECT_EQ(TitleButtons::PictureX(img_restore2, 750), 682);
  EXPECT_EQ(TitleButtons::PictureX(img_min, 750), 648);
  EXPECT_EQ(buttons.PictureAt(750, 720, 0), img_close);
  EXPECT_EQ(buttons.PictureAt(750, 700, 24.9), img_max);
  EXPECT_EQ(buttons.PictureAt(750, 600, 5), std::nullopt);

  // Maximize: hover, click, then the restore pair on its place.
  buttons.Enter(img_max);
  EXPECT_FALSE(buttons.Visible(img_max));
  EXPECT_TRUE(buttons.Visible(img_max2));
  EXPECT_EQ(buttons.PictureAt(750, 700, 5), img_max2);
  EXPECT_EQ(buttons.Click(img_max2), TitleAction::kMaximize);
  EXPECT_TRUE(buttons.Visible(img_restore));
  EXPECT_FALSE(buttons.Visible(img_max2));
  // The second argument of Leave tells whether the window is maximized. With true, maximize stays
  // hidden after the pointer leaves.
  buttons.Leave(img_max2, true);
  EXPECT_FALSE(buttons.Visible(img_max)) << "maximized: maximize stays hidden";
  buttons.Enter(img_restore);
  EXPECT_TRUE(buttons.Visible(img_restore2));
  buttons.Leave(img_restore2, true);
  EXPECT_TRUE(buttons.Visible(img_restore));
  EXPECT_FALSE(buttons.Visible(img_restore2));
  buttons.Enter(img_restore);
  EXPECT_EQ(buttons.Click(img_restore2), TitleAction::kRestore);
  EXPECT_TRUE(buttons.Visible(img_max));
  EXPECT_FALSE(buttons.Visible(img_restore));

  // Close and minimize: the twins take the clicks; the normal pictures do nothing.
  EXPECT_EQ(buttons.Click(img_close), TitleAction::kNone);
  buttons.Enter(img_close);
  EXPECT_EQ(buttons.Click(img_close2), TitleAction::kClose);
  buttons.Leave(img_close2, false);
  EXPECT_TRUE(buttons.Visible(img_close));
  buttons.Enter(img_min);
  EXPECT_EQ(buttons.Click(img_min2), TitleAction::kMinimize);
  buttons.Leave(img_min2, false);
  EXPECT_TRUE(buttons.Visible(img_min));
  EXPECT_FALSE(buttons.Visible(img_min2));
}

TEST(ViewerTexts, CaptionSaveProposalAndFormats) {
  // The index is 0-based and shown 1-based against the count.
  EXPECT_EQ(ViewerCaption("Wendrel", 1, 5), "Wendrel - 图片预览(2/5)");
  EXPECT_EQ(ViewerCaption("Wendrel", 0, 5), "Wendrel - 图片预览(1/5)");

  const SaveProposal proposal = SaveProposalFor("png", "Wendrel", "20261213205501042");
  EXPECT_EQ(proposal.defaultExtension, "png");
  EXPECT_EQ(proposal.filter, "图片文件 (*.png)|*.png");
  // The proposed file name is the application name followed directly by the 17-digit stamp that
  // SaveTimeStamp makes.
  EXPECT_EQ(proposal.fileName, "Wendrel20261213205501042");
  const std::string stamp = SaveTimeStamp();
  ASSERT_EQ(stamp.size(), 17u);
  EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;

  const struct {
    const char* pixbuf;
    const char* name;
    bool encoder;
  } formats[] = {{"png", "png", true},  {"jpeg", "jpeg", true}, {"bmp", "bmp", true},
                 {"gif", "gif", false}, {"ico", "icon", false}, {"tiff", "", false},
                 {"webp", "", false}};
  // FormatNameOf maps pixbuf format names to the viewer's names, with "ico" becoming "icon" and
  // unknown formats giving "". Only png, jpeg and bmp get an encoder.
  for (const auto& f : formats) {
    EXPECT_EQ(FormatNameOf(f.pixbuf), f.name) << f.pixbuf;
    EXPECT_EQ(EncoderFor(FormatNameOf(f.pixbuf)).has_value(), f.encoder) << f.pixbuf;
  }
}

}  // namespace
}  // namespace wd::shell
