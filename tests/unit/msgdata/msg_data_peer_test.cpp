// One exchange with a real second process that owns the block (the shm_peer fixture): it
// writes a request, we read it and write the reply, it reads the reply back and checks it.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/entity/ent_clas.h"
#include "core/msgdata/msg_data.h"
#include "platform/base/fd.h"
#include "platform/os/shared_memory.h"
#include "shm_test_util.h"
#include "tests/fixtures/shm_peer/shm_peer_protocol.h"

namespace {

using namespace wd::core;
namespace proto = wd::test::shm_peer;

// The fixture program with its stdin and stdout as pipes; killed and reaped if still running
// when the test ends.
class PeerProcess {
 public:
  explicit PeerProcess(const std::string& blockName) {
    const std::string program = std::string(WD_FIXTURE_DIR) + "/shm_peer";
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(blockName.c_str()), nullptr};
    gint in = -1, out = -1;
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, &in, &out,
                                  nullptr, &error)) {
      error_ = error->message;
      g_error_free(error);
      return;
    }
    in_.reset(in);
    out_.reset(out);
  }
  ~PeerProcess() {
    if (pid_ > 0 && !WaitExit(std::chrono::milliseconds(0))) {
      ::kill(pid_, SIGKILL);
      WaitExit(std::chrono::seconds(5));
    }
  }

  const std::string& error() const { return error_; }
  bool ReadLine(std::string& line) { return proto::ReadLine(out_.get(), line, proto::kLineTimeout); }
  bool WriteLine(std::string_view line) { return proto::WriteLine(in_.get(), line); }

  // The exit status once the process has ended within `timeout`.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  GPid pid_ = 0;
  wd::base::UniqueFd in_, out_;
  std::string error_;
  std::optional<int> status_;
};

TEST(MsgDataPeerTest, RoundTripWithAnotherProcess) {
  // A peer that died would otherwise end this test with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string name = wd::test::UniqueBlockName();
  PeerProcess peer(name);
  ASSERT_EQ(peer.error(), "");

  std::string line;
  ASSERT_TRUE(peer.ReadLine(line)) << "no word from the peer";
  ASSERT_EQ(line, proto::kWritten);

  std::string nonce;
  {
    TRecvMsgData exchange(name);
    EXPECT_EQ(exchange.GetStat(), 0) << "the peer's stat word";
    TEntClas request;
    ASSERT_TRUE(exchange.GetData(request));
    EXPECT_EQ(request.sGetProp("actionstr"), proto::kAction);
    EXPECT_EQ(request.iGetProp("plmhandle"), proto::kPlmHandle);
    EXPECT_EQ(request.sGetProp("actiondata"), proto::kActionData);
    EXPECT_EQ(request.iGetProp64("big"), proto::kBig);
    EXPECT_EQ(request.dGetProp("ratio"), proto::kRatio);
    ASSERT_EQ(request.iGetRefCount(), 1);
    EXPECT_EQ(request.poGetRefObj(0)->sGetProp("wdid"), proto::kRefId);
    nonce = request.sGetProp("nonce");
    EXPECT_EQ(nonce.size(), 36u);

    TEntClas reply;
    reply.iSetProp("errcode", 0);
    reply.sSetProp("errmsg", proto::kReplyMsg);
    reply.sSetProp("echo", nonce);
    auto ref = std::make_unique<TEntClas>();
    ref->sSetProp("wdid", request.poGetRefObj(0)->sGetProp("wdid"));
    reply.vAddRefObj(std::move(ref));
    ASSERT_TRUE(exchange.SetData(reply));
  }
  ASSERT_TRUE(peer.WriteLine(proto::kReplied));

  ASSERT_TRUE(peer.ReadLine(line)) << "no verdict from the peer";
  EXPECT_EQ(line, proto::kOk);
  EXPECT_EQ(peer.WaitExit(std::chrono::seconds(10)), std::optional<int>(0));

  // The peer removed its block when it ended.
  EXPECT_THROW(wd::os::SharedMemory::Open(name, SHARE_MEM_SIZE), wd::os::SharedMemoryError);
}

}  // namespace
