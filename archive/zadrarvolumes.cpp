#include "zadrarvolumes.h"

#include "archive/zadgbls.h"
#include "archive/zadrecords.h"
#include "archive/zadstreams.h"
#include "archive/zadvirov.h"
#include "rtl/findfile.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

constexpr int kMainVolume = 0x01;
constexpr int kMainNumbered = 0x10;
constexpr int kMainFirstVolume = 0x100;
constexpr std::uint8_t kFileBlock = 0x74;
constexpr int kFileFromPrevious = 0x01;
constexpr std::uint8_t kEndBlock = 0x7B;
constexpr int kEndDataCrc = 0x02;
constexpr int kEndVolumeNumber = 0x08;
// More digits than any set has volumes: such a number is no place.
constexpr size_t kMostPlaceDigits = 6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// What a volume's main header and end block say of its place.
struct TVolumeFacts {
    int flags = -1;   // the main header's flags; -1 where none could be read
    int stored = -1;  // the place its end block stores, from 0; -1 without one
    // Its first file goes on from the volume before it (file flag 0x01):
    // it is no set's first volume, whatever its name.
    bool continues = false;
};

TVolumeFacts ReadFacts(const std::string& path)
{
    TVolumeFacts f;
    TFileStream32 file(path, fmOpenRead | fmShareDenyWrite);
    if (!file.Valid())
        return f;
    TBufferedReadStream32 s(&file, 65536);
    f.flags = RarMainFlags(s, 0);
    if (f.flags < 0 || !(f.flags & kMainVolume))
        return f;
    // The end block (RAR 3 and later) follows the last file: flag 0x08 adds
    // the volume's number after the data CRC that flag 0x02 adds.
    const std::int64_t size = s.Size();
    std::int64_t pos = RarFirstBlock(s, 0);
    bool fileSeen = false;
    while (pos >= 0) {
        TRarFileHeader h;
        std::int64_t next = -1;
        const TRarBlock kind = ReadRarBlock(s, pos, size, h, next);
        if (kind == TRarBlock::File && h.Type == kFileBlock && !fileSeen) {
            fileSeen = true;
            f.continues = (h.Flags & kFileFromPrevious) != 0;
        }
        if (kind == TRarBlock::End) {
            std::uint8_t b[2];
            const std::int64_t at = pos + 7 + ((h.Flags & kEndDataCrc) ? 4 : 0);
            if (h.Type == kEndBlock && (h.Flags & kEndVolumeNumber) && at + 2 <= pos + h.HeadSize &&
                TVirOV::ReadAt(s, at, b, 2))
                f.stored = b[0] | b[1] << 8;
            break;
        }
        if (kind == TRarBlock::Bad || kind == TRarBlock::Cut || next <= pos)
            break;
        pos = next;
    }
    return f;
}

// A volume's name split around the number RAR counts in it: the last run
// of digits before the extension (arc.part1.rar, arc.000.rar).
struct TNumberedName {
    std::string head;    // folder and name before the digits
    std::string digits;  // as written
    std::string tail;    // after them, the extension included
    bool part = false;   // the digits follow ".part", RAR's own way of numbering
    bool bare = false;   // the digits are the extension (name.000, name.001)
};

// An extension of three digits: volumes named name.000 or name.001 on,
// without a .rar, as some writers and file splitters name them.
constexpr size_t kBareDigits = 3;

bool SplitNumbered(const std::string& path, TNumberedName& n)
{
    const size_t slash = path.rfind('/');
    const size_t stop = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < stop)
        return false;
    if (path.size() - dot - 1 == kBareDigits &&
        std::all_of(path.begin() + static_cast<std::ptrdiff_t>(dot) + 1, path.end(), IsDigit)) {
        // The extension is the number, whatever digits the name holds
        // before it (photos2007.001).
        n.head = path.substr(0, dot + 1);
        n.digits = path.substr(dot + 1);
        n.tail.clear();
        n.part = false;
        n.bare = true;
        return true;
    }
    size_t end = dot;
    while (end > stop && !IsDigit(path[end - 1]))
        --end;
    if (end == stop)
        return false;
    size_t begin = end - 1;
    while (begin > stop && IsDigit(path[begin - 1]))
        --begin;
    n.head = path.substr(0, begin);
    n.digits = path.substr(begin, end - begin);
    n.tail = path.substr(end);
    n.part = n.head.size() >= 5 && Lower(n.head.substr(n.head.size() - 5)) == ".part";
    return n.digits.size() <= kMostPlaceDigits;
}

// Whether a volume is counted by the number in its name: the name is RAR's
// name.partN.rar, or its extension is a number alone and it is a RAR
// archive, or its main header says so.
bool CountedByNumber(const TVolumeFacts& f, const TNumberedName& n)
{
    return n.part || (n.bare && f.flags >= 0) || (f.flags >= 0 && (f.flags & kMainNumbered));
}

std::string Padded(long value, size_t width)
{
    std::string d = std::to_string(value);
    if (d.size() < width)
        d.insert(0, width - d.size(), '0');
    return d;
}

// The place a volume counted by its extension has: 1 for name.rar (and a
// self-extractor's name.exe), then .r00 2 ... .r99 101, .s00 102; 0 for
// an extension that counts no volume.
int ExtensionPlace(const std::string& path)
{
    const std::string name = Lower(ExtractFileName(path));
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return 0;
    const std::string ext = name.substr(dot + 1);
    if (ext == "rar" || ext == "exe" || ext == "sfx")
        return 1;
    if (ext.size() == 3 && ext[0] >= 'r' && ext[0] <= 'z' && IsDigit(ext[1]) && IsDigit(ext[2]))
        return (ext[0] - 'r') * 100 + (ext[1] - '0') * 10 + (ext[2] - '0') + 2;
    return 0;
}

// The place of a volume counted by its number, from its name alone.
int NumberedPlace(const TNumberedName& n)
{
    const long value = std::stol(n.digits);
    // RAR counts name.partN.rar from 1; another number may count from 0:
    // where the volume numbered 0 stands beside, or is missing but the one
    // numbered 1 goes on from a volume before it.
    if (n.part)
        return static_cast<int>(std::max(value, 1L));
    const bool fromZero = FileExists(n.head + Padded(0, n.digits.size()) + n.tail) ||
                          ReadFacts(n.head + Padded(1, n.digits.size()) + n.tail).continues;
    return static_cast<int>(std::max(value + (fromZero ? 1 : 0), 1L));
}

int Ordinal(const std::string& path, const TVolumeFacts& f)
{
    if (f.flags >= 0 && (!(f.flags & kMainVolume) || (f.flags & kMainFirstVolume)))
        return 1;
    if (f.stored >= 0)
        return f.stored + 1;
    TNumberedName n;
    if (SplitNumbered(path, n) && CountedByNumber(f, n))
        return NumberedPlace(n);
    return std::max(ExtensionPlace(path), 1);
}

// name, or the self-extractor of the same name where only that stands
// beside: a set may begin with one.
std::string ThisOrSelfExtractor(const std::string& name)
{
    if (FileExists(name))
        return name;
    const size_t dot = name.rfind('.');
    const bool upper = dot != std::string::npos && dot + 1 < name.size() && std::isupper(static_cast<unsigned char>(name[dot + 1]));
    const std::string exe = name.substr(0, dot) + (upper ? ".EXE" : ".exe");
    return FileExists(exe) ? exe : name;
}

// The name of the volume at place target of the set that the volume at
// path, at place, belongs to, whether it is there or not: its number
// counted back at the same width (name.part3.rar, name.000.rar, name.002),
// or its extension (name.r01 after name.r00, which follows name.rar; the
// set's first is name.rar whatever the later volume's extension), the
// letters in the volume's case. A set's first volume may stand beside as a
// self-extractor (.exe) instead; one of bare numbers is begun by its
// lowest number alone. Empty where no such name can be.
std::string NameAtPlace(const std::string& path, const TVolumeFacts& f, int place, int target)
{
    TNumberedName n;
    if (SplitNumbered(path, n) && CountedByNumber(f, n)) {
        const long number = std::stol(n.digits) - (place - target);
        if (number < 0)
            return {};
        const std::string name = n.head + Padded(number, n.digits.size()) + n.tail;
        return n.bare || target > 1 ? name : ThisOrSelfExtractor(name);
    }
    const int named = ExtensionPlace(path);
    const int at = target == 1 ? 1 : named - (place - target);
    if (named <= 1 || at < 1)
        return {};
    const size_t dot = path.rfind('.');
    std::string ext = at == 1 ? std::string("rar") : static_cast<char>('r' + (at - 2) / 100) + Padded((at - 2) % 100, 2);
    if (std::isupper(static_cast<unsigned char>(path[dot + 1])))
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const std::string name = path.substr(0, dot + 1) + ext;
    return at == 1 ? ThisOrSelfExtractor(name) : name;
}

}  // namespace

int RarVolumeOrdinal(const std::string& path) { return Ordinal(path, ReadFacts(path)); }

std::string RarFirstVolumeName(const std::string& path)
{
    const TVolumeFacts f = ReadFacts(path);
    const int place = Ordinal(path, f);
    return place <= 1 ? std::string() : NameAtPlace(path, f, place, 1);
}

std::string RarSetBeginning(const std::string& path, int mainFlags)
{
    // Flag 0x01: a volume of a set; 0x100: the set's first (RAR 3 and later
    // write it; an older first volume is told by its name alone).
    if (mainFlags < 0 || !(mainFlags & kMainVolume) || (mainFlags & kMainFirstVolume))
        return {};
    return RarFirstVolumeName(path);
}

std::vector<std::string> RarSetVolumes(const std::string& first)
{
    // The volumes are looked for among the folder's files, so that one that
    // is missing hides none of those after it. Only names that begin as the
    // first's do (before its number, or its extension) are read.
    TNumberedName n;
    const std::string stem = SplitNumbered(first, n) ? n.head : first.substr(0, first.rfind('.') + 1);
    const std::string folder = ExtractFilePath(first);
    const std::string prefix = ExtractFileName(stem);
    std::vector<std::pair<int, std::string>> found{{1, first}};
    TSearchRec rec;
    for (int r = FindFirst(folder + "*", faHidden, rec); r == 0; r = FindNext(rec)) {
        const std::string path = folder + rec.Name;
        if (path == first || Lower(rec.Name).compare(0, prefix.size(), Lower(prefix)) != 0)
            continue;
        const TVolumeFacts f = ReadFacts(path);
        const int place = Ordinal(path, f);
        if (place > 1 && RarFirstVolumeName(path) == first)
            found.emplace_back(place, path);
    }
    FindClose(rec);
    std::sort(found.begin(), found.end());
    std::vector<std::string> volumes;
    for (auto& f : found)
        volumes.push_back(std::move(f.second));
    return volumes;
}

std::string RarVolumeNameBefore(const std::string& path)
{
    const TVolumeFacts f = ReadFacts(path);
    const int place = Ordinal(path, f);
    return place <= 1 ? std::string() : NameAtPlace(path, f, place, place - 1);
}

std::string RarEarliestVolumeStanding(const std::string& path)
{
    const std::string first = RarFirstVolumeName(path);
    if (first.empty() || FileExists(first))
        return path;
    // The set's volumes in the order of their places, its first (missing)
    // at the head: the next is the earliest there is, path at the latest.
    const std::vector<std::string> volumes = RarSetVolumes(first);
    return volumes.size() > 1 ? volumes[1] : path;
}
