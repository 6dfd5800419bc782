// Device identity and the login QR code: the device string from sources the tests choose,
// the identifiers derived from it, the descriptor and the single facts, and the login code,
// whose picture a real decoder reads back.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "bridge/common/answer_text.h"
#include "bridge/ops/device.h"
#include "bridge/ops/device_string.h"
#include "bridge/ops/qr_image.h"
#include "core/common/common.h"
#include "platform/base/errors.h"
#include "platform/base/text.h"
#include "platform/os/device_facts.h"
#include "tests/support/qr_reader.h"

namespace wd::bridge {
namespace {

// The lower-case hex digest that LowerMd5 gives for an empty text, as the known-sources test
// checks. With no source at all, getDeviceId must answer it, and getJVDeviceId must answer the
// digest of these 32 digits.
constexpr char kEmptyMd5[] = "d41d8cd98f00b204e9800998ecf8427e";

// Wraps lines in the optional that a source returns, so each fixture lambda stays one expression.
// An empty optional stands for a source with nothing to report.
std::optional<std::vector<std::string>> Lines(std::vector<std::string> lines) { return lines; }

// Each of the three headers gets a source that reports nothing, so the string comes out empty,
// just as it does with no sources.
DeviceSources Missing() {
  const auto none = [] { return std::optional<std::vector<std::string>>(); };
  return {{"UUID", none}, {"ProcessorId", none}, {"SerialNumber", none}};
}

// UUID reports one line, ProcessorId reports nothing and SerialNumber reports two lines, one of
// them with a space. One test thus covers a present block, an absent block and several lines in
// one block.
DeviceSources Fixture() {
  return {
      {"UUID", [] { return Lines({"4C4C4544-0042-3510-8052-B4C04F4D4B32"}); }},
      {"ProcessorId", [] { return std::optional<std::vector<std::string>>(); }},
      {"SerialNumber",
       [] {
         return Lines({"S5GX NF0N", "WD-1234"});
       }},
  };
}

// Each reporting source adds its header, then "__", then each line followed by "__", then "__"
// more. The space in "S5GX NF0N" is gone, and ProcessorId, which reported nothing, does not add
// even its header.
constexpr char kFixtureString[] =
    "UUID__4C4C4544-0042-3510-8052-B4C04F4D4B32____SerialNumber__S5GXNF0N__WD-1234____";

class DeviceOperationsTest : public ::testing::Test {
 protected:
  // Passing nullopt drops the chosen sources. A test that set them therefore cannot leak them into
  // the system-string test, which reads the machine's own facts.
  void TearDown() override { UseDeviceSources(std::nullopt); }
};

// Only spaces are dropped and a tab stays. Each CR and each LF on its own becomes one underscore,
// so "\r\r\n" turns into three underscores, not one per line end.
TEST_F(DeviceOperationsTest, CleaningKeepsWordsAndTurnsLineEndsIntoUnderscores) {
  const struct {
    const char* text;
    const char* clean;
  } cases[] = {
      {"", ""},
      {"UUID  \r\n", "UUID__"},
      {"a\rb", "a_b"},
      {"a\nb", "a_b"},
      {"a\r\r\nb", "a___b"},
      {" Serial Number \t", "SerialNumber\t"},
      {"ProcessorId\r\nBFEBFBFF000906EA  \r\n\r\n", "ProcessorId__BFEBFBFF000906EA____"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanDeviceText(c.text), c.clean) << c.text;
}

TEST_F(DeviceOperationsTest, NoSourceGivesTheEmptyStringAndItsDigest) {
  // An empty source list and a set of sources that all report nothing both end in the empty
  // string.
  EXPECT_EQ(BuildDeviceString({}), "");
  UseDeviceSources(Missing());
  EXPECT_EQ(device::getDeviceStr(""), "");
  EXPECT_EQ(device::getDeviceId(""), kEmptyMd5);
  EXPECT_EQ(device::getJVDeviceId(""), LowerMd5(kEmptyMd5));
}

TEST_F(DeviceOperationsTest, SourcesGiveAKnownStringAndItsIdentifiers) {
  UseDeviceSources(Fixture());
  // The argument plays no part here: "anything" below gives the same digest of this string as ""
  // does.
  EXPECT_EQ(device::getDeviceStr(""), kFixtureString);
  // MD5 of the string, then of the 32 digits; lower case.
  EXPECT_EQ(device::getDeviceId("anything"), base::AsciiLower(core::Md5Hex(kFixtureString)));
  // The second identifier hashes the first one's lower-case hex text, not the device string.
  EXPECT_EQ(device::getJVDeviceId(""),
            base::AsciiLower(core::Md5Hex(base::AsciiLower(core::Md5Hex(kFixtureString)))));
  EXPECT_EQ(LowerMd5(""), kEmptyMd5);
}

TEST_F(DeviceOperationsTest, TheSystemsStringHasNoBreaksAndKeepsItsHeaders) {
  // TearDown cleared any chosen sources, so this is the machine's own string.
  const std::string text = device::getDeviceStr("");
  EXPECT_EQ(text.find_first_of("\r\n "), std::string::npos) << text;
  // The header words stay; which facts there are depends on the machine.
  const std::string uuid = os::MachineUuid() ? "UUID__" + *os::MachineUuid() + "____" : "";
  // A fact the machine lacks adds no block, so the expected prefix holds only the blocks that
  // exist. A serial-number header is expected on every machine the test runs on.
  const std::string cpu = os::ProcessorId() ? "ProcessorId__" + *os::ProcessorId() + "____" : "";
  EXPECT_TRUE(text.starts_with(uuid + cpu + "SerialNumber__")) << text;
  const std::string id = device::getDeviceId("");
  EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9a-f]{32}$"))) << id;
  // The identifier chain holds for real text too: id is the digest of the string, and the second
  // id is the digest of id.
  EXPECT_EQ(id, LowerMd5(text));
  EXPECT_EQ(device::getJVDeviceId(""), LowerMd5(id));
}

TEST_F(DeviceOperationsTest, DescriptorHasEveryKeyInOrder) {
  UseDeviceSources(Fixture());
  // Text after the JSON value is not fatal: "_data" still holds the parsed object {"x":[1]}.
  const Json info = Json::parse(device::getJVDeviceInfo(R"({"x":[1]} trailing)"));
  // deviceToken carries the whole device string, deviceId its digest and deviceName the host name;
  // every other entry is a fixed value.
  const Json expected = {
      {"_data", {{"x", {1}}}},
      {"supportSyncMethod", true},
      {"useWKWebView", false},
      {"jailbreak", false},
      {"channel", "PC Desktop"},
      {"debug", false},
      {"appParam", ""},
      {"appId", "Wendrel_PC_Client"},
      {"developVersion", "1.0.1"},
      {"version", "1.0.1"},
      {"appVersion", "1.0.1"},
      {"appName", "Wendrel"},
      {"systemType", "pc"},
      {"systemVersion", "0.0"},
      {"deviceToken", kFixtureString},
      {"deviceId", device::getDeviceId("")},
      {"deviceModel", "pc"},
      {"deviceName", os::HostName()},
      {"uiMode", "pc"},
      {"operator", "PC Network"},
      {"iOS7StatusBarAppearance", false},
      {"statusBarAppearance", true},
  };
  EXPECT_EQ(info, expected) << info.dump();
  EXPECT_FALSE(os::HostName().empty());
  // A request that does not parse still gets a descriptor, with a null "_data".
  EXPECT_TRUE(Json::parse(device::getJVDeviceInfo("not json")).at("_data").is_null());
}

TEST_F(DeviceOperationsTest, SingleFactsFollowTheFlags) {
  UseDeviceSources(Fixture());
  // The order the facts come in after "_data", whatever order the flags have in the request.
  const std::vector<std::string> all = {
      "ipv4", "mac", "CurrentMemoryUsage", "ProcessThreadCount", "deviceId", "deviceName"};
  const struct {
    const char* request;
    std::vector<std::string> keys;
  } cases[] = {
      {"{}", {}},
      {R"({"DEVICE_IP":true,"DEVICE_MAC":true,"MEMORY_USAGE":true,"PROCESS_THREAD_COUNT":true,
           "DEVICE_ID":true,"DEVICE_NAME":true})",
       all},
      {R"({"DEVICE_NAME":true,"DEVICE_IP":true})", {"ipv4", "deviceName"}},
      {R"({"DEVICE_IP":false,"DEVICE_MAC":false,"MEMORY_USAGE":false,"PROCESS_THREAD_COUNT":false,
           "DEVICE_ID":false,"DEVICE_NAME":false})",
       {}},
      {R"({"MEMORY_USAGE":true,"DEVICE_ID":false})", {"CurrentMemoryUsage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const Json facts = Json::parse(device::singleDeviceInfo(c.request));
    std::vector<std::string> keys;
    // Keys are gathered in the answer's own order, so the comparison checks order as well as
    // presence.
    for (const auto& [key, value] : facts.items()) keys.push_back(key);
    std::vector<std::string> expected = {"_data"};
    expected.insert(expected.end(), c.keys.begin(), c.keys.end());
    // A flag set to false adds no key, just like a missing flag, as the last two cases show.
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(facts.at("_data"), Json::parse(c.request));
  }

  // DEVICE_IP is the number 1 here, and a number counts as a set flag; an array flag is refused
  // further down.
  const Json facts = Json::parse(device::singleDeviceInfo(
      R"({"DEVICE_IP":1,"DEVICE_MAC":true,"MEMORY_USAGE":true,"PROCESS_THREAD_COUNT":true,
          "DEVICE_ID":true,"DEVICE_NAME":true})"));
  EXPECT_EQ(facts.at("ipv4"), os::LocalIPv4());
  const std::string mac = facts.at("mac");
  // The MAC is either empty or six upper-case hex pairs joined by dashes.
  EXPECT_TRUE(mac.empty() || std::regex_match(mac, std::regex("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")))
      << mac;
  EXPECT_TRUE(facts.at("CurrentMemoryUsage").is_number_unsigned());
  // The value is counted in bytes, so a running process must show more than 1 MiB.
  EXPECT_GT(facts.at("CurrentMemoryUsage").get<uint64_t>(), 1024u * 1024u);
  EXPECT_GE(facts.at("ProcessThreadCount").get<int>(), 1);
  EXPECT_EQ(facts.at("deviceId"), LowerMd5(kFixtureString));
  EXPECT_EQ(facts.at("deviceName"), os::HostName());

  // A request that is no object fails, and the dispatcher then sends nothing.
  for (const char* request : {"not json", "[1]", "3", R"({"DEVICE_IP":[1]})"})
    EXPECT_THROW(device::singleDeviceInfo(request), base::Error) << request;
}

// Values up to 4294967295 pass unchanged, and anything larger is clamped to that maximum. So
// 4294967296 gives 4294967295, not the 0 that a plain cast to 32 bits would give.
TEST_F(DeviceOperationsTest, MemoryUsageSaturatesInsteadOfWrapping) {
  const struct {
    uint64_t bytes;
    uint32_t value;
  } cases[] = {
      {0, 0},
      {123456789, 123456789},
      {4294967295ULL, 4294967295U},
      {4294967296ULL, 4294967295U},
      {5000000000ULL, 4294967295U},
      {UINT64_MAX, 4294967295U},
  };
  for (const auto& c : cases) EXPECT_EQ(MemoryUsageValue(c.bytes), c.value) << c.bytes;
  // The process's resident set, which moves a little between two readings.
  const uint64_t resident = os::ResidentSetBytes();
  const uint32_t usage = device::CurrentMemoryUsage();
  EXPECT_GT(usage, 1024u * 1024u);
  // The difference is taken larger minus smaller, so the unsigned subtraction cannot wrap.
  EXPECT_LT(usage > resident ? usage - resident : resident - usage, 16u * 1024u * 1024u);
}

TEST_F(DeviceOperationsTest, LoginIdsAreNewUpperCaseDigests) {
  std::set<std::string> seen;
  // Twenty answers with twenty distinct ids show that each call makes a new login id.
  for (int i = 0; i < 20; ++i) {
    const Json answer = Json::parse(device::getLoginQRCode("{\"a\":1}"));
    EXPECT_EQ(answer.at("_data"), Json({{"a", 1}}));
    EXPECT_EQ(answer.at("errcode"), 0);
    const std::string id = answer.at("loginid");
    EXPECT_TRUE(std::regex_match(id, std::regex("^[0-9A-F]{32}$"))) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST_F(DeviceOperationsTest, TheQrPictureReadsBackAsThePayload) {
  // "x" is not JSON, yet the code is still made, with errcode 0 and a null "_data".
  const Json answer = Json::parse(device::getLoginQRCode("x"));
  ASSERT_EQ(answer.at("errcode"), 0) << answer.dump();
  EXPECT_TRUE(answer.at("_data").is_null());
  const std::string id = answer.at("loginid");
  const test::ReadPicture picture =
      test::ReadJpegDataAddress(answer.at("base64").get<std::string>());
  ASSERT_EQ(picture.error, "");
  EXPECT_EQ(picture.width, 150);
  EXPECT_EQ(picture.height, 150);
  // The symbol holds a small JSON text with oper 3 and this answer's own login id, spaced exactly
  // as shown.
  EXPECT_EQ(picture.symbols,
            std::vector<std::string>{"{\"oper\": 3, \"loginid\": \"" + id + "\"}"});
}

TEST_F(DeviceOperationsTest, TheSymbolHasALightBorderOfThreeModules) {
  const std::string content(32, 'A');
  const test::ReadPicture picture = test::ReadJpegDataAddress(
      TQRCodeEncoder::getQRImageInfoJson(content, TQRCodeEncoder::Encoding::kAuto));
  ASSERT_EQ(picture.error, "");
  ASSERT_EQ(picture.symbols, std::vector<std::string>{TQRCodeEncoder::LoginPayload(content)});
  // The first dark pixel on the diagonal is the finder pattern's corner; its top edge is 7
  // modules long, so the light border before it is 3 modules.
  int corner = 0;
  while (corner < 150 && picture.At(corner, corner) > 128) ++corner;
  // Walking right along the row just below the corner, while pixels stay dark, measures the
  // finder's top edge. If the corner is at 15 and the walk stops at 50, a module is 35 / 7 = 5 px,
  // and the border should be 15 = 3 × 5, within one pixel.
  int edge = corner;
  while (edge < 150 && picture.At(edge, corner + 1) <= 128) ++edge;
  const double module = (edge - corner) / 7.0;
  // A module wider than 2 px rules out a walk that found almost no dark run.
  EXPECT_GT(module, 2.0);
  EXPECT_NEAR(corner, 3 * module, 1.0);
  // Every row and column before the corner is checked to be light across the whole picture,
  // stopping one pixel short of the corner.
  for (int at = 0; at + 1 < corner; ++at) {
    for (int along = 0; along < 150; ++along) {
      ASSERT_GT(picture.At(along, at), 128) << along << "," << at;
      ASSERT_GT(picture.At(at, along), 128) << at << "," << along;
    }
  }
  // All as bytes, the symbol reads the same.
  const test::ReadPicture bytes = test::ReadJpegDataAddress(
      TQRCodeEncoder::getQRImageInfoJson("abc-123", TQRCodeEncoder::Encoding::kByte));
  EXPECT_EQ(bytes.symbols, std::vector<std::string>{TQRCodeEncoder::LoginPayload("abc-123")});
}

// What no QR symbol can hold is an error, which getLoginQRCode would answer as "errcode" 1.
TEST_F(DeviceOperationsTest, TextsNoSymbolHoldsAreErrors) {
  for (const auto encoding : {TQRCodeEncoder::Encoding::kAuto, TQRCodeEncoder::Encoding::kByte}) {
    // 3000 bytes exceed what a QR symbol holds, and text with a NUL byte is refused in both
    // encodings.
    EXPECT_THROW(TQRCodeEncoder::getQRImageInfoJson(std::string(3000, 'x'), encoding), base::Error);
    EXPECT_THROW(TQRCodeEncoder::getQRImageInfoJson(std::string("a\0b", 3), encoding), base::Error);
  }
}

}  // namespace
}  // namespace wd::bridge
