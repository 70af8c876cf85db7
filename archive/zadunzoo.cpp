/*
 * Lists the entries of a ZOO archive. The archive header gives the first entry's offset, and
 * TZooWalk reads the entries from there. Each entry is converted to a TLzhEntry, with its codec
 * chosen from its method number, and handed to Select.
 */
#include "zadunzoo.h"

#include "archive/zadgbls.h"

bool TUnZoo::SupportsType(TArcType type) const { return type == atZoo; }

TLzhMethod TUnZoo::MethodOf(int method)
{
    switch (method) {
    case 0: return {TLzhCodec::Stored};
    case 1: return {TLzhCodec::ZooLzw};
    case 2: return {TLzhCodec::Static, 13, 4};
    // Any method number other than 0, 1 or 2 gives a default-constructed method.
    default: return {};
    }
}

void TUnZoo::Walk(TStream32* in)
{
    // Positions in a ZOO archive count from the start of the file.
    const std::int64_t first = ReadZooArchiveHeader(*in, ArchiveSize);
    if (first < 0)
        return WalkEnded(TLzhRead::Bad);
    TZooWalk walk(*in, ArchiveSize, first);
    TZooEntry z;
    TLzhRead r = TLzhRead::End;
    // r keeps the walk's last result, so the stop reason is what WalkEnded reports.
    while (!GetCancel() && (r = walk.Next(z)) == TLzhRead::Entry) {
        TLzhEntry e;
        e.HeaderOffset = z.Offset;
        e.DataOffset = z.DataOffset;
        e.PackedSize = z.PackedSize;
        e.UnpackedSize = z.UnpackedSize;
        e.Method = z.Method;
        e.Codec = MethodOf(z.Method);
        e.DosDateTime = z.DosDateTime();
        e.Crc = z.Crc;
        e.StoredName = DecodeStoredName(z.StoredName(), ncOem);
        Select(std::move(e));
    }
    // A cancelled walk reports no end.
    if (!GetCancel())
        WalkEnded(r);
}
