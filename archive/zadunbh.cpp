/*
 * Lists the entries of a BH archive and unlocks encrypted ones. Walk reads headers from the
 * archive start and turns each one with a usable name into an entry, using MethodOf for its codec,
 * then hands it to Select. Unlock steps back to the cipher header and asks for a password, which
 * VerifyPassword checks against the current entry.
 */
#include "zadunbh.h"

#include "archive/zadgbls.h"

#include <algorithm>

bool TUnBh::SupportsType(TArcType type) const { return type == atBh || type == atBhExe; }

TLzhMethod TUnBh::MethodOf(int method)
{
    switch (method) {
    case 0: return {TLzhCodec::Stored};
    case 1: return {TLzhCodec::Static, 13, 4};
    case 2:
    case 8: return {TLzhCodec::Deflate};
    case 3: return {TLzhCodec::Static, 15, 5};
    // Unknown method numbers give a default-constructed method.
    default: return {};
    }
}

void TUnBh::Walk(TStream32* in)
{
    // A negative start offset is read from 0.
    std::int64_t pos = std::max<std::int64_t>(ArchiveStartOffset, 0);
    TBhHeader h;
    TLzhRead r = TLzhRead::End;
    while (!GetCancel() && (r = ReadBhHeader(*in, pos, ArchiveSize, h)) == TLzhRead::Entry) {
        const std::int64_t at = pos;
        // The position moves on before the name check, so a skipped entry does not stall the loop.
        pos = h.NextOffset;
        if (!h.NameUsable())
            continue;
        TLzhEntry e;
        e.HeaderOffset = at;
        // For an encrypted entry the data begin after the cipher header, and Unlock steps back by
        // that same size.
        e.DataOffset = h.DataOffset + (h.Encrypted() ? TBhHeader::kCipherHeader : 0);
        e.PackedSize = h.DataSize();
        e.UnpackedSize = h.UnpackedSize;
        e.Method = h.Method;
        e.Codec = MethodOf(h.Method);
        e.DosDateTime = static_cast<std::int32_t>(h.DosDateTime);
        e.Crc = h.Crc;
        e.Attributes = static_cast<std::int32_t>(h.Attributes);
        e.IsDirectory = h.IsDirectory();
        e.Encrypted = h.Encrypted();
        e.Flags = h.Flags;
        e.StoredName = DecodeStoredName(h.RawName, ncOem);
        Select(std::move(e));
    }
    // WalkEnded gets the last read result, and it is not called on cancel.
    if (!GetCancel())
        WalkEnded(r);
}

bool TUnBh::Unlock(TStream32* in, const TLzhEntry& e)
{
    const std::int64_t cipherAt = e.DataOffset - TBhHeader::kCipherHeader;
    if (in->Seek(cipherAt, soBeginning) != cipherAt)
        return false;
    // After a refused password the user is not asked again, but passwords
    // already known are still tried.
    if (RequestPassword(in, !PasswordFailed))
        return true;
    PasswordFailed = true;
    return false;
}

bool TUnBh::VerifyPassword(std::uint8_t* header)
{
    if (!Current)
        return false;
    return decrypt_pw(header, Current->Flags, Current->Crc, Current->DosDateTime, Password);
}
