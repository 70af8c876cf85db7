// The LHA and LZH extractor TUnLha: header levels 0 to 3 with their folder
// extended headers; methods lh0 (stored), lh1 (adaptive Huffman), lh4 to
// lh7 and lhx (static Huffman over 4 to 512 KB windows), lhd (a folder),
// and LArc's lz4 (stored), lzs and lz5 (LZSS).
#pragma once

#include "archive/zadunlzhbase.h"

class TUnLha : public TUnLzhBase {
public:
    using TUnLzhBase::TUnLzhBase;

    bool SupportsType(TArcType type) const override;

    // The decoder of a header's method: its five-character id ("-lh5-"),
    // and for "-lh7-" the program that wrote it.
    static TLzhMethod MethodOf(const TLhaHeader& h);

protected:
    void Walk(TStream32* inStream) override;
    BYTE CrcWidth() const override { return 16; }
};
