/*
 * Puts compressed records on the clipboard and reads them back under one registered clipboard
 * format. The compress path builds a record, copies it into a memory stream, and then copies that
 * stream into a moveable global block that the clipboard takes over. The decompress path copies
 * the clipboard block into a memory stream and hands its bytes to ReadCompressedRecord.
 * CF_COMPRESSED_DATA is shared state that the first successful registration fills in.
 */
#include "archive/zadclipboard.h"

#include "archive/zadconsts.h"
#include "archive/zaddeflate.h"
#include "ole/ole2.h"
#include "ole/winclip.h"

#include <cstring>
#include <vector>

// Zero means the format is not registered yet, and each transfer checks it again through
// RegisterCompressedFormat.
unsigned CF_COMPRESSED_DATA = 0;

namespace {

bool RegisterCompressedFormat()
{
    // A failed registration leaves the value at 0, so the next transfer tries again instead of
    // keeping the failure.
    if (CF_COMPRESSED_DATA == 0)
        CF_COMPRESSED_DATA = RegisterClipboardFormatA(kCompressedDataFormat);
    return CF_COMPRESSED_DATA != 0;
}

// The clipboard while it is open: closed again in every case.
struct OpenedClipboard {
    // Opened with no owner window; the destructor closes the clipboard only when this open
    // succeeded, so each return path after the declaration closes it exactly once.
    const bool open = OpenClipboard(nullptr) != FALSE;
    ~OpenedClipboard()
    {
        if (open)
            CloseClipboard();
    }
};

}  // namespace

bool CopyStreamToClipboard(TMemoryStream32* stream, std::int32_t count)
{
    // count may equal the stream's size, but not more, so the memcpy below never reads past the
    // stream's memory.
    if (!stream || count < 0 || count > stream->Size() || !RegisterCompressedFormat())
        return false;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(count));
    if (!block)
        return false;
    // A zero count still makes a zero-sized block that goes on the clipboard, but there is nothing
    // to lock or copy.
    if (count > 0) {
        void* to = GlobalLock(block);
        if (!to) {
            GlobalFree(block);
            return false;
        }
        std::memcpy(to, stream->Memory(), static_cast<std::size_t>(count));
        GlobalUnlock(block);
    }
    OpenedClipboard clipboard;
    // The block is ready before the clipboard is emptied: a block that
    // cannot be made leaves the clipboard as it was.
    if (!clipboard.open || !EmptyClipboard() || !SetClipboardData(CF_COMPRESSED_DATA, block)) {
        // Until SetClipboardData succeeds, the block still belongs to this code and must be freed
        // here; once it succeeds, the clipboard owns it.
        GlobalFree(block);
        return false;
    }
    return true;
}

bool CopyStreamFromClipboard(TMemoryStream32* stream)
{
    if (!stream || !RegisterCompressedFormat())
        return false;
    OpenedClipboard clipboard;
    if (!clipboard.open)
        return false;
    HANDLE block = GetClipboardData(CF_COMPRESSED_DATA);
    if (!block)
        return false;
    const SIZE_T size = GlobalSize(block);
    const void* from = GlobalLock(block);
    bool ok = false;
    // An empty block or one that cannot be locked gives false, and the stream is not written.
    if (from && size > 0) {
        try {
            ok = stream->Write(from, static_cast<std::int64_t>(size)) == static_cast<std::int64_t>(size);
        } catch (const Exception&) {
            ok = false;  // a stream that cannot grow that far
        }
        if (ok)
            stream->SetPosition(0);
    }
    if (from)
        GlobalUnlock(block);
    return ok;
}

std::uint32_t zadCompress_StreamToClipboard(TStream32* source, std::int64_t count, std::int64_t& packed,
                                            TDeflateType type)
{
    std::vector<std::uint8_t> record;
    const std::uint32_t crc = BuildCompressedRecord(source, count, type, record, packed);
    // An empty record means there was nothing to pack, and it is reported as CRC_MASK without
    // touching the clipboard.
    if (record.empty())
        return CRC_MASK;
    TMemoryStream32 mem;
    mem.WriteBuffer(record.data(), static_cast<std::int64_t>(record.size()));
    return CopyStreamToClipboard(&mem, static_cast<std::int32_t>(mem.Size())) ? crc : 0;
}

std::uint32_t zadDecompress_StreamFromClipboard(TStream32* dest)
{
    TMemoryStream32 mem;
    if (!CopyStreamFromClipboard(&mem))
        return CRC_MASK;
    return ReadCompressedRecord(static_cast<const std::uint8_t*>(mem.Memory()), static_cast<std::size_t>(mem.Size()),
                                dest);
}
