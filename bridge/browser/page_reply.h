// The reply the dispatcher hands each request: it holds the browser that asked only weakly,
// and the main-frame document that asked, so an answer that comes after that browser or that
// document is gone is dropped.
#pragma once

#include <memory>
#include <string>

#include "bridge/common/reply.h"

namespace wd::engine {
class Browser;
class ProcessMessageReply;
}  // namespace wd::engine

namespace wd::bridge {

// The reply to the request `name` of the document `browser` shows now: the answer goes back
// through `message`, the reply to the request's own message, in a message of the same name
// while the browser still shows that document; otherwise `message` is dropped unanswered. Its
// window is the browser's top-level window.
Reply PageReply(engine::Browser& browser, std::string name,
                std::unique_ptr<engine::ProcessMessageReply> message);

}  // namespace wd::bridge
