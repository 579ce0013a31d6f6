// setting.json text through the settings reader in both modes, and a copy of what it read
// (the copy of deep JSON values is where unbounded nesting used to overflow the stack).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/settings.h"

using namespace app;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json root;
    try {
        root = ParseSettingsText(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    for (const bool vr : {false, true}) {
        try {
            const Settings settings = ReadSettings(root, vr);
            const Settings copy = settings;
            (void)copy;
        } catch (const nlohmann::json::exception&) {
        } catch (const SettingsRangeError&) {
        }
    }
    return 0;
}
