// The screenshot tool's hot keys: the dialog that sets them, and the keys it would show.
#include <memory>

#include <nlohmann/json.hpp>

#include "bridge/browser/hot_keys.h"
#include "bridge/browser/snipaste_set_key_form.h"
#include "bridge/common/reply.h"
#include "core/common/screenshot_tool.h"

namespace wd::bridge {

void hot_keys::configShortcutKeys(const std::string& data, const Reply& reply) {
  ResultStep(data, reply, [&](const Json&) {
    auto form = std::make_shared<TSnipasteSetKeyForm>();
    std::weak_ptr<TSnipasteSetKeyForm> weak = form;
    form->ShowModal(reply.Window(), reply.DocumentEnd(), [data, reply, weak](bool ok) {
      reply.Send(ResultObject(data, [&](Json& result, const Json&) {
        result["errcode"] = 0;
        const auto shown = weak.lock();
        if (!ok || !shown) return;
        // The tool was ended to take the new keys; started again, it reads them.
        core::StartSnipaste(true);
        result["contents"] = Json::array({shown->getSnipKeys(), shown->getPasteKeys()});
      }));
    });
  });
}

std::string hot_keys::getShortcutKeys(const std::string& data) {
  return ResultObject(data, [](Json& result, const Json&) {
    result["errcode"] = 0;
    const TSnipasteSetKeyForm form;
    result["contents"] = Json::array({form.getSnipKeys(), form.getPasteKeys()});
  });
}

}  // namespace wd::bridge
