// libFuzzer target: arbitrary streams through the LZH decoders (static
// Huffman blocks of LHA, LHark and ARJ, lh1, LArc's lzs and lz5, and ARJ
// method 4).
#include "fuzz/lzh_decode_fuzz_one.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LzhDecodeOne(data, size);
    return 0;
}
