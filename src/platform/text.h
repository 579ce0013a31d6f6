#pragma once
// Text conversions. Here the "ANSI" and "OEM" code pages are UTF-8, so UTF-8 text passes
// through (invalid sequences become U+FFFD, as a Windows conversion would make them).
#include <string>
#include <string_view>

namespace platform {

void Utf8ToAnsiInPlace(std::string& text);
std::string Utf8ToAnsi(const std::string& text);
std::string WideToOem(const std::wstring& text);
// Decodes percent escapes ("0"-"9", "A"-"F", "a"-"f" are digits, anything else counts as 0; a "%"
// with fewer than two characters after it is copied as it stands), then converts to ANSI.
std::string UrlDecodeToAnsi(const std::string& text);

// Game data holds Japanese text in Shift-JIS (code page 932). Undecodable bytes become U+FFFD.
std::string ShiftJisToUtf8(std::string_view text);
// Valid UTF-8 stays as it is; each invalid byte becomes U+FFFD.
std::string SanitizeUtf8(std::string_view text);
}  // namespace platform
