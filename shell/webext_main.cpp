// The web-process extension module: WebKit loads it from <program folder>/webext into every
// web process and calls this entry with the browser process's initialization data.
#include <webkit2/webkit-web-extension.h>

#include "bridge/render/jvapi_msg.h"
#include "core/common/common.h"
#include "platform/base/guarded.h"
#include "platform/engine/web_extension_host.h"

extern "C" __attribute__((visibility("default"))) void
webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                               const GVariant* userData) {
  wd::base::Guarded("web extension start", [&] {
    wd::engine::WebExtensionHost& host =
        wd::engine::WebExtensionHost::Start(extension, const_cast<GVariant*>(userData));
    // Core code in this process (ExeDir and what builds on it) needs the program folder; this
    // process runs WebKit's executable, so /proc/self/exe would name the wrong one.
    wd::core::SetExeDir(host.ProgramFolder());
    wd::bridge::RegisterBridgeExtension(host);
  });
}
