// Finding a ZIP entry's local header where the central directory does not
// place it. Writers and damage leave three shapes the peers read through:
// offsets that do not count the data descriptors after stored entries (the
// directory then lies past where the end record says, and the first
// entries' headers are where their offsets say without that shift), a
// file whose middle was cut away (the shift is negative and holds only for
// the entries after the cut), and headers moved by a few bytes. A header
// found elsewhere counts only where it names the entry as stored and, when
// it holds a CRC, the entry's CRC; the search is bounded per archive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class TStream32;
struct TLocal;

class TStrayLocalSearch {
public:
    // The bytes scanned for headers over one archive, at most: a directory
    // of many entries whose headers are all missing costs no more.
    static constexpr std::int64_t kBudget = std::int64_t{64} << 20;
    // How far after a place a moved header is looked for.
    static constexpr std::int32_t kReach = 32768;

    // Where the entry's local header is, when none is at placed (its stored
    // offset with the archive's shift): at stored itself, else the first
    // header naming it within kReach bytes after placed or after stored;
    // -1 where none is found.
    std::int64_t Find(TStream32& stream, std::int64_t placed, std::int64_t stored, const std::string& rawName,
                      std::uint32_t crc);
    // The first header naming rawName within kReach bytes from `from` on
    // (any CRC); -1 where none is.
    std::int64_t Scan(TStream32& stream, std::int64_t from, const std::string& rawName);

private:
    std::int64_t Scan(TStream32& stream, std::int64_t from, const std::string& rawName, const std::uint32_t* crc);
    std::int64_t m_budget = kBudget;
};

// Reads the local header at `at`: its fixed fields into header and its
// stored name into rawName, both decoded where header encryption coded
// them. False where no local header is there or it cannot be read whole;
// with nameLength, also where the stored name is of another length (its
// bytes are then not read).
bool ReadLocalHeader(TStream32& stream, std::int64_t at, TLocal& header, std::string& rawName,
                     std::optional<std::size_t> nameLength = std::nullopt);

// Whether a local header at `at` names the entry: its stored name is rawName
// (headers coded by header encryption decoded first) and, where crc is
// given and the header holds a CRC of its own, the CRCs agree.
bool LocalHeaderNames(TStream32& stream, std::int64_t at, const std::string& rawName, const std::uint32_t* crc);

// What is said of an entry whose local header was found elsewhere.
std::string StrayLocalRemark(std::int64_t placed, std::int64_t found);
