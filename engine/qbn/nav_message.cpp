// Class check of the typed message views: a view built on a message of
// another class raises one engine assertion and is returned all the same.
#include "engine/qbn/nav_message.h"

#include <cstdio>

#include "engine/runtime/trace.h"

static dbg_module_t s_dbg = {"DataInterfaceNav", "Message", -1};

namespace Kel::Nav {

void Message_checkClass(const Message& message, unsigned expectedClass) {
    if (Message_getClass(message.id) == expectedClass) return;
    char function[64];
    std::snprintf(function, sizeof function, "Kel::Nav::MessageView<%u>::MessageView", expectedClass);
    dbg_ResolveModule(s_dbg);
    dbg_Assert(s_dbg.module, s_dbg.submodule, function, __FILE__, __LINE__, "wrong message type");
}

}  // namespace Kel::Nav
