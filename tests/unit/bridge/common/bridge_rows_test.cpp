// The bridge's rows against the names the service's page knows (tests/support).
#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "bridge/common/jvapi_tables.h"
#include "tests/support/page_bridge_names.h"

namespace wd::bridge {
namespace {

TEST(BridgeRows, ThePageObjectHasThePagesFunctionsInItsOrder) {
  std::vector<std::string_view> names, expectedNames;
  for (const PageFunction& function : kPageFunctions) names.push_back(function.name);
  for (const auto& function : test::kExpectedPageFunctions) expectedNames.push_back(function.name);
  ASSERT_EQ(test::OneNameALine(names), test::OneNameALine(expectedNames));

  ASSERT_EQ(kPageFunctions.size(), std::size(test::kExpectedPageFunctions));
  for (size_t i = 0; i < kPageFunctions.size(); ++i) {
    const PageFunction& actual = kPageFunctions[i];
    const test::ExpectedPageFunction& expected = test::kExpectedPageFunctions[i];
    SCOPED_TRACE("place " + std::to_string(i + 1) + ", " + std::string(expected.name));
    EXPECT_EQ(actual.name, expected.name);
    EXPECT_EQ(actual.parameters, expected.parameters);
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.operation, expected.operation);
  }
}

// The dispatcher finds a request by its name, so only which names it answers shows.
TEST(BridgeRows, TheDispatcherAnswersThePagesRequests) {
  const std::set<std::string> answered(kDispatcherNames.begin(), kDispatcherNames.end());
  EXPECT_EQ(answered.size(), kDispatcherNames.size()) << "a name listed twice";
  EXPECT_EQ(test::OneNameALine(answered), test::OneNameALine(test::ExpectedAnsweredRequests()));
}

// A request is served by the function of its own name in the row's area, and a local
// function runs the operation the page expects of it.
TEST(BridgeRows, EachRowNamesTheFunctionOfItsOperation) {
  for (const OperationRow& row : kOperationRows) {
    SCOPED_TRACE(std::string(row.name));
    if (row.server == RowServer::kNobody) {
      EXPECT_EQ(row.function, "");
      continue;
    }
    const size_t colons = row.function.find("::");
    ASSERT_NE(colons, std::string_view::npos) << row.function;
    EXPECT_GT(colons, 0u) << "no area: " << row.function;
    const std::string_view function = row.function.substr(colons + 2);
    if (row.server == RowServer::kBrowser) {
      EXPECT_EQ(function, row.name);
      continue;
    }
    std::string_view expected = "(not a page function)";
    for (const auto& page : test::kExpectedPageFunctions) {
      if (page.name == row.name) expected = page.operation;
    }
    EXPECT_EQ(function, expected);
  }
}

}  // namespace
}  // namespace wd::bridge
