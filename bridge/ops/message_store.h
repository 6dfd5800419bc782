// The message store and the page's SQL on the data module's connection, each a request text
// to an answer text (with rows: in a sealed file once large, AnswerRows). Every statement of
// one request (the client's own too) is bounded in time by the connection's PageTimeLimit;
// answers with rows are bounded by AnswerRows.
//
// Threads: where the connection lives. The operations of the same names (bridge/ops/store.h)
// run them on the data module's connection thread, in the order the page asked.
#pragma once

#include <string>

#include "platform/os/sealed_file.h"

namespace wd::bridge {

class MessageStore {
 public:
  MessageStore() = delete;

  static std::string addMsg(const std::string& data);
  static os::TextOrFile getMsg(const std::string& data);
  static std::string exeSQL(const std::string& data);
  static os::TextOrFile selSQL(const std::string& data);
};

}  // namespace wd::bridge
