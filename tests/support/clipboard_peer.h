// Another X client for the clipboard (tests/fixtures/clipboard_peer) and the clipboard manager
// (tests/fixtures/clipboard_manager) on the test's display. Their lines are read while this
// thread's main loop runs, so this process serves a clipboard it owns meanwhile.
//
// Threads: the test's main thread.
#pragma once

#include <glib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/glib_ptr.h"
#include "tests/support/child_process.h"
#include "tests/support/main_loop.h"

namespace wd::test {

inline const std::string kClipboardPeer = std::string(WD_FIXTURE_DIR) + "/clipboard_peer";
inline const std::string kClipboardManager = std::string(WD_FIXTURE_DIR) + "/clipboard_manager";

// The next line of `peer`; "(nothing)" when none came within `limit`.
inline std::string PeerLine(ChildProcess& peer,
                            std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  std::optional<std::string> line;
  RunUntil([&] { return (line = peer.ReadLine(std::chrono::milliseconds(5))).has_value(); }, limit);
  return line.value_or("(nothing)");
}

// What another client reads from the clipboard for `target`: the bytes, or none.
inline std::optional<std::string> PeerReads(const std::string& target) {
  ChildProcess peer({kClipboardPeer, "read", target});
  const std::string line = PeerLine(peer);
  if (line.rfind("bytes ", 0) != 0) return std::nullopt;
  gsize size = 0;
  const base::GCharPtr bytes(
      reinterpret_cast<gchar*>(g_base64_decode(line.substr(6).c_str(), &size)));
  return std::string(bytes.get(), size);
}

// A fixture process started with `args` once it has written "ready"; null when it did not.
inline std::unique_ptr<ChildProcess> StartReady(const std::vector<std::string>& args) {
  auto process = std::make_unique<ChildProcess>(args);
  if (PeerLine(*process) != "ready") return nullptr;
  return process;
}

// Another client that owns the clipboard with what `args` say, once it does.
inline std::unique_ptr<ChildProcess> PeerOwns(std::vector<std::string> args) {
  args.insert(args.begin(), kClipboardPeer);
  auto peer = StartReady(args);
  EXPECT_NE(peer, nullptr) << "the clipboard peer did not take the clipboard";
  return peer;
}

}  // namespace wd::test
