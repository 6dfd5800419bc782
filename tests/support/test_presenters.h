// Presenters that tests put in place of GTK's dialogs: each records the requests it gets and
// answers them at once, or holds them for the test to answer later (as a user would, while
// the main loop runs on).
//
// Threads: the test's main thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace wd::test {

class TestFileDialogs final : public ui::FileDialogPresenter {
 public:
  void Show(const ui::FileDialogRequest& request, ui::FileDialogDone done) override {
    requests.push_back(request);
    if (hold) {
      held.push_back(std::move(done));
      return;
    }
    done(NextAnswer());
  }

  // Answers the oldest held dialog with the next queued answer.
  void AnswerHeld() {
    if (held.empty()) return;
    ui::FileDialogDone done = std::move(held.front());
    held.pop_front();
    done(NextAnswer());
  }

  // What the dialogs answer, in order: a path, or none (cancelled); cancelled once used up.
  std::deque<std::optional<std::string>> answers;
  // Hold the dialogs instead of answering them at once.
  bool hold = false;
  std::vector<ui::FileDialogRequest> requests;
  std::deque<ui::FileDialogDone> held;

 private:
  ui::FileDialogAnswer NextAnswer() {
    if (answers.empty()) return std::nullopt;
    const std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    if (!answer) return std::nullopt;
    return std::vector<std::string>{*answer};
  }
};

class TestMessageBoxes final : public ui::MessageBoxPresenter {
 public:
  explicit TestMessageBoxes(bool yes = false) : yes(yes) {}

  void Show(const ui::MessageBoxRequest& request, ui::MessageBoxDone done) override {
    shown.push_back(request);
    if (hold) {
      held.push_back(std::move(done));
      return;
    }
    done(yes);
  }

  // The texts of the boxes shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : shown) texts.push_back(box.text);
    return texts;
  }

  // The answer to every box and question (true: OK or Yes).
  bool yes;
  // Hold the boxes instead of answering them at once.
  bool hold = false;
  std::vector<ui::MessageBoxRequest> shown;
  std::deque<ui::MessageBoxDone> held;
};

}  // namespace wd::test
