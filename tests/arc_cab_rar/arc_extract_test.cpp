// The ARC extractor against the peers (arc, nomarch), its folder prefix,
// damaged entries that fail alone and leave no file, and garbled entries
// among plain ones.
#include "support.h"

#include "archive/zadheaders.h"
#include "archive/zadunarc.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// Files by their lower-case name without folder (nomarch drops both).
std::map<std::string, std::string> Lowered(const std::map<std::string, std::string>& files)
{
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : files)
        out[Lower(std::filesystem::path(k).filename().string())] = v;
    return out;
}

TEST(ArcExtract, MatchesThePeers)
{
    const struct {
        const char* fixture;
        const char* peer;
    } cases[] = {
        {"arc/stored.arc", "cd %d && arc x %a"},
        {"arc/mixed.arc", "cd %d && arc x %a"},
        {"arc/squashed.arc", "cd %d && nomarch %a"},
        {"arc/mixed.arc", "cd %d && nomarch %a"},
    };
    for (const auto& c : cases) {
        TempDir ours, theirs;
        ASSERT_TRUE(Peer(c.peer, Fixture(c.fixture), theirs.Root())) << c.peer;
        const ExtractRun r = ExtractInto<TUnArc>(Fixture(c.fixture), ours.Root());
        EXPECT_EQ(Digest(r.files), Digest(TreeOf(theirs.Root()))) << c.fixture;
        EXPECT_EQ(r.count, static_cast<int>(r.files.size()));
        EXPECT_EQ(r.Passed(), r.count);
        EXPECT_TRUE(r.errors.empty()) << c.fixture << " " << (r.errors.empty() ? 0 : r.errors[0].first);
    }
}

TEST(ArcExtract, OldCrunchStoredAndFolders)
{
    TempDir ours, theirs;
    const std::string archive = Fixture("arc/crunch5-7.arc");
    TUnArc x;
    const ExtractRun r = ExtractInto<TUnArc>(archive, ours.Root(), {"*.*"}, &x);
    // Every entry passes its CRC-16 test: methods 5 to 7 and the oldest stored form.
    EXPECT_EQ(r.count, 6);
    EXPECT_EQ(r.Passed(), 6);
    // nomarch reads the old hash of methods 5 and 6 (not method 7, nor folders).
    Peer("cd %d && nomarch %a", archive, theirs.Root());
    const auto mine = Lowered(r.files);
    for (const auto& [name, bytes] : Lowered(TreeOf(theirs.Root())))
        EXPECT_EQ(mine.count(name) ? mine.at(name) : "(missing)", bytes) << name;
    EXPECT_TRUE(r.files.count("SUB/INSIDE.TXT"));
    EXPECT_TRUE(r.files.count("SUB/DEEP.BIN"));
    EXPECT_EQ(r.files.at("NEW7.TXT"), r.files.at("OLD5.TXT"));

    // The same component again: the folder prefix starts empty at each walk.
    TempDir again;
    const ExtractRun second = ExtractInto<TUnArc>(archive, again.Root(), {"*.*"}, &x);
    EXPECT_EQ(Digest(second.files), Digest(r.files));
    // Entries selected by the folder they are in.
    TempDir some;
    const ExtractRun sub = ExtractInto<TUnArc>(archive, some.Root(), {"SUB/*.*"});
    EXPECT_EQ(sub.count, 2);
}

TEST(ArcExtract, DamagedEntriesFailAloneAndLeaveNothing)
{
    const struct {
        const char* fixture;
        int code;
        int failures;
        std::vector<std::string> written;
    } cases[] = {
        // A packed size far past the end: the data ends early.
        {"hostile/huge-size.arc", E_SIZEDIFFERENT, 1, {"FIRST.TXT"}},
        // A squeeze child out of range; the entry after it still decodes
        // from its own data.
        {"hostile/squeeze-child.arc", 25152, 1, {"AFTER.TXT"}},
        // Chains that turn round in the string table are damaged data,
        // found where they pass the stack.
        {"hostile/crunch-cycle.arc", E_BADBLOCK, 2, {"AFTER.TXT"}},
        // PAK's own methods: no empty file.
        {"arc/pak.pak", 25326, 2, {"PLAIN.TXT"}},
    };
    for (const auto& c : cases) {
        TempDir out;
        const ExtractRun r = ExtractInto<TUnArc>(Fixture(c.fixture), out.Root());
        std::vector<std::string> names;
        for (const auto& f : r.files)
            names.push_back(f.first);
        EXPECT_EQ(names, c.written) << c.fixture;
        EXPECT_EQ(r.Errors(c.code), c.failures) << c.fixture;
        EXPECT_EQ(static_cast<int>(r.ended.size()) - r.Passed(), c.failures) << c.fixture;
        EXPECT_EQ(r.count, static_cast<int>(c.written.size())) << c.fixture;
    }
}

TEST(ArcExtract, ADamagedSizeFieldIsToldAsDamage)
{
    // mixed.arc's second entry, marker.bin (crunched, header at 182), with
    // its size field (at +15) made 200 bytes larger: its data run into the
    // next header; made huge, past the end of the file. Either is said of
    // the walk, and the entry's codes that no string table gives are
    // damaged data, never a stack overflow.
    const std::string arc = Slurp(Fixture("arc/mixed.arc"));
    constexpr size_t kSizeField = 182 + 15;
    const std::uint32_t packed = LoadLe32(reinterpret_cast<const std::uint8_t*>(arc.data()) + kSizeField);
    const struct {
        std::uint32_t size;
        const char* found;
    } cases[] = {
        {packed + 200, "that entry's size field is damaged"},
        {0x7FFF0000u, "its size field is damaged, or the archive is cut"},
    };
    for (const auto& c : cases) {
        std::string bytes = arc;
        for (int i = 0; i < 4; ++i)
            bytes[kSizeField + i] = static_cast<char>(c.size >> (8 * i));
        TempDir in, out;
        in.Write("damaged.arc", bytes);
        const ExtractRun r = ExtractInto<TUnArc>(in.Path("damaged.arc"), out.Root());
        EXPECT_EQ(r.files, (std::map<std::string, std::string>{{"four.bin", Slurp(Fixture("inputs/four.bin"))}})) << c.found;
        EXPECT_EQ(r.Errors(E_STACKOVERFLOW), 0) << c.found;
        ASSERT_EQ(r.Errors(E_BADHEADR), 1) << c.found;
        const auto walk = std::find_if(r.errors.begin(), r.errors.end(), [](const auto& e) { return e.first == E_BADHEADR; });
        EXPECT_NE(r.extended[static_cast<size_t>(walk - r.errors.begin())].find(c.found), std::string::npos);
        EXPECT_EQ(r.ended, (std::vector<std::pair<std::string, bool>>{{out.Path("four.bin"), true}, {out.Path("marker.bin"), false}}));
        EXPECT_EQ(r.Errors(E_BADBLOCK), 1) << c.found;
    }
}

TEST(ArcExtract, APasswordOpensTheGarbledEntriesAndLeavesThePlainOnes)
{
    // garbled.arc: runs.txt and tiny.txt plain, the other five garbled by
    // arc with "Secret" (stored, squeezed, crunched and squashed). Nothing
    // in a header tells which is which.
    const std::vector<std::string> plain = {"runs.txt", "tiny.txt"};
    const std::vector<std::string> all = {"four.bin", "marker.bin", "random.bin", "runs.txt",
                                          "squash.txt", "text.txt", "tiny.txt"};
    const struct {
        const char* password;
        const std::vector<std::string>& written;
        int code;  // of every failure; 0: the decoder's own codes
        const char* words;
    } cases[] = {
        // arc upper-cases the password it garbles with.
        {"secret", all, 0, ""},
        {"Secret", all, 0, ""},
        {"", plain, 0, "it is damaged, or garbled with a password"},
        {"wrong", plain, E_INVALIDPASSWORD, "the password is wrong, or it is damaged"},
    };
    for (const auto& c : cases) {
        TempDir out;
        TUnArc x;
        x.Password = c.password;
        const ExtractRun r = ExtractInto<TUnArc>(Fixture("arc/garbled.arc"), out.Root(), {"*.*"}, &x);
        std::map<std::string, std::string> expected;
        for (const std::string& name : c.written)
            expected[name] = Slurp(Fixture("inputs/" + (name == "squash.txt" ? std::string("text.txt") : name)));
        EXPECT_EQ(Digest(r.files), Digest(expected)) << c.password;
        EXPECT_EQ(r.count, static_cast<int>(c.written.size())) << c.password;
        EXPECT_EQ(r.Passed(), r.count) << c.password;
        const size_t failures = all.size() - c.written.size();
        ASSERT_EQ(r.errors.size(), failures) << c.password;
        for (size_t i = 0; i < failures; ++i) {
            if (c.code) {
                EXPECT_EQ(r.errors[i].first, c.code) << c.password << " " << r.errors[i].second;
            }
            EXPECT_NE(r.extended[i].find(c.words), std::string::npos) << c.password << " " << r.extended[i];
        }
    }
}

TEST(ArcExtract, MaxFileDateUsesTheLatestEntry)
{
    // Three entries of three dates, the latest in the middle (TZ=UTC).
    const auto stamp = [](const std::string& path) {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::file_clock::to_sys(std::filesystem::last_write_time(path)).time_since_epoch())
            .count();
    };
    const std::int64_t y2021 = 1625126400, y2024 = 1709634030, y2019 = 1574268310;
    const struct {
        TDateAttribute attribute;
        std::int64_t four, runs, tiny;
    } cases[] = {
        {daFileDate, y2021, y2024, y2019},
        {daMaxFileDate, y2024, y2024, y2024},
    };
    for (const auto& c : cases) {
        TempDir out;
        TUnArc x;
        x.DateAttribute = c.attribute;
        const ExtractRun r = ExtractInto<TUnArc>(Fixture("arc/dated.arc"), out.Root(), {"*.*"}, &x);
        ASSERT_EQ(r.count, 3);
        EXPECT_EQ(stamp(out.Path("four.bin")), c.four) << c.attribute;
        EXPECT_EQ(stamp(out.Path("runs.txt")), c.runs) << c.attribute;
        EXPECT_EQ(stamp(out.Path("tiny.txt")), c.tiny) << c.attribute;
    }
}

}  // namespace
