// Hexadecimal digits shared by the settings file's escapes and the framework's hex blocks.
#pragma once

namespace os {

inline constexpr const char* kHexDigits = "0123456789ABCDEF";

// Upper- and lower-case digits; -1 for any other character.
constexpr int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace os
