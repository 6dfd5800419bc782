// The columns of the message table jvmsg, in the order of dide_schema.sql, which makes the
// program's res/dide.db. A test compares this list with the table the build made; the
// message store's insert, its tests and its benchmark are built from it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace wd::core {

inline constexpr std::array<const char*, 31> kJvmsgColumns = {
    "msgownerid",
    "fromsysuserid",
    "objid",
    "objtypeid",
    "realid",
    "sysmsgid",
    "msg",
    "istemp",
    "isrightside",
    "fromusername",
    "fromusernickname",
    "fromuseravatar",
    "msgkind",
    "mid",
    "duration",
    "sender",
    "sendtime",
    "msgids",
    "msgs",
    "msgheader",
    "msgbody",
    "msgextra",
    "msgextra2",
    "msgextra3",
    "msgextra4",
    "msgextra5",
    "srcsysmsgid",
    "msgstat",
    "msgtag",
    "path",
    "msgtype",
};

// The place of `name` in kJvmsgColumns; a name not in the list does not compile where a
// constant is needed.
consteval std::size_t JvmsgColumn(std::string_view name) {
  for (std::size_t i = 0; i < kJvmsgColumns.size(); ++i)
    if (name == kJvmsgColumns[i]) return i;
  throw "not a column of jvmsg";
}

// "insert into jvmsg(<every column>) values(?,...,?)": the columns' values bound 1, 2, ... in
// the list's order.
inline std::string JvmsgInsertSql() {
  std::string columns;
  std::string marks;
  for (const char* column : kJvmsgColumns) {
    columns += columns.empty() ? "" : ",";
    columns += column;
    marks += marks.empty() ? "?" : ",?";
  }
  return "insert into jvmsg(" + columns + ") values(" + marks + ")";
}

}  // namespace wd::core
