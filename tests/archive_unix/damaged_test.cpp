// An entry whose data fail their check (one byte of the archive changed),
// extracted where files of the user's stand at the archive's names and the
// user agreed to replace them. A damaged entry never replaces a file: the
// user's stays as it was and the entry fails, saying so. Into an empty
// folder the damaged data are written under the entry's name where the
// format's peers write them (ZIP, LHA, BH), and not at all elsewhere; the
// sound entries of the same run replace the user's files as agreed.
#include "every_format.h"
#include "unix_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

namespace {

struct DamageCase {
    std::string archive;
    std::string password;
    // Whether a damaged entry's data are written under its name into an
    // empty folder (as unzip and lhasa write them).
    bool writesDamaged;
};

std::vector<DamageCase> DamageCases()
{
    return {
        {SuiteFixture("archive_extract/fixtures/stored.zip"), "", true},
        {SuiteFixture("archive_extract/fixtures/deflated.zip"), "", true},
        {SuiteFixture("archive_extract/fixtures/deflate64.zip"), "", true},
        {SuiteFixture("archive_extract/fixtures/legacy.zip"), "", true},
        {SuiteFixture("archive_extract/fixtures/aes256.zip"), "Secret1", false},
        {SuiteFixture("archive_extract/fixtures/gztar/plain.gz"), "", false},
        {SuiteFixture("arc_lzh/fixtures/lzh/level2.lzh"), "", true},
        {SuiteFixture("arc_lzh/fixtures/lzh/stored.lzh"), "", true},
        {SuiteFixture("arc_lzh/fixtures/zoo/mixed.zoo"), "", false},
        {SuiteFixture("arc_lzh/fixtures/bh/mixed.bh"), "secret", true},
        {SuiteFixture("arc_arj/fixtures/m0.arj"), "", false},
        {SuiteFixture("arc_arj/fixtures/m4.arj"), "", false},
        {SuiteFixture("arc_cab_rar/fixtures/arc/stored.arc"), "", false},
        {SuiteFixture("arc_cab_rar/fixtures/arc/mixed.arc"), "", false},
        {SuiteFixture("arc_cab_rar/fixtures/cab/mszip.cab"), "", false},
        {SuiteFixture("arc_cab_rar/fixtures/cab/stored.cab"), "", false},
        {SuiteFixture("arc_cab_rar/fixtures/rar/single.rar"), "", false},
    };
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The entries (paths below dir) whose OnEnd said they passed, or failed.
std::set<std::string> EndedEntries(const UnixExtraction& x, const std::string& dir, bool passed)
{
    std::set<std::string> ended;
    for (const auto& [name, pass] : x.ended)
        if (pass == passed)
            ended.insert(std::filesystem::path(name).lexically_relative(dir).string());
    return ended;
}

struct Damaged {
    std::string archive;  // the copy with one byte changed
    std::string entry;    // an entry that fails because of it
};

// Changes one byte of the archive, from its middle on, until an entry
// fails its check while the archive is still read (and, with
// writesDamaged, its damaged data are written under its name).
Damaged DamageOneByte(const DamageCase& c, const UnixExtraction& whole, const TempDir& box)
{
    const std::string bytes = ReadAll(c.archive);
    // The copy keeps the archive's name, which gzip's entry may take.
    std::filesystem::create_directories(box.Path("damaged"));
    const std::string copy = box.Path("damaged/" + std::filesystem::path(c.archive).filename().string());
    for (std::size_t at = bytes.size() / 2; at < bytes.size() && at < bytes.size() / 2 + 400; ++at) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x55);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << damaged;
        TempDir out;
        const UnixExtraction x =
            ExtractArchive(copy, out.Root(), {}, [&](TCustomDClass& e) { e.Password = c.password; });
        for (const std::string& rel : EndedEntries(x, out.Root(), false)) {
            const auto sound = whole.files.find(rel);
            const auto written = x.files.find(rel);
            if (sound == whole.files.end())
                continue;
            const bool damagedWritten = written != x.files.end() && written->second != sound->second;
            if (damagedWritten == c.writesDamaged && (damagedWritten || written == x.files.end()))
                return {copy, rel};
        }
    }
    return {};
}

TEST(DamagedEntry, NeverReplacesAFileOfTheUsers)
{
    for (const DamageCase& c : DamageCases()) {
        SCOPED_TRACE(c.archive);
        TempDir box;
        TempDir reference;
        const UnixExtraction whole =
            ExtractArchive(c.archive, reference.Root(), {}, [&](TCustomDClass& x) { x.Password = c.password; });
        ASSERT_FALSE(whole.files.empty());
        const Damaged d = DamageOneByte(c, whole, box);
        ASSERT_FALSE(d.entry.empty()) << "no byte changed makes an entry fail "
                                      << (c.writesDamaged ? "with its data written" : "with nothing written");

        const std::string out = box.Path("out") + "/";
        std::map<std::string, std::string> users;
        for (const auto& [rel, bytes] : whole.files) {
            std::filesystem::create_directories(std::filesystem::path(out + rel).parent_path());
            users[rel] = "the user's " + rel + "\n";
            std::ofstream(out + rel, std::ios::binary) << users[rel];
        }
        const UnixExtraction x = ExtractArchive(d.archive, out, {}, [&](TCustomDClass& e) {
            e.Password = c.password;
            e.OverwriteMode = omOverwrite;
        });
        const std::set<std::string> passed = EndedEntries(x, out, true);
        EXPECT_TRUE(EndedEntries(x, out, false).count(d.entry)) << d.entry;
        std::ostringstream wrong;
        // An entry that passed replaced the user's file as agreed; any
        // other (failed, or not reached past the damage) left it.
        for (const auto& [rel, bytes] : x.files) {
            const auto u = users.find(rel);
            if (u == users.end())
                wrong << rel << ": not a file of the user's or of the archive\n";
            else if (passed.count(rel) && bytes != whole.files.at(rel))
                wrong << rel << ": the entry passed and its file is not the entry's\n";
            else if (!passed.count(rel) && bytes != u->second)
                wrong << rel << ": the entry did not pass and the user's file is gone\n";
        }
        for (const auto& [rel, bytes] : users)
            if (!x.files.count(rel))
                wrong << rel << ": the user's file is gone\n";
        EXPECT_EQ(wrong.str(), "");
        // Where the data were whole enough to be written, the entry says
        // why the user's file stayed.
        const std::string kept = std::filesystem::path(d.entry).filename().string() +
                                 ": its data are damaged; the file already at this name was kept";
        const bool said = std::any_of(x.errors.begin(), x.errors.end(),
                                      [&](const auto& e) { return e.first == 25151 && e.second == kept; });
        EXPECT_EQ(said, c.writesDamaged) << kept;
    }
}

}  // namespace
