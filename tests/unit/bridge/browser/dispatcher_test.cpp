// The requests the browser half's dispatcher answers, against the names the service's page
// knows (tests/support).
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "bridge/browser/jvapi.h"
#include "tests/support/page_bridge_names.h"

namespace wd::bridge {
namespace {

// Every request the page knows has its operation, and the dispatcher compares the names in
// the page's order.
TEST(BridgeDispatcher, AnswersEveryRequestOfThePageInItsOrder) {
  std::vector<std::string_view> answered;
  for (const Operation& operation : AnsweredRequests()) answered.push_back(operation.name);
  EXPECT_EQ(answered, std::vector<std::string_view>(std::begin(test::kExpectedDispatcherNames),
                                                    std::end(test::kExpectedDispatcherNames)));
}

}  // namespace
}  // namespace wd::bridge
