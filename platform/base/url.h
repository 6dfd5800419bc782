// Addresses: the origin of a web address.
#pragma once

#include <string>

namespace wd::base {

// "scheme://host:port" of an http or https address, scheme and host in lower case and the port
// always written (80 and 443 when the address gives none); "" for any other address or text.
std::string OriginOf(const std::string& url);

}  // namespace wd::base
