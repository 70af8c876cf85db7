/*
 * Turns the headers of an LHA or LZH archive into entries for the shared LZH extraction pass. Walk
 * reads one header after another from the archive's start offset. Each header becomes a TLzhEntry
 * carrying its offsets, sizes, stamps, attributes, name and decoder, and Select in the base
 * filters and counts it. WalkEnded then hears how reading stopped. MethodOf turns the
 * five-character method id into a codec with its window and position bits; an id it does not know
 * gives a default-constructed method.
 */
#include "zadunlha.h"

#include "archive/zadgbls.h"

#include <algorithm>
#include <cstring>

bool TUnLha::SupportsType(TArcType type) const
{
    return type == atLha || type == atLhaExe || type == atLzh || type == atLzhExe;
}

TLzhMethod TUnLha::MethodOf(const TLhaHeader& h)
{
    const char* id = h.MethodId;
    // LArc's "-lz5-" is another algorithm than "-lh5-" under the same
    // digit: the letters decide as well.
    if (std::memcmp(id, "-lz", 3) == 0 && id[4] == '-') {
        switch (id[3]) {
        case '4': return {TLzhCodec::Stored};
        case 's': return {TLzhCodec::LArcLzs};
        case '5': return {TLzhCodec::LArcLz5};
        default: return {};
        }
    }
    // Any id that is not of the form "-lh?-" gets the default method, as does an unknown letter in
    // either switch.
    if (std::memcmp(id, "-lh", 3) != 0 || id[4] != '-')
        return {};
    switch (id[3]) {
    case '0': return {TLzhCodec::Stored};
    case '1': return {TLzhCodec::Dynamic};
    // The two numbers are dictionary bits and position bits: 12 bits is a 4 KB window and 13 bits
    // ("-lh5-") is 8 KB.
    case '4': return {TLzhCodec::Static, 12, 4};
    case '5': return {TLzhCodec::Static, 13, 4};
    case '6': return {TLzhCodec::Static, 15, 5};
    // LHark names its own method "-lh7-" too; it writes level-1 headers
    // whose system id is a blank, which no other LHA program uses.
    case '7':
        if (h.Level == 1 && h.OsId == ' ')
            return {TLzhCodec::Static, 16, 6, TLzhCodes::LHark};
        return {TLzhCodec::Static, 16, 5};
    // UNLHA32's 512 KB window.
    case 'x': return {TLzhCodec::Static, 19, 5};
    default: return {};
    }
}

void TUnLha::Walk(TStream32* in)
{
    // A negative start offset is read from byte 0.
    std::int64_t pos = std::max<std::int64_t>(ArchiveStartOffset, 0);
    TLhaHeader h;
    TLzhRead r = TLzhRead::End;
    // The loop stops at cancel or at the first result that is not an entry; r keeps that result
    // for WalkEnded.
    while (!GetCancel() && (r = ReadLhaHeader(*in, pos, ArchiveSize, h)) == TLzhRead::Entry) {
        TLzhEntry e;
        e.HeaderOffset = pos;
        // The next header's position comes from the header just read, not from adding up sizes.
        pos = h.NextOffset;
        e.DataOffset = h.DataOffset;
        e.PackedSize = h.PackedSize;
        e.IsLink = h.IsLink();
        e.LinkTarget = h.LinkTarget();
        e.Stamp = h.Stamp();
        // Folders count no bytes and links count the length of their target text, which is the
        // data other targets than files receive.
        e.UnpackedSize = h.IsDirectory() ? 0 : e.IsLink ? static_cast<std::int64_t>(e.LinkTarget.size()) : h.UnpackedSize;
        e.Method = static_cast<unsigned char>(h.MethodChar());
        e.Codec = MethodOf(h);
        e.MethodName = h.MethodText();
        e.DosDateTime = h.DosDateTime();
        e.Crc = h.Crc;
        e.HasCrc = h.HasCrc;
        // An attribute of 0 becomes 0x20.
        e.Attributes = h.Attribute ? h.Attribute : 0x20;
        e.IsDirectory = h.IsDirectory();
        e.StoredName = h.EntryName(NameDecoder, TranslateOemChar);
        // The system id 'm' marks a Mac file, whose decoded data DecodeEntry passes through the
        // MacBinary cut.
        e.MacFile = h.OsId == 'm';
        Select(std::move(e));
    }
    // A cancelled walk reports nothing about how the headers ended.
    if (!GetCancel())
        WalkEnded(r, h.Damage);
}
