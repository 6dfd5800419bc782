// One exchange with a real second process that owns the block (the shm_peer fixture): it
// writes a request, we read it and write the reply, it reads the reply back and checks it.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>

#include "core/entity/ent_clas.h"
#include "core/msgdata/msg_data.h"
#include "platform/os/shared_memory.h"
#include "tests/fixtures/shm_peer/shm_peer_protocol.h"
#include "tests/support/child_process.h"
#include "tests/support/shm_names.h"

namespace {

using namespace wd::core;
namespace proto = wd::test::shm_peer;

TEST(MsgDataPeerTest, RoundTripWithAnotherProcess) {
  // A peer that died would otherwise end this test with SIGPIPE on the next write.
  ::signal(SIGPIPE, SIG_IGN);
  const std::string name = wd::test::UniqueBlockName();
  wd::test::ChildProcess peer({std::string(WD_FIXTURE_DIR) + "/shm_peer", name}, true);
  ASSERT_TRUE(peer.Started()) << peer.Error();

  ASSERT_EQ(peer.ReadLine(proto::kLineTimeout), std::string(proto::kWritten))
      << "no word from the peer";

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

  EXPECT_EQ(peer.ReadLine(proto::kLineTimeout), std::string(proto::kOk))
      << "no verdict from the peer";
  EXPECT_EQ(peer.Wait(), std::optional<int>(0));

  // The peer removed its block when it ended.
  EXPECT_THROW(wd::os::SharedMemory::Open(name, SHARE_MEM_SIZE), wd::os::SharedMemoryError);
}

}  // namespace
