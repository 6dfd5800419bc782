// The application: forms freed by their close run from the main loop, and Run ends with the
// main form.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/ui/application.h"
#include "platform/ui/form.h"
#include "platform/ui/timer.h"
#include "tests/gui/platform/ui/ui_test_support.h"

namespace wd::ui {
namespace {

using test::PumpUntil;
using test::RunUntilIdle;

// The destructor sets the caller's flag; choosing kFree makes Close hand the form to the
// application to be freed.
class FreedForm : public Form {
 public:
  explicit FreedForm(bool* destroyed) : Form(FormOptions{}), destroyed_(destroyed) {}
  ~FreedForm() override { *destroyed_ = true; }

 protected:
  void OnClose(CloseAction& action) override { action = CloseAction::kFree; }

 private:
  bool* destroyed_;
};

class ApplicationTest : public test::GtkTest {
 protected:
  // The application is a singleton shared by all tests, so each test must leave it without forms.
  Application& app_ = Application::Instance();
};

TEST_F(ApplicationTest, FirstAdoptedFormIsTheMainForm) {
  bool d1 = false, d2 = false;
  auto* first = app_.CreateForm(std::make_unique<FreedForm>(&d1));
  auto* second = app_.CreateForm(std::make_unique<FreedForm>(&d2));
  EXPECT_EQ(app_.MainForm(), first);
  EXPECT_TRUE(app_.Owns(first));
  EXPECT_TRUE(app_.Owns(second));
  // DestroyForms frees every adopted form and clears the main form.
  app_.DestroyForms();
  EXPECT_TRUE(d1);
  EXPECT_TRUE(d2);
  EXPECT_EQ(app_.MainForm(), nullptr);
  EXPECT_FALSE(app_.Owns(first));
}

TEST_F(ApplicationTest, FreedFormGoesAfterTheCurrentEventAndRunEndsWithTheMainForm) {
  bool mainGone = false, otherGone = false;
  auto* main = app_.CreateForm(std::make_unique<FreedForm>(&mainGone));
  auto* other = app_.CreateForm(std::make_unique<FreedForm>(&otherGone));
  main->Show();
  other->Show();
  // Inside one event: close the other form, then (later) the main form.
  bool otherAliveAfterClose = false, mainAliveAfterClose = false;
  bool otherGoneBeforeMainClose = false;
  int ticks = 0;
  // Repeats every 20 ms. Tick 1 closes the other form. Tick 3 checks that the other form is gone
  // by then, then closes the main form.
  Timer timer(
      20,
      [&] {
        ++ticks;
        if (ticks == 1) {
          other->Close();
          otherAliveAfterClose = !otherGone && app_.Owns(other);
        } else if (ticks == 3) {
          otherGoneBeforeMainClose = otherGone;
          main->Close();
          mainAliveAfterClose = !mainGone && app_.MainForm() == main;
        }
      },
      true);
  // If closing the main form does not end Run, the watchdog ends it after 5 s.
  Timer watchdog(
      5000, [&] { app_.Terminate(); }, true);
  app_.Run();
  // Stopped so the timer cannot fire after Run has returned.
  timer.SetEnabled(false);
  EXPECT_TRUE(otherAliveAfterClose) << "freed inside the event that closed it";
  EXPECT_TRUE(otherGoneBeforeMainClose) << "a form that is not the main form ended Run or stayed";
  EXPECT_TRUE(mainAliveAfterClose);
  EXPECT_TRUE(mainGone) << "Run ended by the watchdog, not by the main form";
  EXPECT_EQ(app_.MainForm(), nullptr);
  EXPECT_FALSE(app_.Owns(main));
}

TEST_F(ApplicationTest, TerminateBeforeRunEndsItAtOnceAndRunCanRunAgain) {
  app_.Terminate();
  EXPECT_TRUE(app_.Terminated());
  // A Terminate that comes before Run makes Run return at once and clears the flag, so the second
  // Run needs its own Terminate, given on tick 3.
  app_.Run();  // returns at once
  EXPECT_FALSE(app_.Terminated());
  int ticks = 0;
  Timer timer(
      10,
      [&] {
        if (++ticks == 3) app_.Terminate();
      },
      true);
  app_.Run();
  EXPECT_EQ(ticks, 3);
}

TEST_F(ApplicationTest, ReleaseOfAFormDestroyedMeanwhileIsDropped) {
  bool gone = false, mainGone = false;
  app_.CreateForm(std::make_unique<FreedForm>(&mainGone));
  auto* form = app_.CreateForm(std::make_unique<FreedForm>(&gone));
  form->Close();
  // The release is queued on the first Close only; DestroyForms then frees the form before the
  // queued release runs, and that release must find nothing to free.
  form->Close();        // a second release of the same form is ignored
  app_.DestroyForms();  // before the main loop released it
  EXPECT_TRUE(gone);
  EXPECT_TRUE(mainGone);
  ASSERT_TRUE(RunUntilIdle());  // the release's turn comes and goes
}

TEST_F(ApplicationTest, InitializeResetsNumericLocale) {
  EXPECT_TRUE(app_.Initialized());
  // The numeric locale must be "C" after initialization, and the display must use the X11 backend.
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  GdkDisplay* display = gdk_display_get_default();
  ASSERT_NE(display, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(display), "GdkX11Display");
}

}  // namespace
}  // namespace wd::ui
