// The ziz_peer fixture against a stand-in client written here: a real shared block, real
// endpoints on both sides.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/entity/ent_clas.h"
#include "core/msgdata/msg_data.h"
#include "core/msgdata/plm_messages.h"
#include "platform/base/errors.h"
#include "platform/os/messages.h"
#include "tests/fixtures/ziz_peer/peer_fixture.h"
#include "tests/support/main_loop.h"

namespace wd::core {
namespace {

using namespace std::chrono_literals;

// The fixture plays the client: its endpoint_ receives what the peer sends, through OnMessage, and
// Request changes the shared block the way the client does.
class ZizPeerTest : public test::ZizPeerFixture {
 protected:
  // What the client does for one request; the reply read back from the block.
  std::unique_ptr<TEntClas> Request(const std::string& action, const std::string& data) {
    // Opens a fresh reader of the block named sname_ for each request. The peer has already put
    // its own fields, such as plmid and plmhandle, there, and Request only adds to them.
    TRecvMsgData block(sname_);
    TEntClas entity;
    EXPECT_TRUE(block.GetData(entity));
    entity.iSetProp("wdid", static_cast<int32_t>(::getpid()));
    entity.iSetProp("wdhandle", endpoint_->GetHandle());
    entity.sSetProp("actionstr", action);
    entity.sSetProp("actiondata", data);
    EXPECT_TRUE(block.SetData(entity));
    // The message goes to the handle the peer wrote under "plmhandle". The reply is read from the
    // same block as soon as the send returns, so the peer must have written its answer by then.
    EXPECT_TRUE(os::SendMessage(static_cast<os::Handle>(entity.iGetProp("plmhandle")),
                                os::Message{WM_PLM_MSGDATA, 0, 0, {}}));
    auto reply = std::make_unique<TEntClas>();
    EXPECT_TRUE(block.GetData(*reply));
    return reply;
  }

  void ExpectRequestLine(const std::string& action, const std::string& data) {
    // Checks the line the peer logs for each request. The data is compared in its logged form,
    // where a newline shows as a backslash followed by n.
    const auto fields = test::PeerFields(NextLine());
    EXPECT_EQ(fields.at("event"), "request");
    EXPECT_EQ(fields.at("actionstr"), action);
    EXPECT_EQ(fields.at("wdid"), std::to_string(::getpid()));
    EXPECT_EQ(fields.at("wdhandle"), std::to_string(endpoint_->GetHandle()));
    EXPECT_EQ(fields.at("actiondata"), data);
  }

  // Records every message id in arrival order for the tests to compare. On WM_PLM_NOTIFYIMOK it
  // makes a request from inside the handler, so the peer has to serve a request while its own
  // notice is still being handled.
  int64_t OnMessage(const os::Message& m) override {
    received_.push_back(m.msg);
    if (m.msg == WM_PLM_NOTIFYIMOK) {
      // As the client does: report "WDIsOK" again from inside the handler.
      notifyReply_ = Request("WDIsOK", "");
    } else if (m.msg == WM_PLM_MSGDATA) {
      // The action the peer wrote is copied out of the block into action_ for the test to inspect.
      TRecvMsgData block(sname_);
      EXPECT_TRUE(block.GetData(action_));
    }
    return 0;
  }

  std::vector<uint32_t> received_;
  std::unique_ptr<TEntClas> notifyReply_;
  TEntClas action_;
};

TEST_F(ZizPeerTest, BlockNamesThePeerAndRequestsGetTheConfiguredReply) {
  // Starts the peer with errcode 2 and errmsg "忙碌中" as its standing reply.
  ASSERT_NO_FATAL_FAILURE(StartPeer({"--errcode=2", "--errmsg=忙碌中", "-"}));
  EXPECT_EQ(plmid_, peer_->Pid());
  {
    TRecvMsgData block(sname_);
    TEntClas entity;
    ASSERT_TRUE(block.GetData(entity));
    EXPECT_EQ(entity.iGetProp("plmid"), plmid_);
    EXPECT_EQ(entity.iGetProp("plmhandle"), plmhandle_);
  }

  // The data holds a real newline, which the peer's log line shows escaped.
  auto reply = Request("setWDUser", "{\"id\": 7}\nline two");
  ExpectRequestLine("setWDUser", "{\"id\": 7}\\nline two");
  EXPECT_EQ(reply->iGetProp("errcode"), 2);
  EXPECT_EQ(reply->sGetProp("errmsg"), "忙碌中");
  EXPECT_EQ(reply->iGetProp("plmid"), plmid_);
  EXPECT_EQ(reply->iGetProp("plmhandle"), plmhandle_);
  EXPECT_EQ(reply->sGetProp("actionstr"), "setWDUser");

  // A reply set by command holds for the next request only.
  ASSERT_TRUE(peer_->WriteLine("reply none"));
  ASSERT_TRUE(peer_->WriteLine("reply 0 ok"));  // the later command wins
  // Commands reach the peer over its input and requests over the block, so Sync is placed between
  // them.
  Sync();
  reply = Request("WDIsOK", "");
  ExpectRequestLine("WDIsOK", "");
  EXPECT_EQ(reply->iGetProp("errcode"), 0);
  EXPECT_EQ(reply->sGetProp("errmsg"), "ok");
  ASSERT_TRUE(peer_->WriteLine("reply none"));
  Sync();
  // The one-shot reply is used up, so "reply none" makes the next reply carry neither errcode nor
  // errmsg, while the peer's own fields stay.
  reply = Request("WDIsOK", "");
  ExpectRequestLine("WDIsOK", "");
  EXPECT_FALSE(reply->ExistsProp("errcode"));
  EXPECT_FALSE(reply->ExistsProp("errmsg"));
  EXPECT_EQ(reply->iGetProp("plmhandle"), plmhandle_);
  // Both one-shot replies are spent, so the startup reply with errcode 2 is back.
  reply = Request("WDIsOK", "");
  ExpectRequestLine("WDIsOK", "");
  EXPECT_EQ(reply->iGetProp("errcode"), 2);
}

TEST_F(ZizPeerTest, MessagesGoToTheGivenHandleOrTheLastClient) {
  ASSERT_NO_FATAL_FAILURE(StartPeer({"-"}));
  // A handle given in the command; no request has named a client yet.
  ASSERT_TRUE(peer_->WriteLine("close " + std::to_string(endpoint_->GetHandle())));
  ASSERT_TRUE(test::RunUntil([&] { return !received_.empty(); }, 10s));
  EXPECT_EQ(received_, std::vector<uint32_t>{WM_PLM_CLOSE});
  EXPECT_EQ(NextLine(),
            "sent msg=WM_PLM_CLOSE to=" + std::to_string(endpoint_->GetHandle()) + " result=0");

  // From this request on, the peer knows this endpoint as the last client, which the commands
  // below that give no handle depend on.
  Request("WDIsOK", "");
  ExpectRequestLine("WDIsOK", "");
  received_.clear();

  // The notice is answered by a request from inside the client's handler.
  ASSERT_TRUE(peer_->WriteLine("reply 3 denied"));
  Sync();
  ASSERT_TRUE(peer_->WriteLine("notify"));
  ASSERT_TRUE(test::RunUntil([&] { return !received_.empty(); }, 10s));
  EXPECT_EQ(received_, std::vector<uint32_t>{WM_PLM_NOTIFYIMOK});
  // The nested request got the one-shot reply "3 denied" that was set before the notice.
  EXPECT_EQ(notifyReply_->iGetProp("errcode"), 3);
  EXPECT_EQ(notifyReply_->sGetProp("errmsg"), "denied");
  ExpectRequestLine("WDIsOK", "");
  // The peer logs the notice's send result only after the nested request's line.
  EXPECT_EQ(test::PeerFields(NextLine()).at("result"), "0");

  received_.clear();
  ASSERT_TRUE(peer_->WriteLine("action toWDPage {\"n\": 1}"));
  ASSERT_TRUE(test::RunUntil([&] { return !received_.empty(); }, 10s));
  EXPECT_EQ(received_, std::vector<uint32_t>{WM_PLM_MSGDATA});
  EXPECT_EQ(action_.sGetProp("actionstr"), "toWDPage");
  EXPECT_EQ(action_.sGetProp("actiondata"), "{\"n\": 1}");
  EXPECT_EQ(action_.iGetProp("plmid"), plmid_);
  EXPECT_EQ(action_.iGetProp("plmhandle"), plmhandle_);
  // An action the peer starts carries the peer's own fields but no client handle.
  EXPECT_FALSE(action_.ExistsProp("wdhandle"));
  EXPECT_EQ(test::PeerFields(NextLine()).at("event"), "sent");
}

TEST_F(ZizPeerTest, ExitRemovesTheBlockAndEndsThePeer) {
  ASSERT_NO_FATAL_FAILURE(StartPeer({"-"}));
  ASSERT_TRUE(peer_->WriteLine("exit"));
  EXPECT_EQ(NextLine(), "bye");
  EXPECT_EQ(peer_->Wait(10s), 0);
  // After exit the block no longer exists, so opening it throws, and the peer's window handle is
  // no longer a window.
  EXPECT_THROW(TRecvMsgData block(sname_), base::AbortError);
  EXPECT_FALSE(os::IsWindow(plmhandle_));
}

TEST_F(ZizPeerTest, StartsTheClientWithTheBlockNameAndTheGivenArguments) {
  test::TempDir out;
  const std::string log = out / "client.log";
  // env prints its environment, to which key=value arguments are added.
  ASSERT_NO_FATAL_FAILURE(
      StartPeer({"--sname=ziz-test-" + std::to_string(::getpid()), "--client-output=" + log,
                 "/usr/bin/env", "chkey=abc", "wdid=7"}));
  // The block name given with --sname is the one the fixture reports.
  EXPECT_EQ(sname_, "ziz-test-" + std::to_string(::getpid()));
  EXPECT_EQ(test::PeerFields(NextLine()).at("event"), "started");
  // env exits at once, and the peer reports the client's exit code.
  EXPECT_EQ(NextLine(), "client-exited code=0");
  std::ifstream in(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  for (const std::string& expected :
       std::vector<std::string>{"logintype=1", "sname=" + sname_, "chkey=abc", "wdid=7"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
  }
}

}  // namespace
}  // namespace wd::core
