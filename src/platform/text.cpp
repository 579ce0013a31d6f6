/*
 * Turns text of several encodings into well-formed UTF-8, with U+FFFD in place of what cannot be
 * decoded. The functions named for ANSI and OEM produce UTF-8 too. SanitizeUtf8 does the checking
 * for them, for decoded URLs and for Shift-JIS text when iconv offers no converter; WideToOem
 * instead encodes code point by code point.
 */
#include "platform/text.h"

#include <iconv.h>
#include <cerrno>

namespace platform {

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is invalid.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0)
        n = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0)
        n = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0)
        n = 4, cp = c & 0x07;
    else
        return 0;
    // A sequence cut off by the end of the text is invalid.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The smallest code point each length may encode, which rejects overlong forms: C0 80 decodes
    // to 0, below the 0x80 required of two bytes.
    static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Expects a valid code point, which the caller ensures. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string SanitizeUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = Utf8SequenceLength(text, i);
        if (n == 0) {
            out += kReplacement;
            // Skips just one byte, so that a valid character right after a broken lead byte
            // survives: E3 41 gives U+FFFD and "A".
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string ShiftJisToUtf8(std::string_view text) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return SanitizeUtf8(text);
    std::string out;
    // Three output bytes per input byte covers half-width katakana, one byte in CP932 and three in
    // UTF-8; the extra 16 keep the buffer from being empty.
    std::string buffer(text.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        // iconv moves the input position on by itself, but the output starts afresh each round
        // because its bytes have already been appended.
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r == static_cast<size_t>(-1)) {
            // The buffer was full and is now drained: carry on from the same input.
            if (errno == E2BIG) continue;
            // An undecodable or truncated byte: replace it and go on after it.
            out += kReplacement;
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}

void Utf8ToAnsiInPlace(std::string& text) {
    text = platform::SanitizeUtf8(text);
}

std::string Utf8ToAnsi(const std::string& text) {
    return platform::SanitizeUtf8(text);
}

std::string WideToOem(const std::wstring& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        // Surrogates and values beyond Unicode have no UTF-8 form. Elements are converted singly,
        // so a surrogate pair becomes two U+FFFD.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        platform::AppendUtf8(out, cp);
    }
    return out;
}

std::string UrlDecodeToAnsi(const std::string& text) {
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // Most encoders write lower-case escapes.
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return 0;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A "%" without two characters after it is copied as it is: "50%" stays "50%".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Checked only once all escapes are decoded, since one character may span several: %E3%81%82
    // is a single one.
    Utf8ToAnsiInPlace(out);
    return out;
}

}  // namespace platform
