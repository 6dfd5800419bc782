#include "platform/base/thread_then.h"

#include <glib.h>

#include <memory>
#include <thread>
#include <utility>

#include "platform/base/guarded.h"

namespace wd::base {

void CompleteOn(GMainContext* context, std::string where, std::function<void()> done) {
  struct Completion {
    std::string where;
    std::function<void()> done;
  };
  GSource* source = g_idle_source_new();
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* step = static_cast<Completion*>(data);
        Guarded(step->where, [&] { step->done(); });
        return G_SOURCE_REMOVE;
      },
      new Completion{std::move(where), std::move(done)},
      [](gpointer data) { delete static_cast<Completion*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done) {
  GMainContext* context = g_main_context_ref_thread_default();
  std::thread([context, where = std::string(where), work = std::move(work),
               done = std::move(done)]() mutable {
    if (Guarded(where, false, work)) CompleteOn(context, std::move(where), std::move(done));
    g_main_context_unref(context);
  }).detach();
}

}  // namespace wd::base
