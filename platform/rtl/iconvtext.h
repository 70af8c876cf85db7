// Text through an iconv converter, for the platform's readers of other
// character sets (the web view's charsets, Shift-JIS names in archives).
#pragma once

#include <iconv.h>

#include <string>
#include <string_view>

// Converts text whole through cd, reset first, into out. A sequence the
// converter's set does not allow, or one cut off at the end, fails the
// conversion (false, out holds what came before it); with replaceInvalid
// it becomes one U+FFFD and the conversion goes on with the next byte.
bool ConvertThroughIconv(iconv_t cd, std::string_view text, std::string& out, bool replaceInvalid);
