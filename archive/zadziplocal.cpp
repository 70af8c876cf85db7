/*
 * Finds and checks ZIP local headers. ReadLocalHeader reads the fixed fields and stored name at an
 * offset, decoding both when VerSig reports the header as coded. LocalHeaderNames accepts a header
 * whose name matches and whose CRC, if it holds one, agrees. TStrayLocalSearch::Find tries the
 * stored offset, then scans forward from placed+1 and from stored+1. Each Scan draws on a byte
 * budget kept per search object, so repeated misses stop reading once it is spent.
 */
#include "archive/zadziplocal.h"

#include "archive/zadheaders.h"
#include "archive/zadstreams.h"

#include <algorithm>
#include <vector>

namespace {

bool ReadExactAt(TStream32& s, std::int64_t pos, void* buf, std::int32_t n)
{
    if (n == 0)
        return true;
    if (pos < 0 || s.Seek(pos, soBeginning) != pos)
        return false;
    return s.Read(buf, n) == n;
}

}  // namespace

bool ReadLocalHeader(TStream32& stream, std::int64_t at, TLocal& header, std::string& rawName,
                     std::optional<std::size_t> nameLength)
{
    std::uint8_t lh[TLocal::kSize];
    if (at < 0 || !ReadExactAt(stream, at, lh, TLocal::kSize))
        return false;
    bool coded = false;
    if (VerSig(LoadLe32(lh), htLocal, coded) != htLocal)
        return false;
    if (coded)
        DecodeHeader(lh, htLocal);
    header = TLocal::Parse(lh);
    // The length is compared before the name is read, so a candidate with the wrong length is
    // rejected without reading its name bytes.
    if (nameLength && header.NameLength != *nameLength)
        return false;
    rawName.assign(header.NameLength, '\0');
    if (!ReadExactAt(stream, at + TLocal::kSize, rawName.data(), header.NameLength))
        return false;
    if (coded)
        DecodeFilename(rawName.data(), rawName.size());
    return true;
}

bool LocalHeaderNames(TStream32& stream, std::int64_t at, const std::string& rawName, const std::uint32_t* crc)
{
    TLocal local;
    std::string name;
    if (!ReadLocalHeader(stream, at, local, name, rawName.size()))
        return false;
    // A header whose sizes and CRC follow its data holds no CRC of its own.
    const bool holdsCrc = !(local.Flags & 0x0008) && local.Crc != 0;
    return name == rawName && (crc == nullptr || !holdsCrc || local.Crc == *crc);
}

std::int64_t TStrayLocalSearch::Scan(TStream32& stream, std::int64_t from, const std::string& rawName)
{
    return Scan(stream, from, rawName, nullptr);
}

std::int64_t TStrayLocalSearch::Scan(TStream32& stream, std::int64_t from, const std::string& rawName,
                                     const std::uint32_t* crc)
{
    const std::int64_t size = stream.Size();
    if (from < 0 || from >= size || m_budget <= 0)
        return -1;
    // The block is capped by the bytes left in the file, by kReach and by the remaining budget.
    // For example, from 100 in a 1000-byte file with a full budget, 900 bytes are read. The budget
    // is charged even when the read below fails.
    const auto avail = static_cast<std::int32_t>(std::min<std::int64_t>({size - from, kReach, m_budget}));
    m_budget -= avail;
    std::vector<std::uint8_t> block(static_cast<size_t>(avail));
    if (avail < 4 || !ReadExactAt(stream, from, block.data(), avail))
        return -1;
    for (std::int32_t k = 0; k + 4 <= avail; ++k) {
        bool coded = false;
        // The 0x50 byte test skips most offsets cheaply. Each candidate is confirmed by rereading
        // its whole header from the stream, so a header starting near the block's end is still
        // read in full.
        if (block[static_cast<size_t>(k)] == 0x50 &&
            VerSig(LoadLe32(&block[static_cast<size_t>(k)]), htLocal, coded) == htLocal &&
            LocalHeaderNames(stream, from + k, rawName, crc))
            return from + k;
    }
    return -1;
}

std::int64_t TStrayLocalSearch::Find(TStream32& stream, std::int64_t placed, std::int64_t stored,
                                     const std::string& rawName, std::uint32_t crc)
{
    // The caller has already tried placed, so stored is checked only when it differs from placed.
    if (stored != placed && LocalHeaderNames(stream, stored, rawName, &crc))
        return stored;
    std::int64_t at = Scan(stream, placed + 1, rawName, &crc);
    if (at < 0 && stored != placed)
        at = Scan(stream, stored + 1, rawName, &crc);
    return at;
}

std::string StrayLocalRemark(std::int64_t placed, std::int64_t found)
{
    // A negative placed is reported as a distance before the file start: placed -12 gives "12
    // bytes before the start of the file".
    const std::string where = placed < 0 ? std::to_string(-placed) + " bytes before the start of the file"
                                         : "at offset " + std::to_string(placed) + ", where none is";
    return "the central directory places its local header " + where + "; the header that names it at offset " +
           std::to_string(found) + " was read";
}
