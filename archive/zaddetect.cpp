// Archive type detection: from the content, never from the extension alone.
// Every read goes through ReadAt, which never reads outside the stream and
// reports how many bytes it got; every buffer is indexed only below that count.

#include "archive/zadbase.h"
#include "archive/zadpieces.h"
#include "archive/zadgbls.h"
#include "archive/zadheaders.h"
#include "archive/zadlzhrecords.h"
#include "archive/zadpe.h"
#include "archive/zadrecords.h"
#include "archive/zadtar.h"
#include "archive/zadtextmark.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kBlockSize = 32768;
// Self-extractor stubs are far smaller: the search for an LHA archive behind
// one ends here, so a large file that holds none costs no more reading.
constexpr std::int64_t kLhaSearchLimit = 16 << 20;
// Where the search of an executable for an archive begins: past the stubs
// whose own code holds archive signatures.
constexpr std::int64_t kStubSearchStart = 17000;

std::int32_t ReadAt(TStream32* s, std::int64_t pos, void* buf, std::int32_t count)
{
    if (pos < 0 || count <= 0)
        return 0;
    if (s->Seek(pos, soBeginning) != pos)
        return 0;
    const std::int32_t n = s->Read(buf, count);
    return n < 0 ? 0 : n;
}

bool ReadExact(TStream32* s, std::int64_t pos, void* buf, std::int32_t count)
{
    return ReadAt(s, pos, buf, count) == count;
}

// Whether the 36 bytes at h can begin a cabinet: format version 1, a folder
// and a file at least, and its file entries inside its length (the reserved
// fields are not looked at, as the cabinet readers do not). Stray "MSCF"
// bytes, or a damaged copy of a header in front of the real one, fail this.
bool CabinetHeaderSound(const std::uint8_t* h)
{
    const std::uint32_t length = LoadLe32(h + 8);
    const std::uint32_t firstFile = LoadLe32(h + 16);
    return std::memcmp(h, "MSCF", 4) == 0 && h[25] == 1 && firstFile >= 36 && firstFile < length &&
           LoadLe16(h + 26) > 0 && LoadLe16(h + 28) > 0;
}

// The first sound cabinet header after pos within the file's first block;
// -1 when there is none.
std::int64_t NextSoundCabinet(const std::vector<std::uint8_t>& block, std::int32_t got, std::int64_t pos)
{
    for (std::int64_t at = pos + 1; at + 36 <= got; ++at)
        if (block[static_cast<size_t>(at)] == 'M' && CabinetHeaderSound(&block[static_cast<size_t>(at)]))
            return at;
    return -1;
}

bool Is(const std::uint8_t* p, std::initializer_list<int> bytes)
{
    int i = 0;
    for (int b : bytes) {
        if (b >= 0 && p[i] != b)
            return false;
        ++i;
    }
    return true;
}

// The ZIP64 end record that the locator right before the end record at
// endPos points at, with its position; -1 when there is none that is sound.
// A locator counts only when the record it points at is there, begins with
// its signature, ends where the locator begins by its own size field, and
// its directory fits in front of it: bytes that merely look like a locator,
// such as an entry name holding the signatures, are no locator. Where
// offsets do not count a stub in front of the archive, the record right
// before the locator is taken.
std::int64_t FindZip64Ending(TStream32* s, std::int64_t endPos, TWZipLocator& locator, TWZip_END64& end64)
{
    const std::int64_t locAt = endPos - TWZipLocator::kSize;
    std::uint8_t rec[TWZip_END64::kSize];
    if (locAt < TWZip_END64::kSize || !ReadExact(s, locAt, rec, TWZipLocator::kSize) ||
        LoadLe32(rec) != ZIP64_LOCATOR_SIGNATURE)
        return -1;
    const TWZipLocator loc = TWZipLocator::Parse(rec);
    const std::int64_t stated = loc.EndOffset <= static_cast<std::uint64_t>(locAt) ? static_cast<std::int64_t>(loc.EndOffset) : -1;
    for (const std::int64_t at : {stated, locAt - TWZip_END64::kSize}) {
        if (at < 0 || at > locAt - TWZip_END64::kSize || !ReadExact(s, at, rec, TWZip_END64::kSize))
            continue;
        const TWZip_END64 e = TWZip_END64::Parse(rec);
        const bool endsAtLocator = e.RecordSize <= static_cast<std::uint64_t>(locAt) &&
                                   at + 12 + static_cast<std::int64_t>(e.RecordSize) == locAt;
        if (e.Signature != ZIP64_END_SIGNATURE || !endsAtLocator || e.CentralSize > static_cast<std::uint64_t>(at) ||
            e.CentralDisk > e.ThisDisk)
            continue;
        locator = loc;
        end64 = e;
        return at;
    }
    return -1;
}

// The first entry's local header offset of the central header ch (of
// TCentral::kSize bytes at pos), a ZIP64 offset from its extra field.
std::int64_t FirstLocalOffset(TStream32* s, std::int64_t pos, const std::uint8_t* ch)
{
    const TCentral c = TCentral::Parse(ch);
    std::uint32_t localOffset = c.RelativeOffset;
    if (c.ExtraLength == 0)
        return localOffset;
    std::vector<std::uint8_t> extra(c.ExtraLength);
    if (!ReadExact(s, pos + TCentral::kSize + c.NameLength, extra.data(), c.ExtraLength))
        return localOffset;
    TCentral64Hdr h;
    TAesHeader aes;
    std::vector<std::uint8_t> strong;
    std::uint32_t packed = c.PackedSize, unpacked = c.UnpackedSize;
    ParseExtraField(extra.data(), extra.size(), htCentral, {&packed, &unpacked, &localOffset}, h, aes, strong);
    return WideValue(localOffset, h.HighOffset);
}

// Whether the plain end record at pos is borne out by the file as it
// stands, with no stub in front of the archive: its comment ends the file,
// its central directory (by its ZIP64 record, where one is there) starts
// where it says with a central header and ends where the record begins,
// and the first entry's local header stands where that says. A ZIP held in
// another's comment brings such a record of its own after the outer one,
// whose offsets count from the inner archive's start and so are not.
bool EndingBorneOut(TStream32* s, std::int64_t pos, std::int64_t size)
{
    std::uint8_t rec[TEnd::kSize];
    if (!ReadExact(s, pos, rec, TEnd::kSize) || LoadLe32(rec) != END_OF_CENTRAL_SIGNATURE)
        return false;
    const TEnd e = TEnd::Parse(rec);
    if (pos + TEnd::kSize + e.CommentLength != size || e.ThisDisk != 0 || e.CentralDisk != 0)
        return false;
    std::uint64_t offset = e.CentralOffset, length = e.CentralSize;
    std::int64_t ends = pos;
    TWZipLocator locator;
    TWZip_END64 end64;
    if (const std::int64_t at = FindZip64Ending(s, pos, locator, end64); at >= 0) {
        offset = end64.CentralOffset;
        length = end64.CentralSize;
        ends = at;
    }
    if (offset > static_cast<std::uint64_t>(ends) || length != static_cast<std::uint64_t>(ends) - offset)
        return false;
    if (length == 0)
        return e.TotalEntries == 0;
    std::uint8_t ch[TCentral::kSize], probe[4];
    const auto at = static_cast<std::int64_t>(offset);
    if (!ReadExact(s, at, ch, TCentral::kSize) || LoadLe32(ch) != CENTRAL_FILE_HEADER_SIGNATURE)
        return false;
    const std::int64_t local = FirstLocalOffset(s, at, ch);
    return local >= 0 && ReadExact(s, local, probe, 4) && LoadLe32(probe) == LOCAL_FILE_HEADER_SIGNATURE;
}

bool IsAceMarker(const std::uint8_t* p) { return SameText(std::string(reinterpret_cast<const char*>(p), 7), "**ACE**"); }

// The signature table: whole 32-bit values first, then the third and fourth
// bytes, then the first two.
struct SignatureRow {
    std::uint8_t b[4];
    int match;  // 4: all four bytes, 2: bytes 2 and 3, 1: bytes 0 and 1
    TArcType plain;
    TArcType inExe;
    std::int64_t plainStart;  // ArchiveStartOffset set by a hit; -1: none
    std::int64_t exeStart;
};

const SignatureRow kSignatures[] = {
    {{0x4D, 0x53, 0x43, 0x46}, 4, atCab, atCabExe, -1, -1},
    {{0x42, 0x48, 0x05, 0x07}, 4, atBh, atBhExe, -1, -1},
    {{0x13, 0x5D, 0x65, 0x8C}, 4, atMsGZ, atUnsupported, -1, -1},
    {{0x52, 0x61, 0x72, 0x21}, 4, atRar, atRarExe, -1, -1},
    {{0xB7, 0xDF, 0x54, 0x57}, 4, atArc, atArcExe, -1, 7716},
    {{0x50, 0x4B, 0x47, 0x35}, 4, atUnknown, atUnknown, -1, -1},
    {{0, 0, 0x2D, 0x6C}, 2, atLha, atLhaExe, -1, -1},
    {{0x1A, 0x01}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x02}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x03}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x04}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x05}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x06}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x07}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x1E}, 1, atArc, atUnsupported, -1, -1},
    {{0x1A, 0x08}, 1, atArc, atArcExe, -1, -1},
    {{0x1A, 0x09}, 1, atArc, atArcExe, -1, -1},
    {{0x1A, 0x0A}, 1, atPak, atPakExe, -1, -1},
    {{0x1A, 0x0B}, 1, atPak, atPakExe, -1, -1},
    {{0x1F, 0x1E}, 1, atGZip, atUnsupported, -1, -1},
    {{0x25, 0x21}, 1, atGZip, atUnsupported, -1, -1},
    {{0x1F, 0x8B}, 1, atGZip, atUnsupported, -1, -1},
    {{0x1F, 0x9D}, 1, atGZip, atUnsupported, -1, -1},
    {{0x1F, 0x9E}, 1, atGZip, atUnsupported, -1, -1},
    {{0x1F, 0xA0}, 1, atGZip, atUnsupported, -1, -1},
    {{0x48, 0x41}, 1, atHA, atUnsupported, -1, -1},
    {{0x5A, 0x4F}, 1, atZoo, atUnsupported, -1, -1},
    {{0xB7, 0x92}, 1, atArcExe, atArcExe, 7716, 7716},
    {{0xB7, 0xDF}, 1, atArcExe, atArcExe, 7716, 7716},
    {{0x60, 0xEA}, 1, atArj, atArjExe, -1, -1},
};

// A view of a stream that reads at most a given number of bytes in all,
// then nothing: what a search may spend on testing candidates.
class TBudgetedReader : public TStream32 {
public:
    TBudgetedReader(TStream32& source, std::int64_t& left) : m_source(source), m_left(left) {}
    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        if (count > m_left)
            return 0;
        const std::int64_t n = m_source.Read(buffer, count);
        m_left -= std::max<std::int64_t>(n, 0);
        return n;
    }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override { return m_source.Seek(offset, origin); }
    std::int64_t Size() override { return m_source.Size(); }

private:
    TStream32& m_source;
    std::int64_t& m_left;
};

// The date of the file behind the stream, or the fallback date.
std::int32_t ArchiveDateOf(TStream32* stream)
{
    if (auto* hs = dynamic_cast<THandleStream32*>(stream); hs && hs->Valid()) {
        const std::int32_t d = zadGetFileDate(hs->Handle(), dtLastWrite);
        if (d != 0)
            return d;
    }
    return kFallbackDosDate;
}

}  // namespace

// ---- formats this program does not read ---------------------------------------------------

namespace {

// A format told by the bytes at a fixed place of the file.
struct ForeignMagic {
    std::int64_t at;
    const char* bytes;
    size_t size;
    const char* words;
};

constexpr const char* k7z = "a 7z archive; this program does not read 7z archives";
constexpr const char* kCpio = "a cpio archive; this program does not read cpio archives";

const ForeignMagic kForeignMagic[] = {
    {0, "7z\xBC\xAF\x27\x1C", 6, k7z},
    {0, "\xFD" "7zXZ\x00", 6, "an xz compressed file; this program does not read xz files"},
    {0, "\x28\xB5\x2F\xFD", 4, "a zstd compressed file; this program does not read zstd files"},
    {0, "LZIP", 4, "an lzip compressed file; this program does not read lzip files"},
    // cpio's portable, new and new-with-checksum headers.
    {0, "070707", 6, kCpio},
    {0, "070701", 6, kCpio},
    {0, "070702", 6, kCpio},
    // The first volume descriptor of a disc image, at 32 KB.
    {32769, "CD001", 5, "an ISO 9660 disc image; this program does not read disc images"},
};

// bzip2: "BZh" and the block size, a digit from 1 to 9.
bool IsBzip2(const std::uint8_t* p, std::int32_t n) { return n >= 4 && std::memcmp(p, "BZh", 3) == 0 && p[3] >= '1' && p[3] <= '9'; }

// The lzma file of xz's tools ("alone" format) has few fixed bytes, so each
// field must hold what its writers put there: a properties byte below 225
// (lc, lp and pb); a dictionary size of 2^n or 2^n + 2^(n-1) bytes from 4 KiB
// to 1.5 GiB, to which the writers round it; an uncompressed size either
// unknown (all bits set, as xz writes it) or below 256 GiB, where xz's own
// detection stops; and a first byte of the range coder of zero, which every
// encoder writes and decoders require. Text in UTF-32 or a database page can
// match the first two but not the size.
bool IsLzmaAlone(const std::uint8_t* p, std::int32_t n)
{
    constexpr std::int32_t kHeader = 13;
    if (n < kHeader + 1 || p[0] >= 225 || p[kHeader] != 0)
        return false;
    const std::uint64_t size = LoadLe32(p + 5) | static_cast<std::uint64_t>(LoadLe32(p + 9)) << 32;
    if (size != ~std::uint64_t{0} && size >= std::uint64_t{1} << 38)
        return false;
    const std::uint32_t dict = LoadLe32(p + 1);
    for (int bit = 12; bit <= 30; ++bit) {
        const std::uint32_t power = 1u << bit;
        if (dict == power || dict == power + (power >> 1))
            return true;
    }
    return false;
}

// Where a ZIP local header stands that a writer could have written, in
// the first kCutZipSearch bytes of a file whose end holds no end record:
// a ZIP cut short (alone or behind a self-extractor's program), which no
// reading of its directory can open. -1 when there is none.
constexpr std::int64_t kCutZipSearch = 1 << 20;

bool PlausibleLocalHeader(const std::uint8_t* p, std::int32_t left)
{
    constexpr std::int32_t kFixed = 30;
    if (left < kFixed + 1 || LoadLe32(p) != LOCAL_FILE_HEADER_SIGNATURE)
        return false;
    // Version needed: a version of the format (at most 6.3), the host byte 0.
    if (p[4] > 63 || p[5] != 0)
        return false;
    const unsigned method = p[8] | (p[9] << 8);
    static constexpr unsigned kMethods[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 14, 18, 19, 93, 95, 96, 97, 98, 99};
    if (std::find(std::begin(kMethods), std::end(kMethods), method) == std::end(kMethods))
        return false;
    const std::int32_t nameLength = p[26] | (p[27] << 8);
    if (nameLength == 0 || nameLength > 4096 || kFixed + nameLength > left)
        return false;
    return std::memchr(p + kFixed, 0, static_cast<size_t>(nameLength)) == nullptr;
}

std::int64_t CutZipAt(TStream32& stream)
{
    const std::int64_t size = stream.Size();
    // A whole end record in the file's last 64 KB: the ZIP is not cut, it
    // is damaged otherwise, and that is the lister's to say.
    const std::int64_t tail = std::min<std::int64_t>(size, 65535 + TEnd::kSize);
    std::vector<std::uint8_t> end(static_cast<size_t>(tail));
    const std::int32_t got = ReadAt(&stream, size - tail, end.data(), static_cast<std::int32_t>(tail));
    for (std::int32_t i = 0; i + TEnd::kSize <= got; ++i)
        if (LoadLe32(&end[static_cast<size_t>(i)]) == END_OF_CENTRAL_SIGNATURE)
            return -1;
    std::vector<std::uint8_t> head(static_cast<size_t>(std::min(size, kCutZipSearch)));
    const std::int32_t n = ReadAt(&stream, 0, head.data(), static_cast<std::int32_t>(head.size()));
    for (std::int32_t i = 0; i + 4 <= n; ++i)
        if (head[static_cast<size_t>(i)] == 'P' && PlausibleLocalHeader(&head[static_cast<size_t>(i)], n - i))
            return i;
    return -1;
}

// A file named as a piece of a ZIP set split by Info-ZIP's zip -s or
// 7-Zip (name.z01, name.z02, ...): the set is read through its last piece,
// name.zip, which holds the directory. That name, whether it is there or
// not; "" for a file not named as such a piece.
std::string SplitZipLastPieceName(const std::string& path)
{
    const std::string ext = LowerCase(ExtractFileExt(path));
    if (ext.size() < 4 || ext.compare(0, 2, ".z") != 0 || ext.find_first_not_of("0123456789", 2) != std::string::npos)
        return {};
    return ChangeFileExt(path, ".zip");
}

std::string SplitZipPieceWords(const std::string& path)
{
    const std::string last = SplitZipLastPieceName(path);
    if (last.empty())
        return {};
    const std::string name = ExtractFileName(last);
    return FileExists(last) ? "a piece of a split ZIP set; open the set by its last piece, " + name +
                                  ", which holds its directory"
                            : "a piece of a split ZIP set; its last piece, " + name +
                                  ", which holds its directory and through which the set is opened, is not here";
}

}  // namespace

std::string SplitZipSetOf(const std::string& path)
{
    const std::string last = SplitZipLastPieceName(path);
    return !last.empty() && FileExists(last) ? last : path;
}

bool IsArchiveSetVolume(const std::string& path)
{
    if (SplitZipSetOf(path) != path)
        return true;
    // Any piece of a file splitter's cut whose first piece begins an
    // archive: the set is listed from its first piece, joined, or what
    // keeps it from being read is said there.
    if (const TSplitPieces pieces = SplitterPiecesOf(path); !pieces.Pieces.empty()) {
        const std::string first = pieces.Pieces.front();
        std::unique_ptr<TStream32> stream = OpenArchiveStream(first, fmOpenRead | fmShareDenyNone);
        TRegisterVirOV probe;
        return stream && (TZipCommon::IsArcValid(probe.GetArcType(stream.get())) ||
                          (pieces.Complete() && !ForeignFormatOf(first).empty()));
    }
    // RAR names its later volumes by their extension (.r00, .r01, ... .s00)
    // or by a number alone (.000, .001): such a name that holds a RAR
    // archive is a volume of a set.
    const std::string ext = ExtractFileExt(path);
    if (ext.size() != 4 || !std::isdigit(static_cast<unsigned char>(ext[2])) ||
        !std::isdigit(static_cast<unsigned char>(ext[3])))
        return false;
    TFileStream32 stream(path, fmOpenRead | fmShareDenyNone);
    if (!stream.Valid())
        return false;
    static const std::uint8_t kRar[] = {'R', 'a', 'r', '!', 0x1A, 0x07};
    std::uint8_t head[sizeof kRar] = {};
    return ReadAt(&stream, 0, head, sizeof head) == static_cast<std::int32_t>(sizeof head) &&
           std::memcmp(head, kRar, sizeof kRar) == 0;
}

std::string ForeignFormatOf(const std::string& path)
{
    // The first piece of a whole cut is judged as the file joined.
    std::unique_ptr<TStream32> opened = path.empty() ? nullptr : OpenArchiveStream(path, fmOpenRead | fmShareDenyNone);
    if (!opened)
        return {};
    TStream32& stream = *opened;
    // A piece of a file splitter's cut is no archive alone: a piece that
    // is missing is named, and a later piece names the first.
    if (const TSplitPieces pieces = SplitterPiecesOf(path); !pieces.Pieces.empty()) {
        if (std::string problem = SplitterPiecesProblem(pieces); !problem.empty())
            return problem;
        if (pieces.First() != path) {
            const auto at = std::find(pieces.Pieces.begin(), pieces.Pieces.end(), path);
            return "piece " + std::to_string(at - pieces.Pieces.begin() + 1) + " of " +
                   std::to_string(pieces.Pieces.size()) + " cut by a file splitter; open the first, " +
                   ExtractFileName(pieces.First());
        }
    }
    // A file that states no size is not read: an empty file has no
    // signature, and the kernel's files in /proc are made as they are read,
    // some only once (/proc/kmsg hands each line to one reader, and its read
    // waits until the kernel logs something). Its name may still tell.
    const bool sized = stream.Size() > 0;
    std::uint8_t head[16] = {};
    const std::int32_t n = sized ? ReadAt(opened.get(), 0, head, sizeof head) : 0;
    for (const ForeignMagic& m : kForeignMagic) {
        std::uint8_t b[8] = {};
        const std::uint8_t* p = head;
        std::int32_t got = n;
        if (m.at != 0 && sized) {
            got = ReadAt(opened.get(), m.at, b, static_cast<std::int32_t>(m.size));
            p = b;
        }
        if (got >= static_cast<std::int32_t>(m.size) && std::memcmp(p, m.bytes, m.size) == 0)
            return m.words;
    }
    if (IsBzip2(head, n))
        return "a bzip2 compressed file; this program does not read bzip2 files";
    if (IsLzmaAlone(head, n))
        return "an lzma compressed file; this program does not read lzma files";
    // RAR's first format, which RAR 1.5 replaced: "RE~^" and its main header.
    if (n >= 4 && std::memcmp(head, "RE~^", 4) == 0)
        return "a RAR archive of version 1.4; this program does not read RAR 1.4 archives";
    if (std::string piece = SplitZipPieceWords(path); !piece.empty())
        return piece;
    if (!sized)
        return {};
    if (const std::int64_t at = CutZipAt(stream); at == 0)
        return "a ZIP archive cut short: its end record, which holds its directory, is missing";
    else if (at > 0)
        return "a ZIP archive behind a program of " + std::to_string(at) +
               " bytes (a self-extractor), cut short: its end record, which holds its directory, is missing";
    return {};
}

std::string UnopenedFileWords(const std::string& path)
{
    if (std::string foreign = ForeignFormatOf(path); !foreign.empty())
        return foreign;
    // Nothing to read is said as such, not as a format the program lacks.
    return FileSizeOf(path) == 0 ? "a file of 0 bytes, which holds no archive" : "";
}

// ---- setting the archive ------------------------------------------------------------------

void TRegisterVirOV::SetArchiveFile(const std::string& name)
{
    if (name.empty() || !FileExists(name)) {
        ArcType = atNA;
        m_archiveFile.clear();
        return;
    }
    // The path is the user's as given: on Linux a '\' is a byte of a
    // name like any other, never a separator.
    m_archiveFile = name;
    // The first piece of a file splitter's cut is read with the pieces
    // after it as one file; a piece missing, or a later piece opened,
    // leaves nothing to read alone (ForeignFormatOf says why).
    const TSplitPieces pieces = SplitterPiecesOf(name);
    if (!pieces.Pieces.empty() && !(pieces.Complete() && pieces.First() == name)) {
        ArcType = atNA;
        return;
    }
    std::unique_ptr<TStream32> stream = OpenArchiveStream(m_archiveFile, fmOpenRead | fmShareDenyNone);
    if (!stream) {
        ArcType = atNA;
        return;
    }
    ArcType = GetArcType(stream.get());
    if (IsArcValid(ArcType))
        InitializeVolumeSet();
}

void TRegisterVirOV::SetArcType(TArcType)
{
    if (m_archiveFile.empty())
        return;
    std::unique_ptr<TStream32> stream = OpenArchiveStream(m_archiveFile, fmOpenRead | fmShareDenyWrite);
    if (!stream) {
        ArcType = atFileOpenErr;
        return;
    }
    ArcType = GetArcType(stream.get());
}

bool TRegisterVirOV::OpenArchive(HANDLE& handle, const std::string& name)
{
    handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
    if (handle == INVALID_HANDLE_VALUE) {
        ArchiveSize = 0;
        return false;
    }
    std::int64_t size = 0;
    GetFileSizeEx(handle, &size);
    ArchiveSize = size;
    return true;
}

// ---- the detection steps --------------------------------------------------------------------

TArcType TRegisterVirOV::GetArcType(TStream32* stream)
{
    SfxAdjust = 0;
    ArchiveStartOffset = -1;
    HeadFlag.Clear();
    ArchiveSize = stream->Size();
    m_lhaCandidatesLeft = kLhaCandidates;
    m_lhaBytesLeft = kLhaBytes;
    TArcType type = atNA;
    if (ArchiveSize <= 19) {
        // Too short for any other archive, but compress writes a small file
        // in a few bytes ("42\n" in 6): its header, 1F 9D and a flags byte
        // of a code width from 9 to 16 bits with bits 5 and 6 clear.
        std::uint8_t head[3];
        if (ArchiveSize >= 3 && ReadAt(stream, 0, head, 3) == 3 && head[0] == 0x1F && head[1] == 0x9D &&
            (head[2] & 0x60) == 0 && (head[2] & 0x1F) >= 9 && (head[2] & 0x1F) <= 16) {
            ArchiveStartOffset = 0;
            ArchiveDate = ArchiveDateOf(stream);
            return atGZip;
        }
        // A RAR marker whose main header is cut: the walk says it is cut,
        // where calling it no archive would hide that it is one.
        if (RarMainHeaderCut(*stream, 0)) {
            ArchiveStartOffset = 0;
            ArchiveDate = ArchiveDateOf(stream);
            return atRar;
        }
        return atNA;
    }

    std::vector<std::uint8_t> buf(kBlockSize, 0);
    const std::int32_t got = ReadAt(stream, 0, buf.data(), kBlockSize);
    if (got < 4)
        return atNA;

    // The signature table applied at pos of buf, with the ZIP rows that need
    // the central-directory search.
    auto signatureType = [&](const std::uint8_t* p, bool inExe, bool& zipSearch) -> TArcType {
        zipSearch = false;
        for (const SignatureRow& row : kSignatures) {
            bool hit = false;
            if (row.match == 4)
                hit = std::memcmp(p, row.b, 4) == 0;
            else if (row.match == 2)
                hit = p[2] == row.b[2] && p[3] == row.b[3];
            else
                hit = p[0] == row.b[0] && p[1] == row.b[1];
            if (hit) {
                const std::int64_t start = inExe ? row.exeStart : row.plainStart;
                if (start >= 0)
                    ArchiveStartOffset = start;
                return inExe ? row.inExe : row.plain;
            }
        }
        if (p[0] == 0x50 && p[1] >= 0x4B && p[1] <= 0x4E) {
            if (p[2] == 0x01 && p[3] == 0x02) {
                zipSearch = true;
                return GetZipSetType();
            }
            if (p[2] == 0x07 && p[3] == 0x08)
                return GetZipSetType();
            if ((p[2] == 0x47 && p[3] == 0x34) || (p[2] == 0x43 && p[3] == 0x49))
                return atNA;
            return inExe ? atZipExe : atZip;
        }
        return atNA;
    };
    auto tableWithSearch = [&](const std::uint8_t* p, bool inExe) -> TArcType {
        bool zipSearch = false;
        TArcType t = signatureType(p, inExe, zipSearch);
        if (zipSearch) {
            try {
                GetCentralDirOffset(stream);
            } catch (...) {
                t = atUnsupported;
            }
        }
        return t;
    };

    if (buf[0] == 0x4D && buf[1] == 0x5A) {
        // An executable: a self-extractor stub with an archive behind it.
        type = IsSFXZipped(stream);
        if (IsArcValid(type)) {
            if (type == atZipExe) {
                const std::int64_t saved = ArchiveStartOffset;
                const std::int64_t cd = GetCentralDirOffset(stream);
                ArchiveStartOffset = !HeadFlag.Empty() && cd >= 0 ? cd : saved;
            }
        } else {
            type = atNA;
            for (const std::string& s : ReadPeStringResources(stream, 1, 7)) {
                if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string::npos)
                    break;
                const std::int64_t at = std::stoll(s);
                if (at >= ArchiveSize)
                    break;
                ArchiveStartOffset = at;
                std::uint8_t probe[14] = {};
                const std::int32_t n = ReadAt(stream, at, probe, 14);
                if (n >= 14 && IsAceMarker(probe + 7)) {
                    type = atAceExe;
                    break;
                }
                if (n == 14) {
                    type = tableWithSearch(probe, true);
                    if (type != atNA) {
                        if (IsZipped(type)) {
                            const std::int64_t cd = GetCentralDirOffset(stream);
                            if (!HeadFlag.Empty() && cd >= 0)
                                ArchiveStartOffset = cd;
                        }
                        break;
                    }
                }
            }
            if (!IsArcValid(type)) {
                type = atNA;
                const std::int64_t imageEnd = static_cast<std::int64_t>(LoadLe16(&buf[4]) - 1) * 512 + LoadLe16(&buf[2]);
                if (imageEnd > 0 && imageEnd + 4 <= ArchiveSize) {
                    std::uint8_t probe[4];
                    if (ReadExact(stream, imageEnd, probe, 4)) {
                        ArchiveStartOffset = imageEnd + (probe[2] == 0x60 && probe[3] == 0xEA ? 2 : 0);
                        if (ReadExact(stream, ArchiveStartOffset, probe, 4) && !Is(probe, {0x50, 0x4B, 0x03, 0x04})) {
                            const TArcType t = tableWithSearch(probe, true);
                            if (IsArcValid(t))
                                type = t;
                        }
                    }
                }
            }
            if (!IsArcValid(type)) {
                End.Signature = 0;
                ArchiveStartOffset = GetCentralDirOffset(stream);
                if (ArchiveStartOffset > 0)
                    type = atZipExe;
            }
            if (!IsArcValid(type)) {
                type = atNA;
                ArchiveStartOffset = doByteSearch(stream, type, kStubSearchStart);
            }
            // The search above starts behind the stubs it knows; a smaller
            // stub (LHMelt's for Windows puts its archive 16 KB in, past the
            // image) holds its LHA archive before that. A sound header there
            // is the archive; the stub's own method names are passed over.
            if (!IsArcValid(type)) {
                const std::int64_t lha = FindLhaArchive(stream, 0, kStubSearchStart + 4);
                if (lha > 0) {
                    type = atLhaExe;
                    ArchiveStartOffset = lha;
                }
            }
        }
    } else {
        std::int32_t zeros = 0;
        std::int64_t localStart = 0;
        if (buf[0] == 0) {
            while (zeros < got && buf[zeros] == 0)
                ++zeros;
            if (got - zeros > 132 && buf[130] == 0x2D && buf[131] == 0x6C) {
                ArchiveStartOffset = 128;
                type = atLha;
                goto done;
            }
        }
        if (zeros + 4 <= got)
            type = tableWithSearch(&buf[zeros], false);
        // A cabinet signature whose header cannot be sound is no cabinet's
        // start: the cabinet is the sound one after it, as if behind a stub.
        if (type == atCab && (zeros + 36 > got || !CabinetHeaderSound(&buf[zeros]))) {
            const std::int64_t real = NextSoundCabinet(buf, got, zeros);
            if (real > 0) {
                type = atCabExe;
                ArchiveStartOffset = localStart = real;
            }
        }
        if (type == atNA) {
            if (IsTarArchive(stream) == atTar) {
                type = atTar;
            } else {
                ArchiveStartOffset = std::max(0, doByteSearch(stream, type, 0));
                localStart = ArchiveStartOffset;
            }
        }
        if (type == atFileOpenErr || type == atUnknown)
            return type;
        if (localStart == 0)
            localStart = zeros;
        if (IsZipped(type)) {
            ArchiveStartOffset = GetCentralDirOffset(stream);
            if (ArchiveStartOffset == -1)
                return atUnsupported;
            if (!HeadFlag.Has(htLocal) && ArchiveStartOffset == 0) {
                ArchiveStartOffset = localStart;
                HeadFlag.Include(htLocal);
            }
            // The last part of a split or spanned set may start with a local
            // header; its end record tells, counting the parts before it.
            if (HeadFlag.Has(htEnding) && End.ThisDisk != 0) {
                const TArcType set = GetZipSetType();
                if (set != atNA)
                    type = set;
            }
        } else if (type == atZipDS || type == atZipMV) {
            ArchiveStartOffset = GetCentralDirOffset(stream);
            if (ArchiveStartOffset == -1)
                return atUnsupported;
            if (HeadFlag.Empty())
                HeadFlag.Include(htLocal);
        } else if (!IsArcValid(type) && got >= 14 && IsAceMarker(&buf[7])) {
            type = atAce;
        }
        if (!IsArcValid(type)) {
            if (got >= 14 && IsAceMarker(&buf[7]))
                type = atAce;
            if (!IsArcValid(type))
                type = IsEncodedTextFile(stream);
            if (!IsArcValid(type))
                type = IsTarArchive(stream);
            if (!IsArcValid(type)) {
                ArchiveStartOffset = GetCentralDirOffset(stream);
                if (ArchiveStartOffset <= 0) {
                    type = atNA;
                    ArchiveStartOffset = doByteSearch(stream, type, 0);
                } else {
                    type = End.ThisDisk != 0 ? GetZipSetType() : atZip;
                }
            }
        }
    }
done:
    if (IsArcValid(type)) {
        if (ArchiveStartOffset == -1)
            ArchiveStartOffset = 0;
        if (type == atZip && LowerCase(ExtractFileExt(m_archiveFile)) == ".jar")
            type = atJar;
    }
    ArchiveDate = ArchiveDateOf(stream);
    return type;
}

TArcType TRegisterVirOV::IsSFXZipped(TStream32* stream)
{
    const std::int64_t size = stream->Size();
    static const std::int64_t positions[] = {6674, 6867, 7716, 8601, 13138};
    for (std::int64_t pos : positions) {
        if (size <= pos + 2)
            break;
        std::uint8_t b[2];
        if (!ReadExact(stream, pos, b, 2))
            break;
        if (b[0] == 0x1A && (b[1] == 0x08 || b[1] == 0x09)) {
            ArchiveStartOffset = pos;
            return atArcExe;
        }
        if (b[0] == 0x1A && (b[1] == 0x0A || b[1] == 0x0B)) {
            ArchiveStartOffset = pos;
            return atPakExe;
        }
    }
    std::uint8_t b[6];
    if (size > 1949 && ReadExact(stream, 1947, b, 6) && Is(b, {0x2D, 0x6C, 0x68, -1, 0x2D}) &&
        LhaCandidateSound(stream, 1945, size)) {
        ArchiveStartOffset = 1945;
        return atLhaExe;
    }
    if (size > 7616 && ReadExact(stream, 7612, b, 4) && Is(b, {0x50, 0x4B, 0x03, 0x04})) {
        ArchiveStartOffset = 7612;
        return atZipExe;
    }
    if (size > 25665 && ReadExact(stream, 25661, b, 4) && Is(b, {0x50, 0x4B, 0x03, 0x04})) {
        ArchiveStartOffset = 25661;
        return atZipExe;
    }
    return atNA;
}

std::int64_t TRegisterVirOV::GetCentralDirOffset(TStream32* stream)
{
    const std::int64_t size = stream->Size();
    HeadFlag.Clear();
    CentralDirStart = -1;
    DeclaredCentralDirOffset = 0;
    DeclaredEntries = -1;
    OtherEnding = EndingRead = -1;
    OtherEndingAlsoSound = false;
    if (size <= 0)
        return 0;
    const std::int64_t blockStart = size > kBlockSize ? size - kBlockSize : 1;
    const auto blockLen = static_cast<std::int32_t>(size - blockStart);
    std::vector<std::uint8_t> block(static_cast<size_t>(std::max(blockLen, 0)));
    const std::int32_t got = ReadAt(stream, blockStart, block.data(), blockLen);

    // The ending record: the last position whose signature is an ending and
    // whose fixed part lies wholly inside the file.
    std::int64_t endPos = -1;
    std::uint8_t rec[TVirOV_End64::kSize] = {};
    bool coded = false;
    for (std::int32_t i = got - 4; i >= 0; --i) {
        if (block[static_cast<size_t>(i)] != 0x50)
            continue;
        const std::uint32_t sig = LoadLe32(&block[static_cast<size_t>(i)]);
        if (VerSig(sig, htEnding, coded) != htEnding)
            continue;
        const std::int32_t need = is64BitEndingHdr(sig) ? TVirOV_End64::kSize : TEnd::kSize;
        if (ReadExact(stream, blockStart + i, rec, need)) {
            endPos = blockStart + i;
            break;
        }
    }
    if (endPos < 0)
        return 0;
    ChooseEnding(stream, endPos);
    EndingRead = endPos;
    if (OtherEnding >= 0 && !OtherEndingAlsoSound && !ReadExact(stream, endPos, rec, TEnd::kSize))
        return 0;

    HeadFlag = {htEnding};
    const std::uint32_t endSig = LoadLe32(rec);
    if (coded)
        DecodeHeader(rec, htEnding);
    std::uint8_t probe[4];
    const std::int64_t end64At = is64BitEndingHdr(endSig) ? -1 : FindZip64Ending(stream, endPos, WZipLocator, WZipEnd64);
    if (end64At >= 0) {
        HeadFlag.Include(htLocator);
        HeadFlag.Include(htEnding64);
    }

    std::int64_t cdPos = 0;
    std::int64_t storedOffset = 0;
    std::int32_t endSize = TEnd::kSize;
    DeclaredEntries = -1;
    if (is64BitEndingHdr(endSig)) {
        End64 = TVirOV_End64::Parse(rec);
        End = TEnd{};
        End.Signature = endSig;
        endSize = TVirOV_End64::kSize;
        cdPos = static_cast<std::int64_t>(End64.CentralOffset & 0x7FFFFFFFFFFFFFFFull);
        storedOffset = cdPos;
    } else {
        End = TEnd::Parse(rec);
        End.Signature = endSig;
        if (HeadFlag.Has(htEnding64)) {
            // The directory ends where the ZIP64 end record begins.
            cdPos = end64At - static_cast<std::int64_t>(WZipEnd64.CentralSize);
            storedOffset = static_cast<std::int64_t>(std::min<std::uint64_t>(WZipEnd64.CentralOffset, static_cast<std::uint64_t>(size) * 2));
            DeclaredEntries = static_cast<std::int64_t>(std::min<std::uint64_t>(WZipEnd64.TotalEntries, INT64_MAX));
            // Fields of the 32-bit record that are all ones say "see the
            // ZIP64 record": a single-file archive may hold 0xFFFF disk
            // numbers there, and is no set.
            auto widen = [](std::uint16_t& field, std::uint64_t wide) {
                if (field == 0xFFFF)
                    field = static_cast<std::uint16_t>(std::min<std::uint64_t>(wide, 0xFFFF));
            };
            widen(End.ThisDisk, WZipEnd64.ThisDisk);
            widen(End.CentralDisk, WZipEnd64.CentralDisk);
            widen(End.EntriesThisDisk, WZipEnd64.EntriesThisDisk);
            widen(End.TotalEntries, WZipEnd64.TotalEntries);
        } else {
            cdPos = endPos - End.CentralSize;
            storedOffset = End.CentralOffset;
            DeclaredEntries = End.TotalEntries;
        }
    }
    DeclaredCentralDirOffset = storedOffset;
    if (ArchiveComment) {
        ArchiveComment->EndSignature = endSig;
        ArchiveComment->EndingOffset = endPos;
        ArchiveComment->CentralDirOffset = cdPos;
        const std::int64_t after = endPos + endSize;
        if (after < size) {
            stream->SetPosition(after);
            ArchiveComment->CopyFrom(stream, size - after);
        } else {
            ArchiveComment->Clear();
        }
    }

    // The first central header: where the ending record says, else where
    // the directory's size says it must begin.
    std::uint8_t ch[TCentral::kSize];
    const std::int64_t fallback = endPos - static_cast<std::int64_t>(End.CentralSize);
    bool found = false;
    bool chCoded = false;
    if (cdPos >= 0 && ReadExact(stream, cdPos, ch, TCentral::kSize) &&
        VerSig(LoadLe32(ch), htCentral, chCoded) == htCentral) {
        found = true;
    } else if (fallback >= 0 && ReadExact(stream, fallback, ch, TCentral::kSize) &&
               VerSig(LoadLe32(ch), htCentral, chCoded) == htCentral) {
        cdPos = fallback;
        found = true;
    } else if (storedOffset >= 0 && storedOffset < endPos && ReadExact(stream, storedOffset, ch, TCentral::kSize) &&
               VerSig(LoadLe32(ch), htCentral, chCoded) == htCentral) {
        // The size given is wrong, or bytes stand between the directory and
        // the end record: the directory is read where its offset places it,
        // and the walk's end says what disagrees.
        cdPos = storedOffset;
        found = true;
    } else if (!(cdPos >= 0 && ReadExact(stream, cdPos, ch, 4)) && !(fallback >= 0 && ReadExact(stream, fallback, ch, 4))) {
        return 0;
    }

    if (found) {
        CentralDirStart = cdPos;
        CentralDirEnd = cdPos + static_cast<std::int64_t>(HeadFlag.Has(htEnding64) ? WZipEnd64.CentralSize : End.CentralSize);
        // The shift of a self-extractor whose stored offsets do not count the stub.
        const std::int64_t adjust = cdPos - storedOffset;
        SfxAdjust = adjust > INT32_MAX || adjust < INT32_MIN ? 0 : static_cast<std::int32_t>(adjust);
        HeadFlag.Include(htCentral);
        if (chCoded)
            DecodeHeader(ch, htCentral);
        Central = TCentral::Parse(ch);
        std::uint32_t localOffset = Central.RelativeOffset;
        std::int64_t localPos = static_cast<std::int64_t>(localOffset);
        if (Central.ExtraLength > 0) {
            // A ZIP64 offset lives in the extra field after the name.
            std::vector<std::uint8_t> extra(Central.ExtraLength);
            if (ReadExact(stream, cdPos + TCentral::kSize + Central.NameLength, extra.data(), Central.ExtraLength)) {
                TCentral64Hdr h;
                TAesHeader aes;
                std::vector<std::uint8_t> strong;
                std::uint32_t packed = Central.PackedSize, unpacked = Central.UnpackedSize;
                ParseExtraField(extra.data(), extra.size(), htCentral, {&packed, &unpacked, &localOffset}, h, aes, strong);
                localPos = WideValue(localOffset, h.HighOffset);
            }
        }
        // The archive is judged by its end record and central directory: a
        // first entry whose local header is missing (or lies outside the
        // file) fails alone when it is extracted; it leaves htLocal out.
        bool lc = false;
        if (localPos <= size - SfxAdjust && ReadExact(stream, localPos + SfxAdjust, probe, 4) &&
            VerSig(LoadLe32(probe), htLocal, lc) == htLocal)
            HeadFlag.Include(htLocal);
        return cdPos;
    }

    // No central directory: look for a local header near the start.
    SfxAdjust = 0;
    for (int b = 0; b < 4; ++b) {
        const std::int64_t at = static_cast<std::int64_t>(b) * blockLen;
        const std::int32_t n = ReadAt(stream, at, block.data(), blockLen);
        if (n <= 0)
            return b == 0 ? 0 : -1;
        for (std::int32_t i = 0; i + 4 <= n; ++i) {
            if (block[static_cast<size_t>(i)] != 0x50)
                continue;
            bool lc = false;
            if (VerSig(LoadLe32(&block[static_cast<size_t>(i)]), htLocal, lc) == htLocal) {
                HeadFlag = {htLocal};
                return at + i;
            }
        }
    }
    return -1;
}

void TRegisterVirOV::ChooseEnding(TStream32* stream, std::int64_t& endPos)
{
    // The end records a comment may hold lie within the longest comment
    // before the last record; a ZIP in the comment has its own records there.
    const std::int64_t size = stream->Size();
    std::uint8_t sig[4];
    if (!ReadExact(stream, endPos, sig, 4) || LoadLe32(sig) != END_OF_CENTRAL_SIGNATURE)
        return;
    const std::int64_t from = std::max<std::int64_t>(endPos - 0xFFFF, 0);
    std::vector<std::uint8_t> before(static_cast<size_t>(endPos - from));
    const std::int32_t got = ReadAt(stream, from, before.data(), static_cast<std::int32_t>(before.size()));
    std::int64_t other = -1;
    for (std::int32_t i = got - 4; i >= 0 && other < 0; --i)
        if (LoadLe32(&before[static_cast<size_t>(i)]) == END_OF_CENTRAL_SIGNATURE && EndingBorneOut(stream, from + i, size))
            other = from + i;
    if (other < 0)
        return;
    // The last record is read where the file bears it out too; the other
    // reading is said either way.
    OtherEndingAlsoSound = EndingBorneOut(stream, endPos, size);
    if (OtherEndingAlsoSound) {
        OtherEnding = other;
        return;
    }
    OtherEnding = endPos;
    endPos = other;
}

std::string TRegisterVirOV::DirectoryRemark(std::int64_t entriesFound, std::int64_t directoryEnd) const
{
    std::string remark;
    if (OtherEnding >= 0) {
        remark = OtherEndingAlsoSound
                     ? "the end record at offset " + std::to_string(OtherEnding) +
                           " holds another in its comment, at offset " + std::to_string(EndingRead) +
                           ", and the file bears out the central directory of each; the last one was read"
                     : "the archive's comment holds another end record, at offset " + std::to_string(OtherEnding) +
                           ", whose central directory is not where it says; the "
                           "archive's own, at offset " + std::to_string(EndingRead) + ", was read";
    }
    // Writers without ZIP64 keep the low 16 bits of a larger count.
    const bool countAgrees = DeclaredEntries < 0 || (HeadFlag.Has(htEnding64) ? entriesFound == DeclaredEntries
                                                                             : (entriesFound & 0xFFFF) == DeclaredEntries);
    if (!countAgrees)
        remark = "the end record counts " + std::to_string(DeclaredEntries) + " entries, the central directory holds " +
                 std::to_string(entriesFound);
    // A self-extractor's stub moves the directory forward, never back.
    const std::int64_t shift = CentralDirStart - DeclaredCentralDirOffset;
    if (CentralDirStart >= 0 && (shift < 0 || shift > INT32_MAX)) {
        remark += remark.empty() ? "the end record" : "; it";
        remark += " places the central directory at " + std::to_string(DeclaredCentralDirOffset) + ", it starts at " +
                  std::to_string(CentralDirStart);
    }
    // Without ZIP64 records or a set, the directory runs from its start right
    // up to the end record, and the end record gives its size: a header
    // whose name, extra field or comment runs past the end record, a size
    // the walk does not bear out, or bytes between the two that are no
    // record, are a damaged archive, which is said. The entries are read as
    // the walk found them.
    if (directoryEnd >= 0 && CentralDirStart >= 0 && EndingRead >= 0 && !HeadFlag.Has(htEnding64) &&
        !is64BitEndingHdr(End.Signature) && End.CentralDisk == End.ThisDisk) {
        std::string layout;
        if (directoryEnd > EndingRead) {
            layout = "the central directory's last header runs " + std::to_string(directoryEnd - EndingRead) +
                     " bytes past the end record (its comment or extra field is longer than the directory holds)";
        } else {
            const std::int64_t held = directoryEnd - CentralDirStart;
            if (held != static_cast<std::int64_t>(End.CentralSize))
                layout = "the end record gives the central directory's size as " + std::to_string(End.CentralSize) +
                         " bytes, its headers take " + std::to_string(held);
            if (directoryEnd < EndingRead) {
                if (!layout.empty())
                    layout += "; ";
                const std::int64_t gap = EndingRead - directoryEnd;
                layout += std::to_string(gap) + (gap == 1 ? " byte that is no record lies" : " bytes that are no record lie") +
                          " between the central directory and the end record";
            }
        }
        if (!layout.empty()) {
            if (!remark.empty())
                remark += "; ";
            remark += layout;
        }
    }
    // With a ZIP64 end record, the 32-bit record's size and offset are
    // either all ones ("see the ZIP64 record") or the same numbers (their
    // low 32 bits, from writers that keep them): other numbers contradict
    // the record the directory was read by.
    if (HeadFlag.Has(htEnding64) && !is64BitEndingHdr(End.Signature)) {
        auto contradicts = [](std::uint32_t narrow, std::uint64_t wide) {
            return narrow != 0xFFFFFFFFu && narrow != static_cast<std::uint32_t>(wide);
        };
        if (contradicts(End.CentralSize, WZipEnd64.CentralSize) || contradicts(End.CentralOffset, WZipEnd64.CentralOffset)) {
            if (!remark.empty())
                remark += "; ";
            remark += "the end record gives the central directory as " + std::to_string(End.CentralSize) +
                      " bytes at offset " + std::to_string(End.CentralOffset) + ", the ZIP64 end record as " +
                      std::to_string(WZipEnd64.CentralSize) + " bytes at offset " +
                      std::to_string(WZipEnd64.CentralOffset) + ", by which it was read";
        }
    }
    return remark;
}

std::string TRegisterVirOV::SetDirectoryRemark() const
{
    if (End.CentralDisk == End.ThisDisk)
        return {};
    return "the central directory starts on part " + std::to_string(End.CentralDisk + 1) + " of " +
           std::to_string(End.ThisDisk + 1);
}

std::int64_t TRegisterVirOV::GetLocalDirOffset(TStream32* stream, bool& encrypted)
{
    encrypted = false;
    std::vector<std::uint8_t> block(kBlockSize);
    for (int b = 0; b < 4; ++b) {
        const std::int64_t at = 15000 + static_cast<std::int64_t>(b) * kBlockSize;
        const std::int32_t n = ReadAt(stream, at, block.data(), kBlockSize);
        if (n <= 0)
            break;
        for (std::int32_t i = 0; i + 4 <= n; ++i)
            if (block[static_cast<size_t>(i)] == 0x50 &&
                VerSig(LoadLe32(&block[static_cast<size_t>(i)]), htLocal, encrypted) == htLocal) {
                HeadFlag = {htLocal};
                return at + i;
            }
    }
    return -1;
}

std::int32_t TRegisterVirOV::doByteSearch(TStream32* stream, TArcType& type, std::int64_t start)
{
    const std::int64_t size = stream->Size();
    if (start >= size)
        return 0;
    std::vector<std::uint8_t> block(kBlockSize);
    for (int b = 0; b < 11; ++b) {
        const std::int64_t blockAt = start + static_cast<std::int64_t>(b) * kBlockSize;
        const std::int32_t n = ReadAt(stream, blockAt, block.data(), kBlockSize);
        if (n <= 0)
            return 0;
        std::int64_t result = 0;
        bool hit = false;
        for (std::int32_t i = 0; i + 4 <= n && !hit; ++i) {
            const std::uint8_t* p = &block[static_cast<size_t>(i)];
            const std::int64_t s = blockAt + i;
            const std::int32_t left = n - i;
            switch (p[0]) {
            case 0x2A:
                // The marker sits 7 bytes into its header; one nearer the
                // start of the file has no header in front of it.
                if (s >= 7 && left >= 5 && std::memcmp(p, "**ACE", 5) == 0 && s + 5 < size) {
                    result = s - 7;
                    type = s == 7 ? atAce : atAceExe;
                    hit = true;
                }
                break;
            case 0x2D:
                // A stub holds method names and header-like texts of its own:
                // only a sound header is the archive.
                if (s >= 2 && left >= 5 && Is(p, {0x2D, 0x6C, 0x68, -1, 0x2D}) && s + 5 < size &&
                    LhaCandidateSound(stream, s - 2, size)) {
                    result = s - 2;
                    type = s == 2 ? atLha : atLhaExe;
                    hit = true;
                }
                break;
            case 0x42:
                if (Is(p, {0x42, 0x48, 0x05, 0x07}) && !(left >= 8 && Is(p + 4, {0x0F, 0x94, 0xC3, 0x84}))) {
                    result = s;
                    type = s == 0 ? atBh : atBhExe;
                    hit = true;
                }
                break;
            case 0x4D:
                if (left >= 8 && Is(p, {0x4D, 0x53, 0x43, 0x46, 0, 0, 0, 0}) && s + 5 < size) {
                    if (start != 0) {
                        result = s;
                        type = s == 0 ? atCab : atCabExe;
                        hit = true;
                    } else {
                        i = n;  // the rest of this block is skipped
                    }
                }
                break;
            case 0x50:
                if (Is(p, {0x50, 0x4B, 0x03, 0x04}) && !(left >= 8 && Is(p + 4, {0x74, 0x0B, 0x3D, 0x00}))) {
                    type = start != 0 ? atZipExe : atZip;
                    const std::int64_t cd = GetCentralDirOffset(stream);
                    if (cd == -1) {
                        type = atUnsupported;
                        result = s;
                    } else if (HeadFlag.Has(htCentral)) {
                        // Listing starts at the central directory that was found.
                        result = cd;
                    } else {
                        HeadFlag = {htLocal};
                        result = s;
                    }
                    hit = true;
                }
                break;
            case 0x52:
                if (Is(p, {0x52, 0x61, 0x72, 0x21})) {
                    result = s;
                    type = s == 0 ? atRar : atRarExe;
                    hit = true;
                }
                break;
            case 0x60:
                if (p[1] == 0xEA) {
                    const std::int32_t hsize = LoadLe16(p + 2);
                    const std::int64_t second = static_cast<std::int64_t>(i) + hsize + 10;
                    if (second + 2 <= n && second < kBlockSize && block[static_cast<size_t>(second)] == 0x60 &&
                        block[static_cast<size_t>(second) + 1] == 0xEA) {
                        result = s;
                        type = s == 0 ? atArj : atArjExe;
                        hit = true;
                    }
                }
                break;
            default: break;
            }
        }
        if (hit && result != 0)
            return static_cast<std::int32_t>(std::min<std::int64_t>(result, INT32_MAX));
    }
    // An LHA self-extractor's archive may stand further on, behind a large
    // stub: it is looked for alone from there up to a bound.
    const std::int64_t lha = FindLhaArchive(stream, start + 11 * static_cast<std::int64_t>(kBlockSize) - 4);
    if (lha > 0) {
        type = atLhaExe;
        return static_cast<std::int32_t>(lha);
    }
    return 0;
}

std::int64_t TRegisterVirOV::FindLhaArchive(TStream32* stream, std::int64_t from, std::int64_t to)
{
    const std::int64_t size = stream->Size();
    const std::int64_t end = std::min({size, kLhaSearchLimit, to});
    constexpr std::int32_t kBlock = 65536;
    constexpr std::int32_t kId = 5;  // "-lh?-"
    std::vector<std::uint8_t> block(kBlock);
    for (std::int64_t at = std::max<std::int64_t>(from, 0); at + kId <= end && m_lhaCandidatesLeft > 0 && m_lhaBytesLeft > 0;
         at += kBlock - (kId - 1)) {
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(kBlock, end - at));
        const std::int32_t n = ReadAt(stream, at, block.data(), want);
        if (n < kId)
            break;
        const std::uint8_t* p = block.data();
        const std::uint8_t* const last = block.data() + n - kId;
        while (p <= last && (p = static_cast<const std::uint8_t*>(std::memchr(p, '-', static_cast<size_t>(last - p + 1))))) {
            const std::int64_t s = at + (p - block.data());
            if (p[1] == 'l' && p[2] == 'h' && p[4] == '-' && s >= 2 && LhaCandidateSound(stream, s - 2, size))
                return s - 2;
            ++p;
        }
    }
    return -1;
}

bool TRegisterVirOV::LhaCandidateSound(TStream32* stream, std::int64_t pos, std::int64_t size)
{
    if (m_lhaCandidatesLeft <= 0 || m_lhaBytesLeft <= 0)
        return false;
    --m_lhaCandidatesLeft;
    TBudgetedReader budgeted(*stream, m_lhaBytesLeft);
    return LhaHeaderSound(budgeted, pos, size);
}

TArcType TRegisterVirOV::IsEncodedTextFile(TStream32* stream)
{
    // The whole text is searched, as the lister lists a file after a long
    // letter; a file that is no text ends the search at its first NUL byte.
    return TextArcType(FirstTextMarker(*stream));
}

TArcType TRegisterVirOV::IsTarArchive(TStream32* stream)
{
    // One header alone is an archive too (a folder or an empty file, its
    // end blocks left out), as tar and bsdtar read it.
    const std::int64_t size = stream->Size();
    if (size < 512)
        return atNA;
    std::uint8_t rec[512];
    if (!ReadExact(stream, 0, rec, 512))
        return atNA;
    if (rec[156] == 'V') {
        // A volume label, tested for a header itself: an archive of a label
        // and its end blocks alone holds no entries, as tar -V makes it.
        const bool label = ValidateTarHeader(rec);
        ArchiveStartOffset = 512;
        if (size >= 1024 && !ReadExact(stream, 512, rec, 512))
            return atNA;
        if (label && IsTarZeroBlock(rec))
            return atTar;
    }
    if (ValidateTarHeader(rec))
        return atTar;
    // An archive without entries is its end blocks alone (tar cf x.tar -T
    // /dev/null): zeros, in whole blocks, two at least. Up to a megabyte
    // (tar's largest usual record) of nothing but zeros is taken for one.
    constexpr std::int64_t kLargestEmptyTar = 1 << 20;
    if (size >= 2 * kTarBlock && size % kTarBlock == 0 && size <= kLargestEmptyTar) {
        std::vector<std::uint8_t> all(static_cast<size_t>(size));
        if (ReadExact(stream, 0, all.data(), static_cast<std::int32_t>(size)) &&
            std::all_of(all.begin(), all.end(), [](std::uint8_t b) { return b == 0; })) {
            ArchiveStartOffset = 0;
            return atTar;
        }
    }
    ArchiveStartOffset = -1;
    return atNA;
}

void TRegisterVirOV::InitializeVolumeSet()
{
    VolumeNumber = 0;
    std::string fallback;
    switch (ArcType) {
    case atAce: VolumeLetter = 'C'; fallback = "Ace"; break;
    case atArj: VolumeLetter = 'a'; fallback = "Arj"; break;
    case atJar:
    case atJarExe: VolumeLetter = 'j'; fallback = "Jar"; break;
    case atRar:
    case atRarExe: VolumeLetter = 'q'; fallback = "Rar"; break;
    default: return;
    }
    std::string ext = ExtractFileExt(m_archiveFile);
    ext = ext.empty() ? fallback : ext.substr(1);
    size_t digits = ext.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(ext[digits - 1])))
        --digits;
    if (digits < ext.size() && ext.size() - digits <= 9) {
        VolumeNumber = std::stoi(ext.substr(digits)) + 1;
        VolumeLetter = ext[0];
    } else {
        VolumeNumber = (ArcType == atArj || ArcType == atArjExe) ? 1 : 0;
    }
}
