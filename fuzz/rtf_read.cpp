// The RTF reader, then the writer on what it read.
#include "gui/rtf.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t losses = 0;
    const TRtfDocument doc = ReadRtf(std::string_view(reinterpret_cast<const char*>(data), size), &losses);
    (void)WriteRtf(doc);
    return 0;
}
