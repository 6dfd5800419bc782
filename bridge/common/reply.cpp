/*
 * Carries one request's answer back to the page. Every copy of a Reply shares one State, whose
 * sent flag lets only the first Send reach the Target. ResultStep sends only when its step throws.
 * AnswerFromWorker computes the answer on another thread and sends it from a completion on the
 * calling thread.
 */
#include "bridge/common/reply.h"

#include <exception>
#include <utility>
#include <variant>

#include "platform/base/errors.h"
#include "platform/base/guarded.h"
#include "platform/base/thread_then.h"

namespace wd::bridge {

Reply::Reply(std::unique_ptr<Target> target) : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
}

void Reply::Target::SendFile(os::SealedFile answer) { Send(os::ReadSealedFile(answer)); }

void Reply::Send(os::TextOrFile answer) const {
  // Set before the target check, so a Reply without a target still counts as sent and later calls
  // stay no-ops.
  if (state_->sent) return;
  state_->sent = true;
  if (!state_->target) return;
  if (auto* text = std::get_if<std::string>(&answer)) {
    state_->target->Send(std::move(*text));
  } else {
    state_->target->SendFile(std::move(std::get<os::SealedFile>(answer)));
  }
}

bool Reply::Sent() const { return state_->sent; }

GtkWindow* Reply::Window() const { return state_->target ? state_->target->Window() : nullptr; }

GCancellable* Reply::DocumentEnd() const {
  return state_->target ? state_->target->DocumentEnd() : nullptr;
}

void ResultStep(const std::string& data, const Reply& reply,
                const std::function<void(const Json& request)>& step) {
  bool failed = false;
  const std::string answer = ResultObject(data, [&](Json&, const Json& request) {
    try {
      step(request);
    } catch (...) {
      failed = true;
      throw;
    }
  });
  // When the step returns normally nothing is sent here: the step has either handed the reply on
  // or answered through it.
  if (failed) reply.Send(answer);
}

namespace {

std::string FailureAnswer(const std::exception& e) {
  const std::string text = e.what();
  // Reuses ResultObject's failure form by throwing the message from inside its step.
  return ResultObject({}, [&](Json&, const Json&) { throw base::Error(text); });
}

}  // namespace

void AnswerFromWorker(const char* where, const Reply& reply, std::function<std::string()> work,
                      std::function<void(const std::string& answer)> beforeSend) {
  // Shared by both lambdas: the worker writes it, and the completion reads it after the work has
  // ended.
  auto answer = std::make_shared<std::string>();
  // The work never fails, so the completion, which holds the reply, always runs (and ends)
  // on this thread.
  base::RunThenComplete(
      where,
      [answer, work = std::move(work)] {
        try {
          *answer = work();
        } catch (const std::exception& e) {
          *answer = FailureAnswer(e);
        }
        return true;
      },
      [where, reply, answer, beforeSend = std::move(beforeSend)] {
        base::Guarded(where, [&] {
          try {
            // A throwing beforeSend replaces the answer with its failure, so the page still gets
            // exactly one answer.
            if (beforeSend) beforeSend(*answer);
          } catch (const std::exception& e) {
            *answer = FailureAnswer(e);
          }
          reply.Send(std::move(*answer));
        });
      });
}

}  // namespace wd::bridge
