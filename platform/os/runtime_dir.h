// The private runtime folder: $XDG_RUNTIME_DIR/wendrel, else /tmp/wendrel-<uid>; mode 0700,
// owned by us. Message endpoints and named-mutex lock files live here.
#pragma once

#include <string>

namespace wd::os {

// Creates the folder on first use. Throws wd::base::Error when it cannot be made, or when
// it exists but belongs to another user or is open to others.
std::string RuntimeDir();

}  // namespace wd::os
