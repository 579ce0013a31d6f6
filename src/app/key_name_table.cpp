/*
 * Maps the key names that bindings may use to one-byte key codes. Build starts from two constant
 * lists, one of names with codes and one of the names that also work without a prefix, then
 * generates the regular runs (digits, letters, number pad, function keys) by arithmetic.
 * KeyNameTable runs Build on its first call and gives out the same map from then on. A new
 * irregular key needs a kKeys entry, and a kAliases entry as well if its short form should work.
 */
#include "app/key_name_table.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace VYN {

namespace {

// The name points at a string literal, which lives as long as the program, so the view cannot
// dangle.
struct KeyName {
    std::string_view name;
    uint8_t code;
};

// Every bindable key; the left and right Shift, Control and Alt keys (160-165) have no
// name, so they cannot be bound.
constexpr KeyName kKeys[] = {
    {"Back", 8},
    {"Tab", 9},
    {"Enter", 13},
    {"Pause", 19},
    {"CapsLock", 20},
    {"Kana", 21},
    {"Kanji", 25},
    {"Escape", 27},
    {"ImeConvert", 28},
    {"ImeNoConvert", 29},
    {"Space", 32},
    {"PageUp", 33},
    {"PageDown", 34},
    {"End", 35},
    {"Home", 36},
    {"Left", 37},
    {"Up", 38},
    {"Right", 39},
    {"Down", 40},
    {"Select", 41},
    {"Print", 42},
    {"Execute", 43},
    {"PrintScreen", 44},
    {"Insert", 45},
    {"Delete", 46},
    {"Help", 47},
    {"LeftWindows", 91},
    {"RightWindows", 92},
    {"Apps", 93},
    {"Sleep", 95},
    {"Multiply", 106},
    {"Add", 107},
    {"Separator", 108},
    {"Subtract", 109},
    {"Decimal", 110},
    {"Divide", 111},
    {"NumLock", 144},
    {"Scroll", 145},
    {"BrowserBack", 166},
    {"BrowserForward", 167},
    {"BrowserRefresh", 168},
    {"BrowserStop", 169},
    {"BrowserSearch", 170},
    {"BrowserFavorites", 171},
    {"BrowserHome", 172},
    {"VolumeMute", 173},
    {"VolumeDown", 174},
    {"VolumeUp", 175},
    {"MediaNextTrack", 176},
    {"MediaPreviousTrack", 177},
    {"MediaStop", 178},
    {"MediaPlayPause", 179},
    {"LaunchMail", 180},
    {"SelectMedia", 181},
    {"LaunchApplication1", 182},
    {"LaunchApplication2", 183},
    {"OemSemicolon", 186},
    {"OemPlus", 187},
    {"OemComma", 188},
    {"OemMinus", 189},
    {"OemPeriod", 190},
    {"OemQuestion", 191},
    {"OemTilde", 192},
    {"OemOpenBrackets", 219},
    {"OemPipe", 220},
    {"OemCloseBrackets", 221},
    {"OemQuotes", 222},
    {"Oem8", 223},
    {"OemBackslash", 226},
    {"ProcessKey", 229},
    {"OemCopy", 242},
    {"OemAuto", 243},
    {"OemEnlW", 244},
    {"Attn", 246},
    {"Crsel", 247},
    {"Exsel", 248},
    {"EraseEof", 249},
    {"Play", 250},
    {"Zoom", 251},
    {"Pa1", 253},
    {"OemClear", 254},
};

// Keys that may also be written without "Key.".
constexpr std::string_view kAliases[] = {
    "Tab",
    "Enter",
    "Escape",
    "Space",
    "PageUp",
    "PageDown",
    "End",
    "Home",
    "Left",
    "Up",
    "Right",
    "Down",
    "Delete",
    "OemSemicolon",
    "OemPlus",
    "OemComma",
    "OemMinus",
    "OemPeriod",
    "OemQuestion",
    "OemTilde",
    "OemOpenBrackets",
    "OemPipe",
    "OemCloseBrackets",
    "OemQuotes",
    "OemBackslash",
};

std::unordered_map<std::string, uint8_t> Build() {
    std::unordered_map<std::string, uint8_t> table;
    // Insertion by emplace keeps the first entry for a name, so a name added twice would keep its
    // earlier code without any error.
    auto add = [&](const std::string& name, uint8_t code, bool alias) {
        table.emplace("Key." + name, code);
        if (alias) table.emplace(name, code);
    };
    for (const KeyName& k : kKeys) {
        bool alias = false;
        // The alias must equal the name exactly; an entry of kAliases that matches no name in
        // kKeys adds nothing and raises no error.
        for (std::string_view a : kAliases) alias = alias || a == k.name;
        add(std::string(k.name), k.code, alias);
    }
    // The runs of letters, digits, number-pad digits and function keys, all with aliases.
    for (int i = 0; i < 10; ++i) add("D" + std::to_string(i), uint8_t(48 + i), true);
    for (int i = 0; i < 26; ++i) add(std::string(1, char('A' + i)), uint8_t(65 + i), true);
    // NumPad0 to NumPad9 take 96 to 105, just below the 106 of Multiply.
    for (int i = 0; i < 10; ++i) add("NumPad" + std::to_string(i), uint8_t(96 + i), true);
    // Counts from 1, so F1 gets 112 and F24 gets 135.
    for (int i = 1; i <= 24; ++i) add("F" + std::to_string(i), uint8_t(111 + i), true);
    // Named like a controller input but a keyboard key: the one that "OemBackslash" names.
    table.emplace("Controller.Touch.Up", 226);
    return table;
}

}  // namespace

const std::unordered_map<std::string, uint8_t>& KeyNameTable() {
    // The language runs this initialisation once even if several threads make the first call
    // together.
    static const std::unordered_map<std::string, uint8_t> table = Build();
    return table;
}

}  // namespace VYN
