#pragma once
// The named actions that key and controller bindings fire: each with its repeat interval
// and its handler, which acts on the ActionContext.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace app {
class ActionContext;
}  // namespace app

namespace VYN {

using app::ActionContext;

class InputDispatcher;

using ActionHandler = void (*)(InputDispatcher& dispatcher, ActionContext& context);

struct ActionEntry {
    uint32_t interval = 0;  // ms between firings while held; 0 fires every frame
    ActionHandler handler = nullptr;
};

// The 44 actions by exact name ("Application.Camera.Up", ...), built on first use.
const std::unordered_map<std::string, ActionEntry>& ActionTable();

}  // namespace VYN
