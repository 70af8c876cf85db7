// The LZSS methods of LArc, which LHA archives carry beside their own
// (LArc's ".lzs" files are LHA archives of these method ids):
//
//   -lz4-  stored.
//   -lzs-  a 2 KB ring dictionary primed with blanks, written from 2048 - 17
//          on; a bit stream, most significant bit first: 1 and eight bits
//          are a literal; 0, an 11-bit place in the ring and four bits are a
//          match of 2 to 17 bytes copied from that place.
//   -lz5-  a 4 KB ring dictionary primed with a table (thirteen copies of
//          each byte value in turn, the values upward, the values downward,
//          128 zeros, then blanks up to 4096 - 18, and zeros in the last 18
//          bytes), written from 4096 - 18 on; items in
//          groups of eight behind a flag byte read from its lowest bit: 1, a
//          literal byte; 0, two bytes: a 12-bit place in the ring (the first
//          byte and the high four bits of the second) and a match of 3 to 18
//          bytes (the low four bits plus 3).
//
// A match names a place in the ring, not a distance, so it may copy bytes
// the entry has not written yet: those are the primed ones. Each decoder
// reads only the entry's packed bytes and fails as Truncated when they end
// before the declared size is produced.
#pragma once

#include "archive/zadlzh.h"

TLzhResult LArcLzsDecode(std::int64_t unpackedSize, const TLzhSource& source, const TLzhSink& sink);
TLzhResult LArcLz5Decode(std::int64_t unpackedSize, const TLzhSource& source, const TLzhSink& sink);
