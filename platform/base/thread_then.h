// Work that blocks, run on a thread of its own, with its completion back on the main loop of
// the thread that started it.
//
// Threads: call RunThenComplete from a thread that runs its thread-default main context (the
// GTK main thread); `work` runs on the new thread, `done` on the caller's context.
// CompleteOn may be called from any thread.
#pragma once

#include <functional>
#include <string>

typedef struct _GMainContext GMainContext;

namespace wd::base {

// Runs `work` on a new (detached) thread; when it answers true, `done` runs afterwards from an
// idle source of the calling thread's main context. Exceptions of either are written to the
// debug output as failures of `where`; an exception of `work` counts as false.
void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done);

// Runs `done` from an idle source of `context`; the source owns it and frees it after the
// call, or unrun when the context goes first. An exception of `done` is written to the debug
// output as a failure of `where`.
void CompleteOn(GMainContext* context, std::string where, std::function<void()> done);

}  // namespace wd::base
