// The requests the browser half's dispatcher answers, against the names the service's page
// knows (tests/support). Prints the requests that are not answered yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "tests/support/page_bridge_names.h"

namespace wd::bridge {
namespace {

TEST(BridgeDispatcher, AnswersThePagesRequestsInOrderButThoseNotBuiltYet) {
  std::vector<std::string_view> answered;
  for (const Operation& operation : AnsweredRequests()) answered.push_back(operation.name);

  std::vector<std::string_view> inOrder;
  std::set<std::string_view> missing;
  std::string list;
  for (std::string_view name : test::kExpectedDispatcherNames) {
    if (std::find(answered.begin(), answered.end(), name) != answered.end()) {
      inOrder.push_back(name);
    } else {
      missing.insert(name);
      list += " " + std::string(name);
    }
  }
  std::printf("%zu of %zu requests are not answered yet:%s\n", missing.size(),
              std::size(test::kExpectedDispatcherNames), list.c_str());

  // Nothing else is answered, and the dispatcher compares the names in its order.
  EXPECT_EQ(answered, inOrder);

  const std::set<std::string_view> expected(std::begin(test::kNotAnsweredYet),
                                            std::end(test::kNotAnsweredYet));
  for (std::string_view name : missing) {
    EXPECT_TRUE(expected.count(name)) << name << " is no longer answered";
  }
  for (std::string_view name : expected) {
    EXPECT_TRUE(missing.count(name)) << name << " is answered now: take it out of kNotAnsweredYet";
  }
}

}  // namespace
}  // namespace wd::bridge
