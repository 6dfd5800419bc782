#include "bridge/common/reply.h"

namespace wd::bridge {

Reply::Reply(std::unique_ptr<Target> target) : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
}

void Reply::Send(const std::string& answer) const {
  if (state_->sent) return;
  state_->sent = true;
  if (state_->target) state_->target->Send(answer);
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
  if (failed) reply.Send(answer);
}

}  // namespace wd::bridge
