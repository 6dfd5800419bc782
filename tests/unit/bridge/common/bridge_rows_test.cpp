// The bridge's rows against the names the service's page knows (tests/support).
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "bridge/common/jvapi_tables.h"
#include "tests/support/page_bridge_names.h"

namespace wd::bridge {
namespace {

TEST(BridgeRows, ThePageObjectHasThePagesFunctionsInItsOrder) {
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

TEST(BridgeRows, TheDispatcherComparesThePagesRequestsInItsOrder) {
  EXPECT_EQ(std::vector<std::string_view>(kDispatcherNames.begin(), kDispatcherNames.end()),
            std::vector<std::string_view>(std::begin(test::kExpectedDispatcherNames),
                                          std::end(test::kExpectedDispatcherNames)));
}

// A request is served by the TJVApi function of its own name; a row that names
// a neighbour's function would answer with the wrong operation.
TEST(BridgeRows, EachRowNamesTheFunctionOfItsOperation) {
  for (const OperationRow& row : kOperationRows) {
    SCOPED_TRACE(std::string(row.name));
    if (row.server == RowServer::kNobody) {
      EXPECT_EQ(row.function, "");
    } else if (row.kind == PageFunctionKind::kLocal) {
      // The web process sees only LocalOperations; which one runs, the page table's test holds.
      EXPECT_EQ(row.function,
                "LocalOperations::" + std::string(FindPageFunction(row.name)->operation));
    } else {
      EXPECT_EQ(row.function, "TJVApi::" + std::string(row.name));
    }
  }
}

}  // namespace
}  // namespace wd::bridge
