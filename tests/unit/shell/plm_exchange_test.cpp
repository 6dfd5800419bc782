// The client's side of the ZIZ exchange without a window: requests and received actions go
// through a real shared block and real endpoints, with the ziz_peer fixture as the ZIZ client.
#include "shell/plm_exchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/entity/ent_clas.h"
#include "core/msgdata/msg_data.h"
#include "core/msgdata/plm_messages.h"
#include "platform/base/byte_order.h"
#include "platform/os/messages.h"
#include "platform/os/shared_memory.h"
#include "tests/fixtures/ziz_peer/peer_fixture.h"
#include "tests/support/main_loop.h"
#include "tests/support/shm_names.h"

namespace wd::shell {
namespace {

using namespace std::chrono_literals;

class PlmExchangeTest : public test::ZizPeerFixture {
 protected:
  PlmPeer Ziz() const { return PlmPeer{plmid_, plmhandle_}; }

  // The limit bounds only a hang, unless a test sets it.
  PlmRequestResult Request(const std::string& action, const std::string& data,
                           std::chrono::milliseconds timeout = 60s) {
    return SendPlmRequest(sname_, static_cast<int32_t>(::getpid()), endpoint_->GetHandle(), action,
                          data, timeout);
  }

  // The entity the block holds now.
  std::unique_ptr<core::TEntClas> BlockEntity() {
    auto entity = std::make_unique<core::TEntClas>();
    core::TRecvMsgData block(sname_);
    EXPECT_TRUE(block.GetData(*entity));
    return entity;
  }

  int64_t OnMessage(const os::Message& m) override {
    if (m.msg == core::WM_PLM_MSGDATA) received_.push_back(ReceivePlmAction(sname_));
    return 0;
  }

  std::vector<PlmReceiveResult> received_;
};

TEST_F(PlmExchangeTest, RequestRoundTripKeepsTheBlocksOtherKeys) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  Command("put note 备注 text");

  const auto result = Request("setWDUser", "{\"name\":\"张三\"}\nline two");
  EXPECT_TRUE(result.ok) << result.errorText;
  EXPECT_EQ(result.errorText, "");
  EXPECT_EQ(result.peer, Ziz());

  // What the ZIZ client read: our stat word, the block's keys in their order, then ours with
  // Integer (3) and string (258) values.
  const auto request = test::PeerFields(NextLine());
  EXPECT_EQ(request.at("event"), "request");
  EXPECT_EQ(request.at("actionstr"), "setWDUser");
  EXPECT_EQ(request.at("wdid"), std::to_string(::getpid()));
  EXPECT_EQ(request.at("wdhandle"), std::to_string(endpoint_->GetHandle()));
  EXPECT_EQ(request.at("stat"), "9527");
  EXPECT_EQ(request.at("keys"),
            "plmid:3,plmhandle:3,note:258,wdid:3,wdhandle:3,actionstr:258,actiondata:258");
  EXPECT_EQ(request.at("actiondata"), "{\"name\":\"张三\"}\\nline two");

  // The ZIZ client wrote back what it got, so the other key went there and back.
  const auto reply = BlockEntity();
  EXPECT_EQ(reply->sGetProp("note"), "备注 text");
  EXPECT_EQ(reply->iGetProp("errcode"), 0);
}

TEST_F(PlmExchangeTest, ReplyErrcodeDecidesAndRequestsCarryNoOldReply) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  struct Case {
    const char* reply;
    bool ok;
    const char* errorText;
  };
  const Case cases[] = {
      {"reply none", true, ""},
      {"reply 2 对方忙碌中", false, "对方忙碌中"},
      {"reply -1 ignored", true, ""},
      {"reply 0", true, ""},
      {"reply 7", false, ""},
      {"reply abc not a number", true, ""},
      {"reply 2147483647 最大", false, "最大"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Command(c.reply);
    const auto result = Request("updateWDmsgNum", "5");
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.errorText, c.errorText);
    // Each request reaches the ZIZ client without the reply that the block still held.
    const auto request = test::PeerFields(NextLine());
    ASSERT_EQ(request.at("event"), "request");
    EXPECT_EQ(request.at("keys"),
              "plmid:3,plmhandle:3,wdid:3,wdhandle:3,actionstr:258,actiondata:258");
  }
}

TEST_F(PlmExchangeTest, MissingOrRefusedBlockFailsWithTheBoxText) {
  const std::string missing = test::UniqueBlockName();
  for (const std::string& name : {missing, std::string(), std::string("../ziz")}) {
    SCOPED_TRACE(name);
    const auto result = SendPlmRequest(name, 1, 2, "WDIsOK", "");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.peer.has_value());
    EXPECT_EQ(result.errorText, "无法获取数据：Operation aborted sname: " + name);
    const auto received = ReceivePlmAction(name);
    EXPECT_FALSE(received.received.has_value());
    EXPECT_EQ(received.errorText, "无法获取数据：Operation aborted sname: " + name);
  }

  // A block smaller than the exchange's size is refused as well.
  const std::string small = test::UniqueBlockName();
  const auto block = os::SharedMemory::Create(small, core::SHARE_MEM_SIZE - 1);
  EXPECT_EQ(SendPlmRequest(small, 1, 2, "WDIsOK", "").errorText,
            "无法获取数据：Operation aborted sname: " + small);
}

TEST_F(PlmExchangeTest, BlockWithoutAnEntitySendsToNobodyAndReadsItsOwnRequestBack) {
  sname_ = test::UniqueBlockName();
  const auto block = os::SharedMemory::Create(sname_, core::SHARE_MEM_SIZE);
  std::array<uint8_t, 4> count{};
  base::StoreLE<int32_t>(count.data(), -1);
  ASSERT_TRUE(block->Write(0, count));

  const auto result = Request("WDIsOK", "");
  EXPECT_TRUE(result.ok) << result.errorText;
  EXPECT_EQ(result.peer, PlmPeer{});
  const auto entity = BlockEntity();
  EXPECT_EQ(entity->iGetProp("wdid"), ::getpid());
  EXPECT_EQ(entity->sGetProp("actionstr"), "WDIsOK");

  // An old failure reply in a block that nobody answers from is not read back as this
  // request's reply.
  {
    core::TRecvMsgData exchange(sname_);
    core::TEntClas old;
    old.iSetProp("plmhandle", 0);
    old.iSetProp("errcode", 2);
    old.sSetProp("errmsg", "旧的");
    ASSERT_TRUE(exchange.SetData(old));
  }
  const auto again = Request("updateWDmsgNum", "1");
  EXPECT_TRUE(again.ok) << again.errorText;
  EXPECT_FALSE(BlockEntity()->ExistsProp("errmsg"));
}

TEST_F(PlmExchangeTest, RequestTooLargeForTheBlockIsNotSent) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  const auto result = Request("setWDUser", std::string(core::kMsgDataMaxPayload, 'x'));
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorText,
            "无法获取数据：The request does not fit the shared block sname: " + sname_);
  ASSERT_TRUE(peer_->WriteLine("ping"));
  EXPECT_EQ(NextLine(), "pong") << "the ZIZ client got no request";
  // The block holds what the ZIZ client wrote, untouched.
  const auto entity = BlockEntity();
  EXPECT_EQ(PlmPeerOf(*entity), Ziz());
  EXPECT_FALSE(entity->ExistsProp("actionstr"));
}

TEST_F(PlmExchangeTest, ZizClientThatDoesNotAnswerInTimeFailsTheRequest) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  // The ZIZ client holds the request far beyond the limit: only the limit ends the wait.
  Command("delay 600000");
  const auto result = Request("WDIsOK", "", 300ms);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.errorText,
            "无法获取数据：The ZIZ client did not answer in time sname: " + sname_);
  EXPECT_EQ(test::PeerFields(NextLine()).at("event"), "request");
}

TEST_F(PlmExchangeTest, ActionFromTheZizClientIsReadFromTheBlock) {
  ASSERT_NO_FATAL_FAILURE(StartPeer());
  ASSERT_TRUE(Request("WDIsOK", "").ok);  // tells the ZIZ client our handle
  ASSERT_TRUE(peer_->WriteLine("action toWDPage {\"to\": \"会话\", \"n\": 1}"));
  ASSERT_TRUE(test::RunUntil([&] { return !received_.empty(); }, 60s));
  ASSERT_TRUE(received_[0].received.has_value()) << received_[0].errorText;
  EXPECT_EQ(received_[0].received->peer, Ziz());
  EXPECT_EQ(received_[0].received->actionstr, "toWDPage");
  EXPECT_EQ(received_[0].received->actiondata, "{\"to\": \"会话\", \"n\": 1}");
}

TEST(PlmActionTest, ActionsBecomeCallsOnlyFromAPlainNameAndJsonData) {
  using Kind = PlmAction::Kind;
  struct Case {
    std::string actionstr, actiondata;
    Kind kind;
    std::string function, argument;
  };
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  const Case cases[] = {
      {"toWDPage", R"({"id":"7","text":"你好"})", Kind::kCall, "PLMToWDPage",
       R"({"id":"7","text":"你好"})"},
      {"TOWDPAGE", R"("x")", Kind::kCall, "PLMToWDPage", R"("x")"},
      {"towdpage", "", Kind::kCall, "PLMToWDPage", ""},
      {"openWD", "", Kind::kShow, "", ""},
      {"OPENwd", "anything", Kind::kShow, "", ""},
      {"refreshList", "3", Kind::kCall, "refreshList", "3"},
      {"refreshList", "", Kind::kCall, "refreshList", ""},
      {"$fn_2", " [1, null, true] ", Kind::kCall, "$fn_2", " [1, null, true] "},
      // Names that are no plain identifier.
      {"alert(1);f", "", Kind::kRefused, "", ""},
      {"a.b", "1", Kind::kRefused, "", ""},
      {"2fn", "", Kind::kRefused, "", ""},
      {"", "1", Kind::kRefused, "", ""},
      {"函数", "1", Kind::kRefused, "", ""},
      {"f g", "", Kind::kRefused, "", ""},
      // Data that is no JSON value.
      {"refreshList", "1);alert(2", Kind::kRefused, "", ""},
      {"toWDPage", "1);alert(2", Kind::kRefused, "", ""},
      {"refreshList", "{a:1}", Kind::kRefused, "", ""},
      {"refreshList", "1 2", Kind::kRefused, "", ""},
      {"refreshList", "\"\xff\"", Kind::kRefused, "", ""},
      {"refreshList", deep, Kind::kRefused, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actionstr + " / " + c.actiondata.substr(0, 40));
    const PlmAction action = PlmActionFor(c.actionstr, c.actiondata);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.function, c.function);
    EXPECT_EQ(action.argument, c.argument);
  }
}

}  // namespace
}  // namespace wd::shell
