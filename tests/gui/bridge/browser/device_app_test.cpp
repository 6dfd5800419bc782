// Device identity and the login code in the real wendrel: a page of the service's origin asks
// for all six answers (tests/fixtures/bridge_device_pages), and the test holds them against
// this machine's facts and reads the login code's picture back.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "bridge/ops/device_string.h"
#include "bridge/ops/qr_image.h"
#include "platform/os/device_facts.h"
#include "tests/support/app_sandbox.h"
#include "tests/support/page_server.h"
#include "tests/support/qr_reader.h"

namespace wd::test {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr auto kDeviceRunLimit = 45s;

TEST(DeviceAppTest, APageGetsAllSixAnswers) {
  PageServer server(WD_BRIDGE_DEVICE_PAGES_DIR);
  ASSERT_EQ(server.Error(), "");
  AppSandbox sandbox;
  ASSERT_EQ(sandbox.Error(), "");
  AppProcess& app = sandbox.Start({}, {"G_MESSAGES_DEBUG=wendrel"});
  ASSERT_TRUE(app.Started()) << app.Error();

  const auto run = server.WaitForReport("device", kDeviceRunLimit);
  ASSERT_TRUE(run.has_value()) << "no report from the page; the program wrote:\n" << app.Log();
  for (const char* name : {"getDeviceStr", "getDeviceId", "getJVDeviceId", "getJVDeviceInfo",
                           "singleDeviceInfo", "getLoginQRCode"}) {
    EXPECT_EQ(run->at(name).at("returned"), "") << name;
  }

  // Plain texts arrive as strings: the same machine gives the same string here.
  const Json& text = run->at("getDeviceStr").at("answer");
  ASSERT_TRUE(text.is_string()) << run->dump();
  EXPECT_EQ(text, bridge::BuildDeviceString(bridge::SystemDeviceSources()));
  const std::string id = run->at("getDeviceId").at("answer");
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
  EXPECT_EQ(id, bridge::LowerMd5(text.get<std::string>()));
  EXPECT_EQ(run->at("getJVDeviceId").at("answer"), bridge::LowerMd5(id));

  const Json& info = run->at("getJVDeviceInfo").at("answer");
  ASSERT_TRUE(info.is_object()) << run->dump();
  EXPECT_EQ(info.at("_data"), Json({{"from", "页面"}}));
  EXPECT_EQ(info.at("deviceToken"), text);
  EXPECT_EQ(info.at("deviceId"), id);
  EXPECT_EQ(info.at("deviceName"), os::HostName());
  EXPECT_EQ(info.at("appId"), "Wendrel_PC_Client");
  EXPECT_EQ(info.size(), 22u);
  EXPECT_FALSE(info.contains("errcode"));

  // The request that is no object got no answer; the flags' request got all six facts.
  EXPECT_EQ(run->at("answers"), 6);
  const Json& facts = run->at("singleDeviceInfo").at("answer");
  ASSERT_TRUE(facts.is_object()) << run->dump();
  EXPECT_EQ(facts.size(), 7u) << facts.dump();
  EXPECT_EQ(facts.at("deviceId"), id);
  EXPECT_EQ(facts.at("deviceName"), os::HostName());
  EXPECT_EQ(facts.at("ipv4"), os::LocalIPv4());
  EXPECT_GT(facts.at("CurrentMemoryUsage").get<uint64_t>(), 10u * 1024u * 1024u);
  EXPECT_GT(facts.at("ProcessThreadCount").get<int>(), 1);
  EXPECT_TRUE(facts.at("mac").is_string());

  const Json& login = run->at("getLoginQRCode").at("answer");
  ASSERT_TRUE(login.is_object()) << run->dump();
  EXPECT_EQ(login.at("errcode"), 0);
  const std::string loginId = login.at("loginid");
  EXPECT_TRUE(std::regex_match(loginId, std::regex("^[0-9A-F]{32}$"))) << loginId;
  const ReadPicture picture = ReadJpegDataAddress(login.at("base64").get<std::string>());
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 150);
  EXPECT_EQ(picture.height, 150);
  EXPECT_EQ(picture.symbols,
            std::vector<std::string>{bridge::TQRCodeEncoder::LoginPayload(loginId)});
}

}  // namespace
}  // namespace wd::test
