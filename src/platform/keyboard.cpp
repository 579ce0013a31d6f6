/*
 * Translates SDL scancodes, which name physical key positions, into the Windows virtual-key codes
 * that index the table in Keyboard. Runs of keys that are consecutive in both numberings are
 * shifted by an offset; the rest go through a switch. Since positions are translated and not
 * characters, the result does not change with the user's keyboard layout.
 */
#include "platform/keyboard.h"

#include <SDL.h>

namespace platform {

// Accepts any int: a value that matches no range and no case gives 0, which Keyboard::KeyDown and
// KeyUp ignore. The other results lie between 8 and 254, so they fit the 256-bit key table.
uint8_t VirtualKeyFromScancode(int sc) {
    // Letters have their upper-case ASCII code as virtual key: Z is 25 places after A, so it gives
    // 65 + 25 = 90.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return static_cast<uint8_t>('A' + (sc - SDL_SCANCODE_A));
    // SDL orders the digit row 1 to 9 and then 0, while ASCII puts '0' before '1'. One offset
    // therefore serves only 1 to 9, and 0 needs its own line.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
        return static_cast<uint8_t>('1' + (sc - SDL_SCANCODE_1));
    if (sc == SDL_SCANCODE_0) return '0';
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return static_cast<uint8_t>(112 + (sc - SDL_SCANCODE_F1));
    // F1 to F24 are one run of virtual keys, 112 to 135, but SDL numbers F13 onwards in a separate
    // block, hence two offsets: F12 gives 123 and F13 gives 124.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
        return static_cast<uint8_t>(124 + (sc - SDL_SCANCODE_F13));
    // Keypad digits have codes of their own, 97 to 105 here, so a binding can tell them from the
    // digit row. As with the row, 0 follows 9 in SDL's order and is handled in the switch as 96.
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
        return static_cast<uint8_t>(97 + (sc - SDL_SCANCODE_KP_1));
    switch (sc) {
        case SDL_SCANCODE_BACKSPACE:
            return 8;
        case SDL_SCANCODE_TAB:
            return 9;
        case SDL_SCANCODE_RETURN:
            return 13;
        // Shares 13 with the main Enter key, so bindings cannot tell the two apart.
        case SDL_SCANCODE_KP_ENTER:
            return 13;
        case SDL_SCANCODE_PAUSE:
            return 19;
        case SDL_SCANCODE_CAPSLOCK:
            return 20;
        case SDL_SCANCODE_LANG3:
            return 21;  // kana
        case SDL_SCANCODE_LANG5:
            return 25;  // kanji
        case SDL_SCANCODE_ESCAPE:
            return 27;
        case SDL_SCANCODE_INTERNATIONAL4:
            return 28;  // henkan (convert)
        case SDL_SCANCODE_INTERNATIONAL5:
            return 29;  // muhenkan (no convert)
        case SDL_SCANCODE_SPACE:
            return 32;
        case SDL_SCANCODE_PAGEUP:
            return 33;
        case SDL_SCANCODE_PAGEDOWN:
            return 34;
        case SDL_SCANCODE_END:
            return 35;
        case SDL_SCANCODE_HOME:
            return 36;
        case SDL_SCANCODE_LEFT:
            return 37;
        case SDL_SCANCODE_UP:
            return 38;
        case SDL_SCANCODE_RIGHT:
            return 39;
        case SDL_SCANCODE_DOWN:
            return 40;
        case SDL_SCANCODE_SELECT:
            return 41;
        case SDL_SCANCODE_EXECUTE:
            return 43;
        case SDL_SCANCODE_PRINTSCREEN:
            return 44;
        case SDL_SCANCODE_INSERT:
            return 45;
        case SDL_SCANCODE_DELETE:
            return 46;
        case SDL_SCANCODE_HELP:
            return 47;
        case SDL_SCANCODE_LGUI:
            return 91;
        case SDL_SCANCODE_RGUI:
            return 92;
        case SDL_SCANCODE_APPLICATION:
            return 93;
        case SDL_SCANCODE_SLEEP:
            return 95;
        case SDL_SCANCODE_KP_0:
            return 96;
        case SDL_SCANCODE_KP_MULTIPLY:
            return 106;
        case SDL_SCANCODE_KP_PLUS:
            return 107;
        case SDL_SCANCODE_KP_COMMA:
            return 108;
        case SDL_SCANCODE_KP_MINUS:
            return 109;
        case SDL_SCANCODE_KP_PERIOD:
            return 110;
        case SDL_SCANCODE_KP_DIVIDE:
            return 111;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return 144;
        case SDL_SCANCODE_SCROLLLOCK:
            return 145;
        // Left and right modifiers keep separate codes; the side-neutral Windows codes 16, 17 and
        // 18 are not returned, so a binding for "either Shift" has to test both 160 and 161.
        case SDL_SCANCODE_LSHIFT:
            return 160;
        case SDL_SCANCODE_RSHIFT:
            return 161;
        case SDL_SCANCODE_LCTRL:
            return 162;
        case SDL_SCANCODE_RCTRL:
            return 163;
        case SDL_SCANCODE_LALT:
            return 164;
        case SDL_SCANCODE_RALT:
            return 165;
        // Browser, volume, media and launch keys fill 166 to 183 without a gap, but in another
        // order than SDL's.
        case SDL_SCANCODE_AC_BACK:
            return 166;
        case SDL_SCANCODE_AC_FORWARD:
            return 167;
        case SDL_SCANCODE_AC_REFRESH:
            return 168;
        case SDL_SCANCODE_AC_STOP:
            return 169;
        case SDL_SCANCODE_AC_SEARCH:
            return 170;
        case SDL_SCANCODE_AC_BOOKMARKS:
            return 171;
        case SDL_SCANCODE_AC_HOME:
            return 172;
        case SDL_SCANCODE_MUTE:
            return 173;
        case SDL_SCANCODE_VOLUMEDOWN:
            return 174;
        case SDL_SCANCODE_VOLUMEUP:
            return 175;
        case SDL_SCANCODE_AUDIONEXT:
            return 176;
        case SDL_SCANCODE_AUDIOPREV:
            return 177;
        case SDL_SCANCODE_AUDIOSTOP:
            return 178;
        case SDL_SCANCODE_AUDIOPLAY:
            return 179;
        case SDL_SCANCODE_MAIL:
            return 180;
        case SDL_SCANCODE_MEDIASELECT:
            return 181;
        case SDL_SCANCODE_COMPUTER:
            return 182;
        case SDL_SCANCODE_CALCULATOR:
            return 183;
        // Punctuation goes by its place on a US layout: the key right of L gives 186 whatever
        // character the user's layout prints there.
        case SDL_SCANCODE_SEMICOLON:
            return 186;
        case SDL_SCANCODE_EQUALS:
            return 187;
        case SDL_SCANCODE_COMMA:
            return 188;
        case SDL_SCANCODE_MINUS:
            return 189;
        case SDL_SCANCODE_PERIOD:
            return 190;
        case SDL_SCANCODE_SLASH:
            return 191;
        case SDL_SCANCODE_GRAVE:
            return 192;
        case SDL_SCANCODE_LEFTBRACKET:
            return 219;
        case SDL_SCANCODE_BACKSLASH:
            return 220;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 221;
        case SDL_SCANCODE_APOSTROPHE:
            return 222;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return 226;
        case SDL_SCANCODE_INTERNATIONAL1:
            return 226;  // the "ro" key of Japanese keyboards
        case SDL_SCANCODE_CLEAR:
            return 254;
        default:
            return 0;
    }
}

}  // namespace platform
