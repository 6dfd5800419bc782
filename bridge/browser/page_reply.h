// The reply the dispatcher hands each request: it holds the browser that asked only weakly,
// so an answer that comes after that browser is gone is dropped.
#pragma once

#include <string>

#include "bridge/common/reply.h"

namespace wd::engine {
class Browser;
}

namespace wd::bridge {

// The reply to the request `name` of the page in `browser`: the answer goes back in a message
// of the same name, while the browser exists. Its window is the browser's top-level window.
Reply PageReply(engine::Browser& browser, std::string name);

}  // namespace wd::bridge
