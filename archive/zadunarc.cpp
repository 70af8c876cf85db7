/*
 * Extracts ARC and PAK archives in two passes. BuildHeadArray walks the header chain from the
 * start offset and collects the selected entries in m_entries, with their folder-prefixed names
 * and the size and date totals. ProcessHeaders then sets the per-entry state and calls
 * OpenAndExtractFile for each entry in archive order. OpenAndExtractFile opens the output and
 * hands over to DecodeEntry; when a password is set, DecodeEntry first tries DecodesPlain and only
 * if that fails fills m_key, so that ReadPacked XORs the packed bytes. DecodeData feeds packed
 * bytes, capped at the declared packed size, into a TArcDecoder whose sink receives the output.
 */
#include "zadunarc.h"

#include "archive/zadarcdec.h"
#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr int E_INCORRECTBITS = 25134;
constexpr int E_BADTREE = 25152;

bool IsPak(TArcType t) { return t == atPak || t == atPakExe; }

}  // namespace

bool TUnArc::SupportsType(TArcType type) const
{
    return type == atArc || type == atArcExe || IsPak(type);
}

void TUnArc::_Extract(TStream32*& inStream, TStream32* outStream)
{
    // Clearing first keeps entries from an earlier call from being extracted again; the clear at
    // the end frees them.
    m_entries.clear();
    // Any exception ends the whole run quietly; entries that already finished keep their files and
    // counts.
    try {
        if (BuildHeadArray(inStream) > 0)
            ProcessHeaders(inStream, outStream);
    } catch (...) {
        // The counts and events carry the outcome.
    }
    m_entries.clear();
}

int TUnArc::BuildHeadArray(TStream32* in)
{
    Timer.Suspend();
    const bool pak = IsPak(ArcType);
    std::string prefix;
    // A negative start offset is clamped to zero.
    std::int64_t pos = std::max<std::int64_t>(ArchiveStartOffset, 0);
    while (!GetCancel() && pos < ArchiveSize) {
        std::uint8_t raw[TArcHeader::kSize] = {};
        std::int32_t got = 0;
        // If the seek fails, got stays 0 and Parse is given no bytes.
        if (in->Seek(pos, soBeginning) == pos)
            got = ReadProc(in, nullptr, raw, false, 0, TArcHeader::kSize, dtHeader);
        const TArcHeader h = TArcHeader::Parse(raw, got);
        // Any stop ends the walk. ArcWalkEndRemark returns an empty string for an end that needs
        // no report, and anything else is reported as a damaged header.
        if (!ArcWalkGoesOn(h, pak) || h.Method > 30) {
            const std::string damage = ArcWalkEndRemark(raw, got, pos, ArchiveSize);
            if (!damage.empty())
                RaiseErrorStr(ArchiveFile(), damage, VolumeName, E_BADHEADR);
            break;
        }
        // A header that the end of the file cuts short is reported and ends the walk instead of
        // being read as an empty entry.
        if (got < h.HeaderSize()) {
            RaiseErrorStr(ArchiveFile(), "the header at " + std::to_string(pos) + " is cut off", VolumeName, E_BADHEADR);
            break;
        }
        const std::string name = DecodeStoredName(h.Name, ncOem);
        if (!pak && h.IsDirectory()) {
            // A directory header names a folder for the entries after it;
            // its own sizes do not count, the next header follows it.
            prefix += name + "/";
            // A directory header moves on by kSize alone, because its packed size is not skipped.
            pos += TArcHeader::kSize;
            continue;
        }
        TEntry e{pos, h, prefix + name};
        if (!(pak && h.Method == 30) && CheckWildCard2(this, e.StoredName, FileSpec, RecurseDirs, &ExcludeSpec)) {
            TotalPackedSize += h.PackedSize;
            TotalUnpackedSize += h.UnpackedSize;
            // Dates compare in the DOS order: the date in the high word.
            if (static_cast<std::uint32_t>(h.DosDateTime()) > static_cast<std::uint32_t>(MaxFileDate))
                MaxFileDate = h.DosDateTime();
            m_entries.push_back(std::move(e));
        }
        // The next header follows this header and its packed data. For example, a header at 1000
        // with HeaderSize 29 and PackedSize 500 puts the next one at 1529.
        pos += h.HeaderSize() + static_cast<std::int64_t>(h.PackedSize);
    }
    // A position beyond ArchiveSize means the last entry's data run past the end of the file; this
    // is reported without raw bytes.
    if (!GetCancel() && pos > ArchiveSize)
        RaiseErrorStr(ArchiveFile(), ArcWalkEndRemark(nullptr, 0, pos, ArchiveSize), VolumeName, E_BADHEADR);
    Timer.Resume();
    // A result of zero makes _Extract skip ProcessHeaders.
    return static_cast<int>(m_entries.size());
}

void TUnArc::ProcessHeaders(TStream32* in, TStream32* out)
{
    // DecodeEntry counts this down as bytes are written, starting from the total of the selected
    // entries.
    RemainingUnpackedSize = TotalUnpackedSize;
    for (const TEntry& e : m_entries) {
        if (GetCancel())
            break;
        EntryDosDate = e.Header.DosDateTime();
        FileDate = ConvertDate(EntryDosDate);
        StoredName = e.StoredName;
        SetFilename(StoredName);
        // The record is reset for each entry so that no field carries over from the previous one.
        InflateRec = TInflateRec{};
        InflateRec.CompressMethod = e.Header.Method;
        InflateRec.PackedSize = e.Header.PackedSize;
        InflateRec.UnpackedSize = e.Header.UnpackedSize;
        InflateRec.ProgressTotal = TotalUnpackedSize;
        // The result is ignored because failures are reported inside.
        OpenAndExtractFile(in, out, e);
    }
}

std::int32_t TUnArc::ReadPacked(TStream32* in, std::uint8_t* buf, std::int32_t count)
{
    const std::int32_t got = ReadProc(in, nullptr, buf, false, 0, count, dtData);
    // The key position carries across calls within one entry. DecodeData resets it to 0, so with
    // key "AB" an entry's first three data bytes are XORed with A, B, A.
    if (!m_key.empty())
        for (std::int32_t i = 0; i < got; ++i) {
            buf[i] ^= static_cast<std::uint8_t>(m_key[m_keyAt]);
            m_keyAt = (m_keyAt + 1) % m_key.size();
        }
    return got;
}

std::string TUnArc::FailureRemark() const
{
    // The wording depends only on whether a password was given.
    return Password.empty() ? "its data do not decode: it is damaged, or garbled with a password"
                            : "its data do not decode with the password given: the password is wrong, or it is damaged";
}

TArcDecodeResult TUnArc::DecodeData(TStream32* in, const TEntry& e, const TArcDecoder::Sink& sink)
{
    // The packed data begin right after the entry's header.
    const std::int64_t dataAt = e.Offset + e.Header.HeaderSize();
    m_keyAt = 0;
    // Data that cannot be reached decode to nothing; the declared size
    // then tells the entry short.
    if (in->Seek(dataAt, soBeginning) != dataAt)
        return TArcDecodeResult::Done;
    std::int64_t left = e.Header.PackedSize;
    TArcDecoder decoder(
        [&](std::uint8_t* buf, std::int32_t count) -> std::int32_t {
            // Reads never go past the remaining packed size. Once left reaches 0 the source
            // returns 0, and the decoder sees the end of its input.
            const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(count, left));
            if (want <= 0)
                return 0;
            const std::int32_t got = ReadPacked(in, buf, want);
            left -= std::max(got, 0);
            return got;
        },
        sink);
    return decoder.Decode(e.Header.Method);
}

bool TUnArc::DecodesPlain(TStream32* in, const TEntry& e)
{
    // The key is cleared so that the trial decode reads the raw bytes.
    m_key.clear();
    std::int64_t size = 0;
    std::uint16_t crc = 0;
    const TArcDecodeResult r = DecodeData(in, e, [&](const std::uint8_t* buf, std::int32_t count) {
        size += count;
        // Returning false stops the decoder as soon as the output passes the declared size, so
        // overlong data fail early.
        if (size > e.Header.UnpackedSize)
            return false;
        crc = Crc16_buf(buf, static_cast<std::size_t>(count), crc);
        ProcessMessages();
        return !GetCancel();
    });
    // The entry counts as plain only if it decoded to the end, matches the declared size exactly
    // and matches the header CRC-16.
    return r == TArcDecodeResult::Done && size == e.Header.UnpackedSize && crc == e.Header.Crc;
}

bool TUnArc::DecodeEntry(TStream32* in, TStream32*& outStream, const TEntry& e)
{
    // Nothing marks a garbled entry, so with a password an entry is first
    // decoded plain into its CRC alone: data that pass are plain, and only
    // the others are read through the password. The file is written once.
    m_key.clear();
    // The key is the upper-cased password, for example "ab" becomes "AB", and it is set only when
    // the plain trial fails.
    if (!Password.empty() && !DecodesPlain(in, e))
        for (char c : Password)
            m_key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::int64_t total = e.Header.UnpackedSize;
    int failure = 0;
    switch (DecodeData(in, e, [&](const std::uint8_t* buf, std::int32_t count) {
        ExtractWriteProc(outStream, const_cast<std::uint8_t*>(buf), false, 16, count, dtData);
        // The subtraction is clamped so that RemainingUnpackedSize never drops below zero.
        RemainingUnpackedSize -= std::min<std::int64_t>(count, std::max<std::int64_t>(RemainingUnpackedSize, 0));
        // Progress within the entry is capped at its declared size.
        doBranchProgress(std::min(EntryWritten, total), total, TotalUnpackedSize);
        ProcessMessages();
        return !EntryWriteFailed && !GetCancel();
    })) {
    case TArcDecodeResult::BadTree: failure = E_BADTREE; break;
    case TArcDecodeResult::BadData: failure = E_BADBLOCK; break;
    case TArcDecodeResult::BadBits: failure = E_INCORRECTBITS; break;
    case TArcDecodeResult::Unsupported: failure = E_UNSUPPORTEDMETHOD; break;
    default: break;
    }
    // An unsupported method is reported by its method name, whether or not a password is set.
    if (failure == E_UNSUPPORTEDMETHOD) {
        RaiseErrorStr(StoredName, MethodWords("", e.Header.Method), VolumeName, failure);
        return false;
    }
    if (failure) {
        // Data that decode neither plain nor through the password.
        RaiseErrorStr(StoredName, FailureRemark(), VolumeName, Password.empty() ? failure : E_INVALIDPASSWORD);
        return false;
    }
    return EntrySizeAgrees(true);
}

bool TUnArc::OpenAndExtractFile(TStream32* in, TStream32* out, const TEntry& e)
{
    // For a refused name no data are read. Progress is adjusted, and the entry ends with a forced
    // CRC failure.
    if (FilenameRefused) {
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        return doOnEnd(16, e.Header.Crc);
    }
    // When doOnBegin declines, only progress is adjusted and doOnEnd is not called.
    if (!doOnBegin(false)) {
        AdjustProgress(InflateRec);
        return false;
    }
    TStream32* outStream = out;
    // Crc16Val starts at 0 for each entry, and its low 16 bits are compared with the header CRC
    // below.
    Crc16Val = 0;
    try {
        if (!TArcDecoder::Handles(e.Header.Method)) {
            // Nothing is created for a method without a decoder.
            RaiseErrorStr(StoredName, MethodWords("", e.Header.Method), VolumeName, E_UNSUPPORTEDMETHOD);
            FailEntry(InflateRec);
        } else if (!Open_OutFile(outStream, Filename, StoredName)) {
            ReportOpenFailure(StoredName);
            FailEntry(InflateRec);
        } else {
            BeginEntryOutput(e.Header.UnpackedSize);
            const bool decoded = DecodeEntry(in, outStream, e);
            // These failures were reported earlier (or cancelled), so the partial output is only
            // failed and discarded.
            if (!decoded || EntryWriteFailed || DiskFull || GetCancel()) {
                FailEntry(InflateRec);
                DiscardOutput(outStream, Filename);
            } else if (static_cast<std::uint16_t>(Crc16Val) != e.Header.Crc) {
                // Data that fail their CRC leave no file.
                if (!GetCancel())
                    RaiseErrorStr(StoredName, FailureRemark(), VolumeName, Password.empty() ? E_CRCERROR : E_INVALIDPASSWORD);
                FailEntry(InflateRec);
                DiscardOutput(outStream, Filename);
            } else {
                CloseAndSetDate(outStream, Filename, e.Header.DosDateTime(), 0x20);
            }
        }
    } catch (...) {
        ForceCrcFail = true;
        EndEntryOutput(outStream, out, true);
    }
    EndEntryOutput(outStream, out, false);
    // Every path that got past doOnBegin ends here.
    return doOnEnd(16, e.Header.Crc);
}
