/*
 * Checks the page-function and dispatcher tables against each other and against the expected names
 * from the test support header. The tests cover unique names and exact lookups, which requests go
 * unanswered, which dispatcher names no page function sends, and how the page functions split by
 * kind and by parameter count. Names gathers the page functions of one kind into a sorted set, so
 * a whole group is compared in one assertion.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "bridge/common/jvapi_tables.h"
#include "tests/support/page_bridge_names.h"

namespace wd::bridge {
namespace {

std::set<std::string> Names(PageFunctionKind kind) {
  std::set<std::string> names;
  for (const PageFunction& function : kPageFunctions) {
    if (function.kind == kind) names.insert(std::string(function.name));
  }
  return names;
}

TEST(BridgeTables, NamesAreUniqueAndLookupsAreExact) {
  std::set<std::string_view> page, dispatcher;
  for (const PageFunction& function : kPageFunctions) page.insert(function.name);
  for (std::string_view name : kDispatcherNames) dispatcher.insert(name);
  // A repeated name would shrink a set below the expected count, so equal sizes show that both
  // tables hold each name once.
  EXPECT_EQ(page.size(), std::size(test::kExpectedPageFunctions));
  EXPECT_EQ(dispatcher.size(), test::ExpectedAnsweredRequests().size());

  EXPECT_NE(FindPageFunction("getItem"), nullptr);
  EXPECT_TRUE(IsDispatcherName("GetTypeAddress"));
  // Near misses in case and spacing, and the empty string, must fail both lookups, so each lookup
  // compares the whole name, case included.
  for (const char* near : {"md5", "MD5 ", " MD5", "getitem", "GetItem", ""}) {
    EXPECT_EQ(FindPageFunction(near), nullptr) << near;
    EXPECT_FALSE(IsDispatcherName(near)) << near;
  }
}

TEST(BridgeTables, EveryRequestButThreeIsAnsweredAndOnlyGetTypeAddressHasNoRequest) {
  std::set<std::string> unanswered;
  std::set<std::string> requested;
  std::set<std::string> localOnly;
  for (const PageFunction& function : kPageFunctions) {
    // A local function sends no request of its own name, so only its operation is looked up; an
    // operation the dispatcher does not know is collected as local-only.
    if (function.kind == PageFunctionKind::kLocal) {
      if (!IsDispatcherName(function.operation)) localOnly.insert(std::string(function.operation));
      continue;
    }
    requested.insert(std::string(function.name));
    if (!IsDispatcherName(function.name)) unanswered.insert(std::string(function.name));
  }
  EXPECT_EQ(unanswered, (std::set<std::string>{"runPLMClient", "locatPLMObj", "loginIsFail"}));

  std::set<std::string> notRequested;
  // A dispatcher name that no non-local page function sends by name; GetTypeAddress is reached
  // only as the operation of the local getTypeAddressAsync.
  for (std::string_view name : kDispatcherNames) {
    if (!requested.count(std::string(name))) notRequested.insert(std::string(name));
  }
  EXPECT_EQ(notRequested, std::set<std::string>{"GetTypeAddress"});
  // The picture and file texts are read only inside the web process.
  EXPECT_EQ(localOnly, (std::set<std::string>{"getFileBase64Sync", "getImageBase64Sync",
                                              "getImageThumbBase64Sync"}));
}

TEST(BridgeTables, KindsAndParameterCounts) {
  EXPECT_EQ(Names(PageFunctionKind::kRequestNoResult), std::set<std::string>{"mouseover"});
  EXPECT_EQ(Names(PageFunctionKind::kRequestEmptyArgument),
            (std::set<std::string>{"getDeviceStr", "getDeviceId", "getJVDeviceId", "showIMConfForm",
                                   "showMainForm"}));
  EXPECT_EQ(
      Names(PageFunctionKind::kLocal),
      (std::set<std::string>{"localFileIsExistsSync", "setItemSync", "getItemSync", "rmItemSync",
                             "existItemSync", "getTypeAddressAsync", "getFileBase64Sync",
                             "getImageBase64Sync", "getImageThumbBase64Sync"}));
  std::set<std::string> withoutParameter;
  for (const PageFunction& function : kPageFunctions) {
    if (function.parameters == 0) withoutParameter.insert(std::string(function.name));
    // Every function takes zero or one parameter, so parameters == 0 splits them into exactly two
    // groups.
    EXPECT_TRUE(function.parameters == 0 || function.parameters == 1) << function.name;
  }
  // showMainForm takes a text that it does not send.
  EXPECT_EQ(withoutParameter, (std::set<std::string>{"getDeviceStr", "getDeviceId", "getJVDeviceId",
                                                     "showIMConfForm"}));
  EXPECT_EQ(FindPageFunction("getTypeAddressAsync")->operation, "GetTypeAddress");
  EXPECT_EQ(FindPageFunction("getItemSync")->operation, "getItem");
}

}  // namespace
}  // namespace wd::bridge
