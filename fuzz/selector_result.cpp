// The show selector reading what Select returns. The input bytes are decoded by a fixed
// script into a result table of every field type the selector meets: numbers out of range,
// numeric strings, costume values, nested and prototype tables, and __index metamethods
// that run, loop or raise errors. Every defect must end as a reported failure or a warning.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fatal_error.h"
#include "showdata/show_selector.h"

namespace {

// Byte-driven decoder of the result; the seeds of fuzz-seeds follow this layout.
constexpr const char* kScript = R"LUA(
local input = io.open(INPUT_PATH, "rb"):read("a")
local keys = {"karaoke", "hg_settings", "hg_number", "position", "hg_costume",
              "costume_texture_map", "hg_state", "cast_off", "alternative_face_pattern_number",
              "motion_file", "motion_no", "motion_is_vorl", "face_look", "7", "2.5", "uni01"}
local specials = {math.huge, -math.huge, 0/0, math.maxinteger, math.mininteger, 2^31,
                  -2^31 - 1, 1e300}
local names = {"uni01", "swim", "both", "missing"}
local pos = 1
local function byte()
  local b = input:byte(pos) or 0
  pos = pos + 1
  return b
end
local function key()
  local b = byte()
  if b < 128 then return keys[b % #keys + 1] end
  return (b - 128) % 8 + 1
end
local value
local function fields(depth)
  local t = {}
  for _ = 1, byte() % 16 do
    local k = key()
    t[k] = value(depth + 1)
  end
  return t
end
value = function(depth)
  if depth > 6 then return nil end
  local kind = byte() % 8
  if kind == 1 then
    local n = byte() * 256 + byte() - 32768
    return byte() % 4 == 0 and n or n / 3
  elseif kind == 2 then return specials[byte() % #specials + 1]
  elseif kind == 3 then return keys[byte() % #keys + 1]
  elseif kind == 4 then return byte() % 2 == 1
  elseif kind == 5 then return COSTUME[names[byte() % #names + 1]]
  elseif kind == 6 then return fields(depth)
  elseif kind == 7 then
    local proto = fields(depth)
    local how = byte() % 4
    if how == 0 then return setmetatable({}, {__index = proto}) end
    if how == 1 then return setmetatable({}, {__index = function(_, k) error("no " .. tostring(k)) end}) end
    if how == 2 then return setmetatable({}, {__index = function() while true do end end}) end
    return setmetatable(proto, {__index = function(_, k) return k end})
  end
  return nil
end
function Select() pos = 1 return value(0) end
function Next() end
function Prev() end
)LUA";

constexpr const char* kCatalog = R"({
  "g": {"base_dir": "d", "series": "VORL", "costume": {
      "uni01": {"file_name": "uni01.cos"}, "swim": {"file_name": "swim.cos"}}},
  "shortcut": {"both": {"VORL": {"group": "g", "costume": "uni01"}, "Tulo.": {"group": "g", "costume": "swim"}}}
})";

// Absolute paths: libFuzzer reads its corpus by relative paths, so the working directory
// stays as it is.
struct Fixture {
    Fixture() : catalog(showdata::CostumeCatalog::FromText(kCatalog)) {
        const auto dir = std::filesystem::temp_directory_path() /
                         ("fuzz_selector_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        input = (dir / "input.bin").string();
        script = (dir / "selector.lua").string();
        std::ofstream(script) << "local INPUT_PATH = [==[" << input << "]==]\n" << kScript;
    }
    showdata::CostumeCatalog catalog;
    showdata::KaraokeSongMap songs;
    std::string input, script;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    std::ofstream(fixture.input, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    try {
        VYN::DanceShowSelector selector(fixture.catalog, fixture.songs, fixture.script,
                                        VYN::ScriptLimits{std::chrono::milliseconds(100)});
        selector.Select();
        selector.ReadResult();
    } catch (const platform::FatalError&) {
    }
    return 0;
}
