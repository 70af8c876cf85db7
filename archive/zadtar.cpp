#include "archive/zadtar.h"

#include "archive/zadentrynames.h"
#include "archive/zadgbls.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kName = 0, kNameLen = 100;
constexpr int kSize = 124, kSizeLen = 12;
constexpr int kMTime = 136, kMTimeLen = 12;
constexpr int kChkSum = 148, kChkSumLen = 8;
constexpr int kTypeFlag = 156;
constexpr int kLinkName = 157, kLinkNameLen = 100;
constexpr int kMagic = 257;
constexpr int kPrefix = 345, kPrefixLen = 155;
constexpr int kStarMagic = 508, kStarPrefixLen = 131;

// Long names and pax records are read whole; anything larger is no name.
constexpr std::int64_t kMaxRecordData = 1 << 20;
// A sparse map holds no more segments than this (16 MB of map).
constexpr size_t kMaxSegments = 1 << 20;
constexpr int kSparseMap = 386, kSparseExtended = 482, kRealSize = 483;
constexpr int kMode = 100, kModeLen = 8;

std::string FieldText(const std::uint8_t* field, int length)
{
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, static_cast<size_t>(length)));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<size_t>(end - field) : static_cast<size_t>(length));
}

std::string WithoutTrailingSlashes(std::string name)
{
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

// A decimal number of pax text; false for anything else or past 2^63 - 1.
bool Decimal(const std::string& text, std::int64_t& value)
{
    value = 0;
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// A pax time: seconds since 1970 with an optional sign and fraction.
bool PaxTime(const std::string& text, std::int64_t& seconds, std::int32_t& nanoseconds)
{
    const bool negative = !text.empty() && text[0] == '-';
    const std::string digits = negative ? text.substr(1) : text;
    const size_t dot = digits.find('.');
    std::int64_t whole = 0;
    if (!Decimal(digits.substr(0, dot), whole))
        return false;
    std::int32_t fraction = 0;
    if (dot != std::string::npos) {
        const std::string f = digits.substr(dot + 1);
        for (size_t i = 0; i < 9; ++i) {
            const char c = i < f.size() ? f[i] : '0';
            if (c < '0' || c > '9')
                return false;
            fraction = fraction * 10 + (c - '0');
        }
    }
    seconds = negative ? -whole : whole;
    nanoseconds = fraction;
    if (negative && fraction > 0) {
        --seconds;
        nanoseconds = 1'000'000'000 - fraction;
    }
    return true;
}

// What the pax records before an entry say of it.
struct TPax {
    std::string path, linkPath;
    std::int64_t size = 0;
    bool hasSize = false;
    bool hasMTime = false;
    std::int64_t mtime = 0;
    std::int32_t mtimeNs = 0;
    // GNU's sparse records.
    std::int64_t sparseMajor = -1, sparseMinor = -1;
    std::int64_t sparseSize = -1;
    std::string sparseName;
    std::vector<TTarSegment> map;
    std::int64_t pendingOffset = -1;
    bool mapBad = false;
    bool sparse = false;
};

// A pax value taken as tar takes it: up to a NUL byte it holds, with a
// remark of the entry's saying so.
std::string PaxText(const std::string& value, const char* what, std::vector<std::pair<int, std::string>>& remarks)
{
    size_t cutAt = 0;
    std::string text = NameBeforeNul(value, cutAt);
    if (cutAt != std::string::npos) {
        if (std::string(what) == "path")
            remarks.emplace_back(E_INVALIDFILENAME, NulCutRemark(cutAt));
        else
            remarks.emplace_back(E_BADHEADR, std::string("its pax ") + what + " holds a NUL byte after " +
                                                 std::to_string(cutAt) + " bytes; it is taken up to it");
    }
    return text;
}

// pax extended header records: "<length> <key>=<value>\n", the length
// counting the whole record. Records are read up to the first that cannot
// be (its length out of range, no '=', no newline at its end), which, as
// for tar and bsdtar, is damage to say; the records before it count.
void ApplyPax(const std::string& data, std::int64_t headerAt, TPax& pax, std::vector<std::pair<int, std::string>>& remarks)
{
    size_t pos = 0;
    const auto bad = [&](const char* why) {
        remarks.emplace_back(E_BADHEADR, "the pax header at offset " + std::to_string(headerAt) +
                                             " holds a record that cannot be read (" + why + ", at byte " +
                                             std::to_string(pos) + "); the records from there on are left out");
    };
    while (pos < data.size()) {
        // Padding after the last record.
        if (data.find_first_not_of('\0', pos) == std::string::npos)
            return;
        size_t p = pos;
        std::int64_t len = 0;
        while (p < data.size() && data[p] >= '0' && data[p] <= '9' && len < kMaxRecordData)
            len = len * 10 + (data[p++] - '0');
        if (p >= data.size() || data[p] != ' ' || len <= static_cast<std::int64_t>(p - pos) ||
            static_cast<size_t>(len) > data.size() - pos)
            return bad("its length is out of range");
        const std::string record = data.substr(p + 1, pos + static_cast<size_t>(len) - p - 1);
        const size_t eq = record.find('=');
        if (record.empty() || record.back() != '\n')
            return bad("it does not end in a newline");
        if (eq == std::string::npos)
            return bad("it has no '='");
        pos += static_cast<size_t>(len);
        const std::string key = record.substr(0, eq);
        const std::string value = record.substr(eq + 1, record.size() - eq - 2);
        std::int64_t v = 0;
        if (key == "path") {
            pax.path = PaxText(value, "path", remarks);
        } else if (key == "linkpath") {
            pax.linkPath = PaxText(value, "linkpath", remarks);
        } else if (key == "size") {
            if (Decimal(value, v)) {
                pax.size = v;
                pax.hasSize = true;
            }
        } else if (key == "mtime") {
            pax.hasMTime = PaxTime(value, pax.mtime, pax.mtimeNs);
        } else if (key == "GNU.sparse.major") {
            pax.sparseMajor = Decimal(value, v) ? v : -1;
        } else if (key == "GNU.sparse.minor") {
            pax.sparseMinor = Decimal(value, v) ? v : -1;
        } else if (key == "GNU.sparse.name") {
            pax.sparseName = value;
        } else if (key == "GNU.sparse.size" || key == "GNU.sparse.realsize") {
            pax.sparseSize = Decimal(value, v) ? v : -1;
            pax.sparse = true;
        } else if (key == "GNU.sparse.offset") {
            pax.mapBad = pax.mapBad || pax.pendingOffset >= 0 || !Decimal(value, pax.pendingOffset);
        } else if (key == "GNU.sparse.numbytes") {
            if (pax.pendingOffset < 0 || !Decimal(value, v))
                pax.mapBad = true;
            else if (pax.map.size() < kMaxSegments)
                pax.map.push_back({pax.pendingOffset, v});
            else
                pax.mapBad = true;
            pax.pendingOffset = -1;
        } else if (key == "GNU.sparse.map") {
            std::vector<std::int64_t> numbers;
            size_t from = 0;
            while (from <= value.size() && numbers.size() < 2 * kMaxSegments) {
                const size_t comma = value.find(',', from);
                const std::string item = value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                if (!Decimal(item, v)) {
                    pax.mapBad = true;
                    break;
                }
                numbers.push_back(v);
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            if (numbers.size() % 2)
                pax.mapBad = true;
            for (size_t i = 0; i + 1 < numbers.size(); i += 2)
                pax.map.push_back({numbers[i], numbers[i + 1]});
        }
    }
}

// Types whose header has no data behind it, whatever its size field says.
bool HasNoData(char type) { return type >= '1' && type <= '6'; }

// The types tar and bsdtar know; what else a header says is extracted as a
// file. 'A' is a Solaris ACL of the member after it, which bsdtar applies
// and GNU tar would write as a file of ACL text: a record, not a member.
bool KnownType(char type) { return type == 0 || std::strchr("01234567ADKLMSVXgx", type) != nullptr; }

// Records: headers whose data describe something else than a file. Those
// that describe the member after them make that member due.
bool IsRecord(char type) { return std::strchr("ALKxXgV", type) != nullptr && type != 0; }
bool DescribesNextMember(char type) { return type != 'g' && type != 'V'; }

const char* RecordKind(char type)
{
    switch (type) {
    case 'A': return "ACL header";
    case 'L': return "long name";
    case 'K': return "long link name";
    case 'g': return "global pax header";
    case 'V': return "volume label";
    default: return "pax header";
    }
}

std::string Bytes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

std::string MemberDue(char recordType, std::int64_t recordAt)
{
    return std::string("the archive ends after the ") + RecordKind(recordType) + " at offset " + std::to_string(recordAt) +
           ", where the member it describes is due";
}

// The entry's name: a pax path, else a GNU long name, else the name field
// with the POSIX prefix in front. GNU's formats ("ustar  ") keep the access
// and change times where POSIX keeps the prefix, and star's ("tar\0" at the
// header's end) a prefix of 131 bytes.
std::string HeaderName(const std::uint8_t* h, const std::string& longName, const TPax& pax)
{
    if (!pax.sparseName.empty())
        return pax.sparseName;
    if (!pax.path.empty())
        return pax.path;
    if (!longName.empty())
        return longName;
    std::string name = FieldText(h + kName, kNameLen);
    if (std::memcmp(h + kMagic, "ustar\0", 6) == 0) {
        const int prefixLen = std::memcmp(h + kStarMagic, "tar\0", 4) == 0 ? kStarPrefixLen : kPrefixLen;
        const std::string prefix = FieldText(h + kPrefix, prefixLen);
        if (!prefix.empty())
            name = prefix + "/" + name;
    }
    return name;
}

bool EndsInSlash(const std::uint8_t* h, const std::string& longName, const TPax& pax)
{
    const std::string name = HeaderName(h, longName, pax);
    return !name.empty() && name.back() == '/';
}

// Whether a map fits its file and its data: segments in order, none past
// the real size, no more bytes than the entry stores.
bool MapHolds(const std::vector<TTarSegment>& map, std::int64_t realSize, std::int64_t stored)
{
    std::int64_t end = 0, total = 0;
    for (const TTarSegment& s : map) {
        if (s.Offset < end || s.Size < 0 || s.Offset > realSize || s.Size > realSize - s.Offset || s.Size > stored - total)
            return false;
        end = s.Offset + s.Size;
        total += s.Size;
    }
    return true;
}

} // namespace

std::uint32_t CalcCheckSum(const std::uint8_t* header)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < kTarBlock; ++i)
        sum += (i >= kChkSum && i < kChkSum + kChkSumLen) ? 32u : header[i];
    return sum;
}

bool ValidateTarHeader(const std::uint8_t* header)
{
    std::int64_t stored = 0;
    if (!TarNumber(header + kChkSum, kChkSumLen, stored))
        return false;
    if (stored == CalcCheckSum(header))
        return true;
    // Old Sun and System V tars summed the bytes as signed values.
    std::int64_t signedSum = 0;
    for (int i = 0; i < kTarBlock; ++i)
        signedSum += (i >= kChkSum && i < kChkSum + kChkSumLen) ? 32 : static_cast<std::int8_t>(header[i]);
    return stored == signedSum;
}

bool IsTarZeroBlock(const std::uint8_t* block) { return CalcCheckSum(block) == 32u * kChkSumLen; }

bool TarNumber(const std::uint8_t* field, int length, std::int64_t& value, bool allowNegative)
{
    value = 0;
    int i = 0;
    // A NUL in front: a writer whose previous field overflowed into this one.
    if (length > 0 && field[0] == 0)
        i = 1;
    while (i < length && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    if (i < length && (field[i] & 0x80)) {
        // Base-256: big-endian two's complement with the top bit as flag;
        // a negative number (0xFF first) is no size, only a time.
        if (field[i] == 0xFF) {
            if (!allowNegative)
                return false;
            std::int64_t v = -1;
            for (++i; i < length; ++i) {
                if (v < (INT64_MIN >> 8))
                    return false;
                v = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << 8) | field[i];
            }
            value = v;
            return true;
        }
        std::uint64_t v = field[i] & 0x7F;
        for (++i; i < length; ++i) {
            if (v > (static_cast<std::uint64_t>(INT64_MAX) >> 8))
                return false;
            v = (v << 8) | field[i];
        }
        value = static_cast<std::int64_t>(v);
        return true;
    }
    for (; i < length && field[i] >= '0' && field[i] <= '7'; ++i) {
        if (value > (INT64_MAX >> 3))
            return false;
        value = (value << 3) | (field[i] - '0');
    }
    // The number ends at a NUL or a blank (or the field's end); a field
    // without digits is 0. Anything else is no number.
    return i == length || field[i] == 0 || field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r');
}

bool NameTarEntry(TTarEntry& e, TUnnamedEntries& unnamed)
{
    if (!e.Name.empty())
        return true;
    if (e.IsDir())
        return false;
    e.Name = unnamed.Next();
    e.Remarks.emplace_back(E_INVALIDFILENAME, TUnnamedEntries::Remark(e.Number, e.Name));
    return true;
}

bool TTarEntry::Listed() const { return IsFile() || IsLink() || IsDir() || IsContinued(); }

std::uint32_t TarUnixMode(const TTarEntry& e)
{
    if (e.Mode < 0)
        return 0;
    const std::uint32_t type = e.IsDir() ? 0040000 : e.Type == '2' ? 0120000 : 0100000;
    return type | (static_cast<std::uint32_t>(e.Mode) & 07777);
}

std::string TarOddFieldsText(const TTarEntry& e)
{
    return "its " + e.OddFields + (e.OddFields.find(" and ") == std::string::npos ? " field holds" : " fields hold") +
           " no number; it is read without " + (e.OddFields.find(" and ") == std::string::npos ? "it" : "them");
}

TTarReader::TTarReader(TStream32& stream, std::int64_t position, const TNameDecoder& names, bool translate,
                       int membersBefore)
    : m_stream(stream), m_names(names), m_translate(translate), m_size(stream.Size()), m_pos(position),
      m_members(membersBefore)
{
}

bool TTarReader::ReadData(std::int64_t offset, std::int64_t size, std::string& data)
{
    if (size > kMaxRecordData)
        return false;
    data.assign(static_cast<size_t>(size), '\0');
    return size == 0 || (m_stream.Seek(offset, soBeginning) == offset && m_stream.Read(data.data(), size) == size);
}

bool TTarReader::ReadGnuSparse(const std::uint8_t* header, std::int64_t& dataAt, TTarEntry& e)
{
    auto take = [&e](const std::uint8_t* pairs, int count) {
        for (int i = 0; i < count; ++i) {
            std::int64_t offset = 0, size = 0;
            const std::uint8_t* p = pairs + 24 * i;
            if (p[0] == 0)
                break;  // the map ends at an empty pair
            if (!TarNumber(p, 12, offset) || !TarNumber(p + 12, 12, size) || e.Segments.size() >= kMaxSegments) {
                e.SparseBad = true;
                break;
            }
            e.Segments.push_back({offset, size});
        }
    };
    take(header + kSparseMap, 4);
    if (!TarNumber(header + kRealSize, 12, e.RealSize))
        e.SparseBad = true;
    bool more = header[kSparseExtended] != 0;
    std::uint8_t block[kTarBlock];
    while (more) {
        if (dataAt > m_size - kTarBlock || m_stream.Seek(dataAt, soBeginning) != dataAt ||
            m_stream.Read(block, kTarBlock) != kTarBlock)
            return false;
        dataAt += kTarBlock;
        take(block, 21);
        more = block[504] != 0 && !e.SparseBad;
    }
    return true;
}

void TTarReader::ReadSparseMap(TTarEntry& e)
{
    // Decimal numbers, each ending in a newline: the count, then an offset
    // and a size per segment; the data begin at the next block boundary.
    std::string text;
    const std::int64_t room = std::min<std::int64_t>(e.Size, kMaxRecordData);
    if (!ReadData(e.DataOffset, room, text)) {
        e.SparseBad = true;
        return;
    }
    size_t at = 0;
    auto next = [&](std::int64_t& value) {
        const size_t nl = text.find('\n', at);
        if (nl == std::string::npos || !Decimal(text.substr(at, nl - at), value))
            return false;
        at = nl + 1;
        return true;
    };
    std::int64_t count = 0;
    if (!next(count) || count < 0 || static_cast<std::uint64_t>(count) > kMaxSegments) {
        e.SparseBad = true;
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        TTarSegment seg;
        if (!next(seg.Offset) || !next(seg.Size)) {
            e.SparseBad = true;
            return;
        }
        e.Segments.push_back(seg);
    }
    const std::int64_t mapBytes = (static_cast<std::int64_t>(at) + kTarBlock - 1) / kTarBlock * kTarBlock;
    e.SegmentsOffset = e.DataOffset + mapBytes;
    if (mapBytes > e.Size)
        e.SparseBad = true;
}

TTarReader::TStep TTarReader::SkipDamage(std::int64_t at, const char* why)
{
    m_damagedAt = at;
    m_damage = why;
    std::uint8_t b[kTarBlock];
    std::int64_t q = at + kTarBlock;
    for (;; q += kTarBlock) {
        // No header follows: what is left is the damage's.
        if (q > m_size - kTarBlock || m_stream.Seek(q, soBeginning) != q || m_stream.Read(b, kTarBlock) != kTarBlock) {
            q = m_size;
            break;
        }
        if (IsTarZeroBlock(b) || ValidateTarHeader(b))
            break;
    }
    m_pos = q;
    m_cut.clear();
    return TStep::Damaged;
}

TTarReader::TStep TTarReader::CutAt(std::string words)
{
    m_cut = std::move(words);
    m_pos = m_size;
    m_ended = true;
    return TStep::Cut;
}

std::string TTarReader::Damage() const
{
    if (!m_cut.empty())
        return m_cut;
    std::string words = "the header at offset " + std::to_string(m_damagedAt) + " is damaged (" + m_damage + "); ";
    std::uint8_t b[kTarBlock];
    const bool header = m_pos <= m_size - kTarBlock && m_stream.Seek(m_pos, soBeginning) == m_pos &&
                        m_stream.Read(b, kTarBlock) == kTarBlock && !IsTarZeroBlock(b);
    return words + (header ? "skipped to the next header at offset " + std::to_string(m_pos) : std::string("no header follows it"));
}

TTarReader::TStep TTarReader::Next(TTarEntry& e)
{
    std::string longName, longLink;
    TPax pax;
    std::vector<std::pair<int, std::string>> remarks;
    // The record read last, and the first of those that describe the
    // member to come (-1: none).
    std::int64_t lastAt = -1, dueAt = -1;
    char lastType = 0, dueType = 0;
    // The pax extended headers before the member, and where they stand.
    int paxHeaders = 0;
    std::int64_t firstPaxAt = -1, lastPaxAt = -1;
    std::uint8_t h[kTarBlock];
    for (;;) {
        if (m_ended)
            return TStep::End;
        // The end of the file where a header would start ends the archive,
        // unless records wait for their member or the file ends elsewhere.
        if (m_pos > m_size - kTarBlock) {
            if (m_pos == m_size && dueAt < 0)
                return TStep::End;
            if (m_pos < m_size)
                return CutAt("the archive ends inside the header at offset " + std::to_string(m_pos) + ": " +
                             Bytes(m_size - m_pos) + " of its 512 are there");
            if (dueAt >= 0)
                return CutAt(MemberDue(dueType, dueAt));
            return CutAt(std::string("the archive ends inside the padding after the ") + RecordKind(lastType) +
                         " at offset " + std::to_string(lastAt));
        }
        if (m_stream.Seek(m_pos, soBeginning) != m_pos || m_stream.Read(h, kTarBlock) != kTarBlock)
            return CutAt("the header at offset " + std::to_string(m_pos) + " cannot be read");
        // A zero block ends the archive (tar stops at the first one too);
        // any other block that is no header is damage, passed over.
        if (IsTarZeroBlock(h)) {
            if (dueAt >= 0)
                return CutAt(MemberDue(dueType, dueAt));
            return TStep::End;
        }
        if (!ValidateTarHeader(h))
            return SkipDamage(m_pos, "its checksum does not match");
        std::int64_t size = 0;
        if (!TarNumber(h + kSize, kSizeLen, size))
            return SkipDamage(m_pos, "its size field holds no number");
        const char type = static_cast<char>(h[kTypeFlag]);
        const bool record = IsRecord(type);
        if (pax.hasSize && !record)
            size = pax.size;
        // Links, folders, devices and FIFOs have no data (GNU's 'D' folder
        // has its dump list).
        if (HasNoData(type) || (type == 0 && EndsInSlash(h, longName, pax)))
            size = 0;
        const std::int64_t here = m_pos;
        std::int64_t dataAt = m_pos + kTarBlock;
        TTarEntry sparse;
        if (type == 'S' && !ReadGnuSparse(h, dataAt, sparse))
            return CutAt("the archive ends inside the sparse map of the member at offset " + std::to_string(here));
        const std::int64_t padded = size + ((kTarBlock - size % kTarBlock) % kTarBlock);
        const std::int64_t there = m_size - dataAt;  // the bytes after the header
        // The next header; past the end of the file when the data or their
        // padding are cut.
        m_pos = size > there ? m_size + 1 : dataAt + padded;
        if (record) {
            if (size > there)
                return CutAt(std::string("the archive ends inside the data of the ") + RecordKind(type) + " at offset " +
                             std::to_string(here) + ": " + Bytes(there) + " of " + std::to_string(size) + " are there");
            lastAt = here;
            lastType = type;
            if (DescribesNextMember(type) && dueAt < 0) {
                dueAt = here;
                dueType = type;
            }
            std::string data;
            const bool read = type == 'L' || type == 'K' || type == 'x' || type == 'X';
            if (read && !ReadData(dataAt, size, data)) {
                remarks.emplace_back(E_BADHEADR, std::string("the ") + RecordKind(type) + " at offset " + std::to_string(here) +
                                                     " holds " + Bytes(size) + ", more than this reader takes; it is passed over");
                continue;
            }
            if (type == 'V')
                m_label = FieldText(h + kName, kNameLen);
            if (type == 'L' || type == 'K')
                (type == 'L' ? longName : longLink) =
                    FieldText(reinterpret_cast<const std::uint8_t*>(data.data()), static_cast<int>(data.size()));
            else if (type == 'x' || type == 'X') {  // 'X': pax records as Solaris tar marks them
                // A later extended header for the same member replaces the
                // earlier one whole, as tar, bsdtar and 7z read two of them:
                // its records hold, and none of the earlier one's is kept.
                // Writers put one before a member; more are said.
                pax = TPax{};
                if (paxHeaders++ == 0)
                    firstPaxAt = here;
                lastPaxAt = here;
                ApplyPax(data, here, pax, remarks);
            }
            continue;
        }
        e = std::move(sparse);
        ++m_members;
        e.Number = m_members;
        if (paxHeaders > 1)
            remarks.emplace_back(E_BADHEADR, std::to_string(paxHeaders) + " pax headers describe it, the first at offset " +
                                                 std::to_string(firstPaxAt) + "; the last, at offset " +
                                                 std::to_string(lastPaxAt) + ", was read alone");
        e.Remarks = std::move(remarks);
        if (size > there) {
            e.Cut = "the archive ends inside its data: " + Bytes(there) + " of " +
                    std::to_string(size) + " are there";
            e.DataCut = true;
        } else if (padded > there) {
            e.Cut = "the archive ends inside the padding after its data";
        }
        if (!e.Cut.empty()) {
            m_ended = true;
            m_pos = m_size;
        }
        const std::string name = HeaderName(h, longName, pax);
        const std::string stored = WithoutTrailingSlashes(name);
        if (!m_names.DecodeLegacyUnixName(stored, m_translate, e.Name))
            e.Name = EscapeInvalidUtf8(stored);
        const std::string link =
            !pax.linkPath.empty() ? pax.linkPath : !longLink.empty() ? longLink : FieldText(h + kLinkName, kLinkNameLen);
        if (!m_names.DecodeLegacyUnixName(link, m_translate, e.LinkName))
            e.LinkName = link;
        e.Type = type;
        // A directory named only by its trailing slash (old archives).
        if (type == 0 && !name.empty() && name.back() == '/')
            e.Type = '5';
        e.UnknownType = !KnownType(type);
        e.Size = size;
        std::int64_t mtime = 0;
        if (pax.hasMTime) {
            e.MTime = pax.mtime;
            e.MTimeNs = pax.mtimeNs;
            e.HasMTime = true;
        } else if (TarNumber(h + kMTime, kMTimeLen, mtime, true)) {
            e.MTime = mtime;
            e.HasMTime = true;
        } else {
            e.OddFields = "modification time";
        }
        std::int64_t mode = 0;
        if (TarNumber(h + kMode, kModeLen, mode))
            e.Mode = static_cast<std::int32_t>(mode & 07777);
        else
            e.OddFields += e.OddFields.empty() ? "mode" : " and mode";
        e.CheckSum = CalcCheckSum(h);
        e.HeaderOffset = here;
        e.DataOffset = dataAt;
        e.SegmentsOffset = dataAt;
        if (type == 'S') {
            e.Sparse = true;
        } else if (pax.sparse || pax.sparseMajor >= 0 || !pax.map.empty()) {
            e.Sparse = true;
            e.RealSize = pax.sparseSize;
            e.SparseBad = pax.mapBad || pax.sparseSize < 0;
            if (pax.sparseMajor == 1 && pax.sparseMinor == 0)
                ReadSparseMap(e);
            else if (pax.sparseMajor > 1 || (pax.sparseMajor == 1 && pax.sparseMinor != 0))
                e.SparseBad = true;  // a map format that came after these
            else
                e.Segments = pax.map;
        }
        if (e.Sparse && !e.SparseBad)
            e.SparseBad = !MapHolds(e.Segments, e.RealSize, size - (e.SegmentsOffset - e.DataOffset));
        return TStep::Entry;
    }
}
