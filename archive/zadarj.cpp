#include "zadarj.h"

#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadheaders.h"
#include "archive/zadrecords.h"
#include "archive/zadstreams.h"
#include "archive/zadvirov.h"

#include <cstring>

namespace {

// Offsets in the basic header.
constexpr int ARJ_first_hdr_size = 0;
constexpr int ARJ_arj_nbr = 1;
constexpr int ARJ_arj_x_nbr = 2;
constexpr int ARJ_host_os = 3;
constexpr int ARJ_arj_flags = 4;
constexpr int ARJ_method = 5;
constexpr int ARJ_file_type = 6;
constexpr int ARJ_password_modifier = 7;
constexpr int ARJ_time_stamp = 8;
constexpr int ARJ_compsize = 12;
constexpr int ARJ_origsize = 16;
constexpr int ARJ_file_crc = 20;
constexpr int ARJ_file_mode = 26;
constexpr std::uint16_t kHeaderId = 0xEA60;
constexpr std::uint8_t kHostUnix = 2;
constexpr int kMaxSpecialHeader = 4096;

// The "U" extended header of a Unix special file: 'U', a zero byte, the
// kind in the top three bits of the next byte and the text's length in its
// low five (31: a 16-bit length follows), then the text.
void ReadUnixSpecial(const std::uint8_t* x, int n, TArjHeader& h)
{
    if (x[0] != 'U')
        return;
    int at = 3;
    std::size_t length = x[2] & 0x1F;
    if (length == 0x1F) {
        if (n < 5)
            return;
        length = LoadLe16(x + 3);
        at = 5;
    }
    if (length > static_cast<std::size_t>(n - at))
        return;
    h.UnixSpecialKind = x[2] >> 5;
    h.UnixSpecialText.assign(reinterpret_cast<const char*>(x + at), length);
}

// A zero-terminated text from p up to end; false without its zero.
bool TakeText(const std::uint8_t*& p, const std::uint8_t* end, std::string& text)
{
    const void* zero = std::memchr(p, 0, static_cast<size_t>(end - p));
    if (!zero)
        return false;
    text.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(static_cast<const std::uint8_t*>(zero) - p));
    p = static_cast<const std::uint8_t*>(zero) + 1;
    return true;
}

}  // namespace

TArjRead ReadArjHeader(TStream32& s, std::int64_t pos, std::int64_t fileSize, TArjHeader& h)
{
    h = TArjHeader{};
    h.Offset = pos;
    if (pos >= fileSize)
        return TArjRead::Cut;
    std::uint8_t frame[4];
    if (!TVirOV::ReadAt(s, pos, frame, 4))
        return TArjRead::Cut;
    if (LoadLe16(frame) != kHeaderId)
        return TArjRead::Bad;
    h.BasicSize = LoadLe16(frame + 2);
    if (h.BasicSize == 0)
        return TArjRead::End;
    if (h.BasicSize > TArjHeader::kMaxBasicSize || h.BasicSize < TArjHeader::kMinFirstSize)
        return TArjRead::Bad;
    std::uint8_t b[TArjHeader::kMaxBasicSize + 4];
    if (!TVirOV::ReadAt(s, pos + 4, b, h.BasicSize + 4))
        return TArjRead::Cut;
    if ((Crc32_buf(b, h.BasicSize, CRC_MASK) ^ CRC_MASK) != LoadLe32(b + h.BasicSize))
        return TArjRead::Bad;
    h.FirstSize = b[ARJ_first_hdr_size];
    if (h.FirstSize < TArjHeader::kMinFirstSize || h.FirstSize >= h.BasicSize)
        return TArjRead::Bad;
    h.Version = b[ARJ_arj_nbr];
    h.MinVersion = b[ARJ_arj_x_nbr];
    h.HostOS = b[ARJ_host_os];
    h.Flags = b[ARJ_arj_flags];
    h.Method = b[ARJ_method];
    h.FileType = b[ARJ_file_type];
    h.Modifier = b[ARJ_password_modifier];
    h.TimeStamp = LoadLe32(b + ARJ_time_stamp);
    h.PackedSize = LoadLe32(b + ARJ_compsize);
    h.UnpackedSize = LoadLe32(b + ARJ_origsize);
    h.Crc = LoadLe32(b + ARJ_file_crc);
    h.AccessMode = LoadLe16(b + ARJ_file_mode);
    // The name and the comment stand inside the basic header, nowhere else.
    const std::uint8_t* p = b + h.FirstSize;
    const std::uint8_t* end = b + h.BasicSize;
    if (!TakeText(p, end, h.Name))
        return TArjRead::Bad;
    if (!TakeText(p, end, h.Comment))
        h.Comment.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(end - p));
    // Extended headers are stepped over by their sizes; positions only grow.
    // A Unix special file's header is read when its CRC holds.
    std::int64_t at = pos + 4 + h.BasicSize + 4;
    for (;;) {
        std::uint8_t size[2];
        if (!TVirOV::ReadAt(s, at, size, 2))
            return TArjRead::Cut;
        at += 2;
        const std::uint16_t n = LoadLe16(size);
        if (n == 0)
            break;
        if (at + n + 4 > fileSize)
            return TArjRead::Cut;
        if (h.FileType == TArjHeader::kUnixSpecialFileType && h.HostOS == kHostUnix && n >= 3 && n <= kMaxSpecialHeader) {
            std::uint8_t x[kMaxSpecialHeader + 4];
            if (TVirOV::ReadAt(s, at, x, n + 4) && (Crc32_buf(x, n, CRC_MASK) ^ CRC_MASK) == LoadLe32(x + n))
                ReadUnixSpecial(x, n, h);
        }
        at += n + 4;
    }
    h.DataOffset = at;
    return TArjRead::Header;
}

namespace {

// Why the header at pos is none, for a report; the checks are
// ReadArjHeader's, in its order.
std::string WhyBad(TStream32& s, std::int64_t pos)
{
    std::uint8_t frame[4];
    if (!TVirOV::ReadAt(s, pos, frame, 4) || LoadLe16(frame) != kHeaderId)
        return "no header id stands there";
    const std::uint16_t size = LoadLe16(frame + 2);
    if (size > TArjHeader::kMaxBasicSize || size < TArjHeader::kMinFirstSize)
        return "its size of " + std::to_string(size) + " bytes is none a header has";
    std::uint8_t b[TArjHeader::kMaxBasicSize + 4];
    if (TVirOV::ReadAt(s, pos + 4, b, size + 4) && (Crc32_buf(b, size, CRC_MASK) ^ CRC_MASK) != LoadLe32(b + size))
        return "its CRC does not match";
    return "its name does not fit inside it";
}

// Bytes a transfer or a disk tool may leave after a file: zeros or ^Z.
bool OnlyPadding(TStream32& s, std::int64_t from, std::int64_t to)
{
    std::uint8_t buf[4096];
    for (std::int64_t at = from; at < to;) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(sizeof buf, to - at));
        if (!TVirOV::ReadAt(s, at, buf, n))
            return false;
        for (std::int32_t i = 0; i < n; ++i)
            if (buf[i] != 0 && buf[i] != 0x1A)
                return false;
        at += n;
    }
    return true;
}

// The first header that reads whole in [from, to), -1 for none; looked
// for in the first 64 KB only.
std::int64_t HeaderAmong(TStream32& s, std::int64_t from, std::int64_t to)
{
    std::uint8_t buf[4096];
    const std::int64_t end = std::min(to, from + 65536);
    for (std::int64_t at = from; at + 1 < end; at += sizeof buf - 1) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(sizeof buf, end - at));
        if (!TVirOV::ReadAt(s, at, buf, n))
            return -1;
        for (std::int32_t i = 0; i + 1 < n; ++i) {
            TArjHeader h;
            if (buf[i] == 0x60 && buf[i + 1] == 0xEA && ReadArjHeader(s, at + i, to, h) == TArjRead::Header)
                return at + i;
        }
    }
    return -1;
}

}  // namespace

std::string ArjChainEnd(TStream32& s, std::int64_t pos, std::int64_t fileSize, TArjRead read, int& codeOut)
{
    codeOut = E_BADHEADR;
    const std::string at = std::to_string(pos);
    switch (read) {
    case TArjRead::Header: return {};
    case TArjRead::Bad: return "the header at offset " + at + " is damaged: " + WhyBad(s, pos);
    case TArjRead::Cut:
        codeOut = E_READERR;
        if (pos >= fileSize)
            return "the archive ends at offset " + at + ", where a header or the end of the archive is due";
        return "the archive ends inside the header at offset " + at;
    case TArjRead::End: break;
    }
    const std::int64_t after = pos + 4;
    if (after >= fileSize || OnlyPadding(s, after, fileSize))
        return {};
    const std::int64_t more = fileSize - after;
    std::string words = "the end of the archive is marked at offset " + at + ", but " + std::to_string(more) +
                        (more == 1 ? " more byte follows" : " more bytes follow") + " it";
    const std::int64_t header = HeaderAmong(s, after, fileSize);
    if (header >= 0)
        words += ", among them a header at offset " + std::to_string(header) + " that is not read";
    return words;
}

std::string ArjDataCut(const TArjHeader& h, std::int64_t fileSize)
{
    const std::int64_t there = std::max<std::int64_t>(fileSize - h.DataOffset, 0);
    return "the archive ends inside its packed data: " + std::to_string(there) + " of " + std::to_string(h.PackedSize) +
           (h.PackedSize == 1 ? " byte is" : " bytes are") + " there";
}

std::string TArjEntryNames::Of(const TArjHeader& h, const TNameDecoder& names, bool translate, std::string& remark)
{
    remark.clear();
    if (!h.ContinuedFromPrevious())
        ++m_entries;
    const std::string name = h.EntryName(names, translate);
    if (!name.empty() || h.IsDirectory())
        return name;
    if (h.ContinuedFromPrevious() && !m_lastGiven.empty())
        return m_lastGiven;
    m_lastGiven = m_unnamed.Next();
    remark = TUnnamedEntries::Remark(m_entries, m_lastGiven);
    return m_lastGiven;
}

std::int32_t TArjHeader::DosDate() const
{
    if (HostOS == kHostUnix)
        return DateTimeToDosDateTime(UnixTimeToDateTime(UnixTime(TimeStamp)));
    return static_cast<std::int32_t>(TimeStamp);
}

TEntryStamp TArjHeader::Stamp() const
{
    TEntryStamp s;
    if (HostOS != kHostUnix)
        return s;
    s.Time = UnixTime(TimeStamp);
    if (FileType == 0 || FileType == 1 || FileType == 3)  // files and folders
        s.Mode = AccessMode & 0777;
    return s;
}

std::string TArjHeader::EntryName(const TNameDecoder& names, bool translate) const
{
    return names.Decode(Name, HostOS == kHostUnix ? ncUtf8 : ncOem, translate);
}

std::int32_t TArjHeader::WindowsAttributes() const
{
    if (HostOS != kHostUnix)
        return AccessMode;
    constexpr std::uint16_t kUnixDirectory = 0040000;
    constexpr std::uint16_t kUnixOwnerWrite = 0200;
    std::int32_t attr = (AccessMode & 0170000) == kUnixDirectory ? 0x10 : 0x20;
    if (!(AccessMode & kUnixOwnerWrite))
        attr |= 0x01;
    return attr;
}

namespace {

// The extension of a later volume: a letter and two digits, or three digits.
bool IsLaterVolumeExt(const std::string& ext)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return ext.size() == 4 && ext[0] == '.' && digit(ext[2]) && digit(ext[3]) &&
           (digit(ext[1]) || (ext[1] >= 'a' && ext[1] <= 'z') || (ext[1] >= 'A' && ext[1] <= 'Z'));
}

// The name of the set's first volume by a later one's (empty when the name
// is none of a later volume).
std::string ArjFirstName(const std::string& path)
{
    const std::string ext = ExtractFileExt(path);
    if (!IsLaterVolumeExt(ext))
        return {};
    const bool upper = ext[1] >= 'A' && ext[1] <= 'Z';
    return path.substr(0, path.size() - ext.size()) + (upper ? ".ARJ" : ".arj");
}

}  // namespace

int ArjVolumeOrdinal(const std::string& path)
{
    const std::string ext = ExtractFileExt(path);
    if (!IsLaterVolumeExt(ext))
        return 1;
    const bool digits = ext[1] >= '0' && ext[1] <= '9';
    return std::stoi(ext.substr(digits ? 1 : 2)) + 1;
}

std::string ArjSetBeginning(const std::string& path)
{
    const std::string first = ArjFirstName(path);
    if (first.empty() || !FileExists(first))
        return {};
    TFileStream32 file(first, fmOpenRead | fmShareDenyWrite);
    TArjHeader main;
    if (!file.Valid() || ReadArjHeader(file, 0, file.Size(), main) != TArjRead::Header || !main.IsMainHeader() ||
        !main.ContinuesInNext())
        return {};
    return first;
}

std::string ArjBegunEarlier(const std::string& volume)
{
    const std::string first = ArjFirstName(volume);
    if (first.empty())
        return "its first part lies in an earlier volume of the set, which was not read";
    return "its first part lies in an earlier volume of the set, which begins with " + ExtractFileName(first) +
           (FileExists(first) ? ", not read" : ", which is not there");
}

// ---- the lister's steps

namespace {

struct ArjWalk {
    bool multiVolume = false;
    int volume = 1;  // of the set, the first being 1
    // A split entry being joined: the totals of its parts so far and where
    // its first header stands.
    bool joining = false;
    std::int64_t packedTotal = 0;
    std::int64_t unpackedTotal = 0;
    std::int64_t firstOffset = 0;
    // Where the walk read the end header, or kWalking while it has not;
    // kSaid where it ended with a report of its own (an entry whose data
    // the archive ends inside, a next volume that is not there).
    std::int64_t endAt = kWalking;
    static constexpr std::int64_t kWalking = -1, kSaid = -2;
    TArjEntryNames names;
    std::string nameRemark;  // of the entry being joined, said when it is listed
} g_arj;

// Ends the walk at a volume's main header that cannot be read, saying why.
void FailMainHeader(TVirOV& v, TStream32& s, std::int64_t pos, TArjRead read, const std::string& volume = {})
{
    int code = E_BADHEADR;
    const std::string words = read == TArjRead::End ? "the end of the archive is marked where its main header is due"
                                                    : ArjChainEnd(s, pos, v.ArchiveSize, read, code);
    v.FailWalk(code, volume, words);
}

void ArjSetup(TVirOV& v, TStream32& stream)
{
    g_arj = ArjWalk{};
    g_arj.volume = ArjVolumeOrdinal(v.ArchiveFile());
    TStream32* s = &stream;
    // A later volume of a set is listed from the set's first, where the
    // entries that run into it begin, as the extractor reads it.
    const std::string beginning = ArjSetBeginning(v.ArchiveFile());
    if (!beginning.empty()) {
        if (!v.SwitchVolume(beginning))
            return;
        s = v.VolumeStream.get();
        v.ArchiveStartOffset = 0;
        g_arj.volume = 1;
        v.RestartVolumeNames(beginning);
    }
    TArjHeader main;
    const TArjRead read = ReadArjHeader(*s, v.ArchiveStartOffset, v.ArchiveSize, main);
    if (read != TArjRead::Header) {
        FailMainHeader(v, *s, v.ArchiveStartOffset, read);
        return;
    }
    if (!main.IsMainHeader()) {
        // The first header found is an entry's: the main header before it is
        // damaged (detection went on to the next header id). The entry is
        // listed, the damage said.
        v.ReportDamage(E_BADHEADR, {}, kDamagedMainHeader);
        v.HeaderBlockSize = 4;
        return;
    }
    g_arj.multiVolume = main.ContinuesInNext();
    v.ArchiveStartOffset = main.DataOffset;
    v.HeaderBlockSize = 4;
}

// Moves the walk to the next volume, behind its main header; false when
// there is none (the walk has ended).
bool ArjNextVolume(TVirOV& v)
{
    // A volume that is not there is reported by GetNextVolume, and a
    // refusal of the user's cancels the walk there; neither is the
    // walk's own cancel, which would be reported as the user's.
    std::string name = v.GetNextVolumeName(v.VolumeName, g_arj.volume);
    if (!v.GetNextVolume(name, g_arj.volume + 1))
        return false;
    ++g_arj.volume;
    if (!v.SwitchVolume(name))
        return false;
    TArjHeader main;
    const TArjRead read = ReadArjHeader(*v.VolumeStream, 0, v.ArchiveSize, main);
    if (read != TArjRead::Header) {
        FailMainHeader(v, *v.VolumeStream, 0, read, name);
        return false;
    }
    g_arj.endAt = ArjWalk::kWalking;
    g_arj.multiVolume = main.ContinuesInNext();
    v.NextHeaderOffset = main.DataOffset;
    return true;
}

void ArjStep(TVirOV& v, TStream32& s)
{
    const std::int64_t pos = v.ArchiveStartOffset;
    TArjHeader h;
    const TArjRead read = ReadArjHeader(s, pos, v.ArchiveSize, h);
    if (read == TArjRead::End) {
        g_arj.endAt = pos;
        v.NextHeaderOffset = v.EndOffset;
        return;
    }
    if (read != TArjRead::Header) {
        int code = 0;
        const std::string words = ArjChainEnd(s, pos, v.ArchiveSize, read, code);
        v.FailWalk(code, {}, words);
        return;
    }
    v.NextHeaderOffset = h.NextOffset();
    std::string remark;
    const std::string name = g_arj.names.Of(h, v.NameDecoder, v.TranslateOemChar, remark);
    // An entry whose data the archive ends inside is listed, and the cut
    // said; the walk ends with it. A part that continues cannot be cut so:
    // its volume ends after it.
    const bool cut = h.NextOffset() > v.ArchiveSize;
    if (cut && h.ContinuesInNext()) {
        v.FailWalk(E_READERR, name, ArjDataCut(h, v.ArchiveSize));
        return;
    }
    if (cut) {
        v.ReportDamage(E_READERR, name, ArjDataCut(h, v.ArchiveSize));
        g_arj.endAt = ArjWalk::kSaid;
        v.NextHeaderOffset = v.EndOffset;
    }
    if (h.ContinuedFromPrevious() && !g_arj.joining) {
        // The tail of an entry that began in an earlier volume, which this
        // walk did not read: it is no entry to list, and said so.
        v.RaiseErrorStr(name, ArjBegunEarlier(v.VolumeName), "0", E_BROKENCHAIN);
        return;
    }
    if (!g_arj.joining) {
        g_arj.packedTotal = g_arj.unpackedTotal = 0;
        g_arj.firstOffset = pos;
        g_arj.nameRemark = remark;
    }
    // A folder without a name is the target folder itself.
    if (name.empty())
        return;
    g_arj.packedTotal += h.PackedSize;
    g_arj.unpackedTotal += h.UnpackedSize;
    if (h.ContinuesInNext() && !h.IsDirectory()) {
        g_arj.joining = true;
        if (ArjNextVolume(v))
            return;  // reported with its last part
        g_arj.joining = false;
        g_arj.endAt = ArjWalk::kSaid;
        if (v.WalkFailed() || v.GetCancel())
            return;
    }
    g_arj.joining = false;
    ClearEntry(v);
    v.Filename = name;
    if (!g_arj.nameRemark.empty())
        v.ReportDamage(E_INVALIDFILENAME, name, g_arj.nameRemark);
    if (h.IsDirectory() && (v.Filename.empty() || v.Filename.back() != '/'))
        v.Filename += '/';
    v.FileDate = h.HostOS == kHostUnix ? UnixTimeToDateTime(UnixTime(h.TimeStamp)) : v.ConvertDate(h.DosDate());
    v.VersionMadeBy = h.Version;
    v.VersionNeeded = h.MinVersion;
    v.Crc = h.Crc;
    v.Encrypted = h.Garbled();
    v.ExternalAttr = h.WindowsAttributes();
    v.InternalAttr = static_cast<WORD>(v.ExternalAttr);
    v.MethodDetail = h.FileType;
    v.CompressMethod = h.Method;
    v.CompressMethodStr = v.GetCompressMethodStr(h.Method, h.FileType);
    ReportEntry(v, g_arj.firstOffset, h.IsDirectory() || h.IsVolumeLabel(), g_arj.unpackedTotal, g_arj.packedTotal);
}

// The walk stops at the end header, where less than a header is left, or
// after an entry cut short (said with it); the first two may end what is
// no archive's end.
void ArjFinish(TVirOV& v, TStream32& s)
{
    if (g_arj.endAt == ArjWalk::kSaid)
        return;
    const bool endRead = g_arj.endAt != ArjWalk::kWalking;
    const std::int64_t pos = endRead ? g_arj.endAt : v.NextHeaderOffset;
    int code = 0;
    const std::string words =
        ArjChainEnd(s, pos, v.ArchiveSize, endRead ? TArjRead::End : TArjRead::Cut, code);
    if (!words.empty())
        v.ReportDamage(code, {}, words);
}

}  // namespace

void RegisterArjListFormat() { TVirOV::RegisterListFormat({atArj, atArjExe}, TListFormat{ArjSetup, ArjStep, ArjFinish}); }
