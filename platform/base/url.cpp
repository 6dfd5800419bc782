/*
 * Reduces an address to its origin by parsing it with GLib's GUri; only http and https addresses
 * that name a host give an origin.
 */
#include "platform/base/url.h"

#include <glib.h>

#include "platform/base/text.h"

namespace wd::base {

std::string OriginOf(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "";
  std::string origin;
  const std::string scheme = AsciiLower(g_uri_get_scheme(uri));
  const char* host = g_uri_get_host(uri);
  if ((scheme == "http" || scheme == "https") && host != nullptr && *host != '\0') {
    int port = g_uri_get_port(uri);
    if (port < 0) port = scheme == "https" ? 443 : 80;
    origin = scheme + "://" + AsciiLower(host) + ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return origin;
}

}  // namespace wd::base
