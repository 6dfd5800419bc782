#include "platform/base/thread_then.h"

#include <glib.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::base {

void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done) {
  struct Completion {
    std::string where;
    std::function<void()> done;
  };
  GMainContext* context = g_main_context_ref_thread_default();
  auto completion = std::make_unique<Completion>(Completion{where, std::move(done)});
  std::thread([context, work = std::move(work), completion = std::move(completion)]() mutable {
    if (Guarded(completion->where, false, work)) {
      GSource* source = g_idle_source_new();
      // The source owns the completion from here on, and frees it after the call or unrun.
      g_source_set_callback(
          source,
          [](gpointer data) -> gboolean {
            auto* step = static_cast<Completion*>(data);
            Guarded(step->where, [&] { step->done(); });
            return G_SOURCE_REMOVE;
          },
          completion.release(), [](gpointer data) { delete static_cast<Completion*>(data); });
      g_source_attach(source, context);
      g_source_unref(source);
    }
    g_main_context_unref(context);
  }).detach();
}

}  // namespace wd::base
