#include "charsetguess.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>

std::string DetectCharset(std::string_view text)
{
    const uchardet_t detector = uchardet_new();
    if (!detector)
        return {};
    std::string name;
    // The detector takes the text in one piece; a nonzero result means it
    // ran out of memory, and then it knows nothing.
    if (uchardet_handle_data(detector, text.data(), text.size()) == 0) {
        uchardet_data_end(detector);
        const char* found = uchardet_get_charset(detector);
        name = found ? found : "";
    }
    uchardet_delete(detector);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}
