// Streams on the clipboard: the compressed clipboard record of the one-call
// deflate routines travels as the raw bytes of a memory stream under the
// registered format CF_COMPRESSED_DATA ("VirOV_CompressedData").
#pragma once

#include "archive/zadstreams.h"
#include "archive/zadzlib.h"

#include <cstdint>

// The clipboard format of the compressed record, registered by the first
// transfer (0 until then).
extern unsigned CF_COMPRESSED_DATA;

// Puts the first count bytes of the stream's memory on the clipboard as
// CF_COMPRESSED_DATA. False, with the clipboard as it was, when count is
// not within the stream or the clipboard refuses the block.
bool CopyStreamToClipboard(TMemoryStream32* stream, std::int32_t count);
// Writes the clipboard's CF_COMPRESSED_DATA block whole into the stream (at
// its position) and sets the position to 0. False when the clipboard holds
// no such data, the block is empty or cannot be read, or the stream does
// not take it whole; the stream is left as it was when the clipboard holds
// none.
bool CopyStreamFromClipboard(TMemoryStream32* stream);

// Builds the compressed record of count bytes of source and puts it on the
// clipboard. packed gets the data's length. Result: the record's CRC
// register; 0xFFFFFFFF when count is 0 or nothing was produced; 0 when the
// clipboard refused the data.
std::uint32_t zadCompress_StreamToClipboard(TStream32* source, std::int64_t count, std::int64_t& packed,
                                            TDeflateType type);
// Decodes the clipboard's compressed record into dest (ReadCompressedRecord).
std::uint32_t zadDecompress_StreamFromClipboard(TStream32* dest);
