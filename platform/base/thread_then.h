// Work that blocks, run on a thread of its own, with its completion back on the main loop of
// the thread that started it.
//
// Threads: call it from a thread that runs its thread-default main context (the GTK main
// thread); `work` runs on the new thread, `done` on the caller's context.
#pragma once

#include <functional>

namespace wd::base {

// Runs `work` on a new (detached) thread; when it answers true, `done` runs afterwards from an
// idle source of the calling thread's main context. Exceptions of either are written to the
// debug output as failures of `where`; an exception of `work` counts as false.
void RunThenComplete(const char* where, std::function<bool()> work, std::function<void()> done);

}  // namespace wd::base
