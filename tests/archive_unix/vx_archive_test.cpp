// vx_archive through the program: names and reports that hold control
// characters (scripts/make-control-name-fixtures.sh) are printed with those
// escaped, so that an archive cannot rewrite the terminal's screen or forge
// a line of the output; paths on its command line are taken byte for byte.
#include "../archive/zip_writer.h"
#include "test_support/run_command.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <string>
#include <vector>

extern char** environ;

namespace {

std::string Fixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/fixtures/names/control/" + name;
}

// Runs the program with its standard error after its output.
std::string RunTool(const std::string& args) { return RunCommand(std::string(VX_ARCHIVE) + " " + args + " 2>&1"); }

// A byte that moves the terminal or makes a line or field: C0 but the
// newlines that end the program's own lines and the tabs between its
// fields, DEL, and the C1 controls as UTF-8 (C2 80 to C2 9F).
bool HoldsControl(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto b = static_cast<unsigned char>(line[i]);
        if ((b < 0x20 && b != '\t') || b == 0x7F)
            return true;
        if (b == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9F)
            return true;
    }
    return false;
}

const std::vector<std::string> kListed = {
    "f\t5\t1709634030\tred\\x1b[31mtext.txt",
    "f\t5\t1709634030\ttwo\\x0alines.txt",
    "f\t5\t1709634030\tbell\\x07\\x0dback.txt",
    "f\t5\t1709634030\t\\xc2\\x9b2Jcsi.txt",
};

TEST(VxArchiveOutput, ListedNamesShowTheirControlCharactersEscaped)
{
    struct Case {
        const char* fixture;
        std::vector<std::string> lines;
    };
    std::vector<std::string> zip = kListed, tar = kListed;
    zip.push_back("entries 4");
    tar.push_back("f\t0\t1709634030\tlink\\x0aerror 0: forged");
    tar.push_back("entries 5");
    for (const Case& c : {Case{"control-names.zip", zip}, Case{"control-names.tar", tar}}) {
        SCOPED_TRACE(c.fixture);
        const std::vector<std::string> lines = TextLines(RunTool("list '" + Fixture(c.fixture) + "'"));
        EXPECT_EQ(lines, c.lines);
        for (const std::string& line : lines)
            EXPECT_FALSE(HoldsControl(line)) << line;
    }
}

// The files are written under their names as stored; what the program
// says of them, the names in its reports and the words of the report
// alike, shows their control characters escaped.
TEST(VxArchiveOutput, ReportsShowTheirControlCharactersEscaped)
{
    TempDir dir;
    const std::vector<std::string> lines = TextLines(RunTool("extract '" + Fixture("control-names.tar") + "' '" + dir.Root() + "'"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "error 25192: File not found: " + dir.Root() +
                            "link\\x0aerror 0: forged: hard link to gone\\x1b]0;title\\x07, which the archive does "
                            "not hold before it");
    EXPECT_EQ(lines[1], "extracted 4, failed 1");
    for (const std::string& line : lines)
        EXPECT_FALSE(HoldsControl(line)) << line;
    for (const char* name : {"red\x1b[31mtext.txt", "two\nlines.txt", "bell\a\rback.txt", "\u009b2Jcsi.txt"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.Root() + name)) << name;

    TempDir zipDir;
    EXPECT_EQ(TextLines(RunTool("extract '" + Fixture("control-names.zip") + "' '" + zipDir.Root() + "'")),
              std::vector<std::string>{"extracted 4, failed 0"});
}

// The program started with these arguments as given, no shell between:
// its process, with its standard output and error on one pipe.
struct Started {
    pid_t pid = -1;
    int out = -1;
};

Started Start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = VX_ARCHIVE;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    Started s;
    if (::posix_spawn(&s.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    s.out = fds[0];
    return s;
}

// What it wrote, and how it ended (waitpid's status).
std::pair<std::string, int> Finish(const Started& s)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(s.out, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(s.out);
    int status = -1;
    ::waitpid(s.pid, &status, 0);
    return {text, status};
}

std::pair<std::string, int> RunArgs(const std::vector<std::string>& args) { return Finish(Start(args)); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below root by relative path, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().lexically_relative(root).string()] = ReadAll(e.path().string());
    return files;
}

TEST(VxArchivePaths, ArchiveAndTargetAreTakenByteForByte)
{
    zipwriter::Archive mine, other;
    mine.Add("mine.txt", "the archive named\n", 8);
    other.Add("other.txt", "another archive\n", 8);
    for (const std::string awkward : {"w\\a", "c:x", "s*r", "n\nl", "x\xE9\xFFy"}) {
        SCOPED_TRACE(testing::PrintToString(awkward));
        TempDir box;
        box.Write(awkward + "/" + awkward + ".zip", mine.Build());
        // Where '\' read as '/' would lead: another archive and folder.
        std::string slashed = awkward;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        if (slashed != awkward)
            box.Write(slashed + "/" + slashed + ".zip", other.Build());
        const std::string archive = box.Path(awkward + "/" + awkward + ".zip");
        const std::string target = box.Path("to " + awkward);
        std::filesystem::create_directories(target);
        const auto [listed, listStatus] = RunArgs({"list", archive});
        const std::vector<std::string> lines = TextLines(listed);
        ASSERT_EQ(lines.size(), 2u) << listed;
        EXPECT_TRUE(lines[0].starts_with("f\t18\t") && lines[0].ends_with("\tmine.txt")) << lines[0];
        EXPECT_EQ(lines[1], "entries 1");
        EXPECT_EQ(listStatus, 0);
        const auto [said, status] = RunArgs({"extract", archive, target});
        EXPECT_EQ(said, "extracted 1, failed 0\n");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(FilesBelow(target), (std::map<std::string, std::string>{{"mine.txt", "the archive named\n"}}));
        if (slashed != awkward)
            EXPECT_FALSE(std::filesystem::exists(box.Path("to " + slashed))) << "to " << slashed;
    }
}

// An entry that fails is named by a failure of its own, though something
// was said before it began (its name's remark): each failed entry has a
// line that says why.
TEST(VxArchiveOutput, AFailedEntryIsNamedAfterWhatWasSaidBeforeIt)
{
    zipwriter::Archive archive;
    archive.Add("", "data whose check fails\n", 0);
    archive.entries[0].crcClaim = zipwriter::Crc32("other data\n");
    TempDir box, target;
    box.Write("nameless.zip", archive.Build());
    const auto [said, status] = RunArgs({"extract", box.Path("nameless.zip"), target.Root()});
    EXPECT_EQ(TextLines(said),
              (std::vector<std::string>{"error 25245: Invalid file name: " + target.Root() + "unnamed: entry 1 of the "
                                        "archive has no name; it is listed and extracted as unnamed",
                                        "error 25151: File fails CRC check: " + target.Root() + "unnamed",
                                        "extracted 1, failed 1"}));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// The entries the reports name, below the target folder or as stored, each
// with the number of lines that name it; the report of the archive or of a
// volume itself names no entry.
std::map<std::string, int> NamedEntries(const std::vector<std::string>& lines, const std::string& target,
                                   const std::string& archive)
{
    std::map<std::string, int> names;
    for (const std::string& line : lines) {
        if (!line.starts_with("error "))
            continue;
        const size_t text = line.find(": ");
        const size_t name = text == std::string::npos ? text : line.find(": ", text + 2);
        if (name == std::string::npos)
            continue;
        const size_t end = line.find(": ", name + 2);
        std::string entry = line.substr(name + 2, end == std::string::npos ? end : end - name - 2);
        if (entry.starts_with(target))
            entry.erase(0, target.size());
        if (entry != archive)
            ++names[entry];
    }
    return names;
}

// Every entry a run names as not extracted, whether it began or was left
// before it began (a part or volume of its set missing, its name refused,
// its password not given), is counted among the failed, and the run ends
// with status 1: a run that said entries were left never ends "failed 0".
TEST(VxArchiveOutput, EntriesLeftBeforeTheyBeganAreCountedAsFailed)
{
    const std::string data = std::string(VISTREL_TEST_DATA) + "/..";
    const std::string split = data + "/archive_extract/fixtures/";
    const std::string rar = data + "/arc_cab_rar/fixtures/repro/rar-volumes-named-000-001-002/";
    const std::vector<std::string> splitParts = {"split.z01", "split.z02", "split.z03", "split.zip"};
    const std::vector<std::string> rarVolumes = {"test-documents.000.rar", "test-documents.001.rar",
                                                 "test-documents.002.rar"};
    struct Case {
        const char* what;
        std::string from;
        std::vector<std::string> files;
        std::vector<std::string> removed;
        const char* archive;
        const char* summary;
        bool bare = false;  // the files copied without their .rar (name.001)
    };
    const std::vector<Case> cases = {
        // The split set: noise.bin on .z01 to .z03, docs/more.bin on .z03
        // and the .zip, docs/, docs/lines.txt and small.txt after them.
        {"split ZIP without its first part", split, splitParts, {"split.z01"}, "split.zip", "extracted 0, failed 5"},
        {"split ZIP without a middle part", split, splitParts, {"split.z02"}, "split.zip", "extracted 0, failed 5"},
        {"split ZIP without its third part", split, splitParts, {"split.z03"}, "split.zip", "extracted 0, failed 5"},
        {"split ZIP without its first two parts", split, splitParts, {"split.z01", "split.z02"}, "split.zip",
         "extracted 0, failed 5"},
        {"split ZIP of its .zip alone", split, splitParts, {"split.z01", "split.z02", "split.z03"}, "split.zip",
         "extracted 0, failed 5"},
        // Four files lie wholly in the first volume; testPDF.pdf goes on
        // into the second, and the four after it are never reached.
        {"RAR set without its second volume", rar, rarVolumes, {"test-documents.001.rar"}, "test-documents.000.rar",
         "extracted 4, failed 5"},
        {"RAR set without its last volume", rar, rarVolumes, {"test-documents.002.rar"}, "test-documents.000.rar",
         "extracted 5, failed 1"},
        // The four files before testPDF.pdf are never seen; it goes on from
        // the first volume, and the four after it come out.
        {"RAR set without its first volume, by its second", rar, rarVolumes, {"test-documents.000.rar"},
         "test-documents.001.rar", "extracted 4, failed 1"},
        {"RAR set without its first volume, by its last", rar, rarVolumes, {"test-documents.000.rar"},
         "test-documents.002.rar", "extracted 4, failed 1"},
        {"RAR set named .000 .001 .002 without its first volume", rar, rarVolumes, {"test-documents.000"},
         "test-documents.002", "extracted 4, failed 1", true},
        {"RAR set named .000 .001 .002 without its second volume", rar, rarVolumes, {"test-documents.001"},
         "test-documents.000", "extracted 4, failed 5", true},
        {"ZipCrypto entries with no password given", split, {"zipcrypto.zip"}, {}, "zipcrypto.zip",
         "extracted 0, failed 2"},
        {"names that lead out of the target folder", split, {"traversal.zip"}, {}, "traversal.zip",
         "extracted 3, failed 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir box, target;
        for (const std::string& f : c.files)
            std::filesystem::copy_file(c.from + f, box.Path(c.bare ? f.substr(0, f.rfind('.')) : f));
        for (const std::string& f : c.removed)
            std::filesystem::remove(box.Path(f));
        const auto [said, status] = RunArgs({"extract", box.Path(c.archive), target.Root()});
        const std::vector<std::string> lines = TextLines(said);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.summary) << said;
        const int failed = std::stoi(lines.back().substr(lines.back().rfind(' ') + 1));
        // Each entry named is one of those counted, and is named once.
        const std::map<std::string, int> named = NamedEntries(lines, target.Root(), box.Path(c.archive));
        EXPECT_EQ(named.size(), static_cast<size_t>(failed)) << said;
        for (const auto& [entry, times] : named)
            EXPECT_EQ(times, 1) << entry << " in\n" << said;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
}

}  // namespace

namespace {

// The hidden files of the target folder (".vistrel-PID-N.part").
std::vector<std::string> PartFilesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".vistrel-") && name.ends_with(".part"))
            names.push_back(name);
    }
    return names;
}

// A ZIP of one deflated entry of size bytes of zeros, packed as a stream.
std::string ZerosZip(const std::string& name, std::uint64_t size)
{
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    const std::string chunk(1 << 20, '\0');
    std::string packed;
    std::uint32_t crc = crc32(0, nullptr, 0);
    char out[1 << 16];
    for (std::uint64_t done = 0; done < size; done += chunk.size()) {
        const bool last = done + chunk.size() >= size;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
        z.avail_in = static_cast<uInt>(chunk.size());
        crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
        do {
            z.next_out = reinterpret_cast<Bytef*>(out);
            z.avail_out = sizeof out;
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, sizeof out - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    zipwriter::Archive a;
    zipwriter::Entry& e = a.Add(name, "", 8);
    e.packed = packed;
    e.crcClaim = crc;
    e.unpackedClaim = size;
    return a.Build();
}

// SIGTERM or SIGINT in the middle of a large entry that replaces a file:
// the run stops, the hidden file it was writing goes, the file it was to
// replace is whole, and the program ends by the signal.
TEST(VxArchiveSignals, ATerminatedExtractionLeavesNoHiddenFile)
{
    TempDir box;
    constexpr std::uint64_t kSize = std::uint64_t{1} << 29;
    box.Write("big.zip", ZerosZip("big.bin", kSize));
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string target = box.Path(sig == SIGTERM ? "term" : "int");
        std::filesystem::create_directories(target);
        box.Write((sig == SIGTERM ? "term" : "int") + std::string("/big.bin"), "the user's own file\n");
        const Started s = Start({"extract", box.Path("big.zip"), target});
        ASSERT_GT(s.pid, 0);
        // The signal comes once the hidden file has taken bytes.
        bool seen = false;
        for (int i = 0; i < 60000 && !seen; ++i) {
            for (const std::string& name : PartFilesIn(target))
                if (std::filesystem::file_size(target + "/" + name) > (1 << 20))
                    seen = true;
            if (!seen)
                ::usleep(1000);
        }
        ASSERT_TRUE(seen) << "no hidden file grew";
        ::kill(s.pid, sig);
        const auto [said, status] = Finish(s);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << said;
        EXPECT_EQ(said, std::string(sig == SIGTERM ? "stopped by SIGTERM" : "stopped by SIGINT") +
                            ": extracted 0 before the stop\n");
        EXPECT_TRUE(PartFilesIn(target).empty());
        EXPECT_EQ(ReadAll(target + "/big.bin"), "the user's own file\n");
    }
}

// A hidden file a killed run left is removed by the next run that writes
// into its folder once its process is gone; one of a process still there,
// a link under such a name and names of other forms are left alone.
TEST(VxArchiveSignals, AHiddenFileOfAGoneProcessIsRemovedByTheNextRun)
{
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    TempDir box;
    zipwriter::Archive a;
    a.Add("docs/new.txt", "new\n", 8);
    box.Write("a.zip", a.Build());
    const std::string stale = ".vistrel-" + std::to_string(gone) + "-0.part";
    const std::string live = ".vistrel-" + std::to_string(::getpid()) + "-3.part";
    for (const std::string& folder : {std::string("to"), std::string("to/docs")}) {
        box.Write(folder + "/" + stale, "cut\n");
        box.Write(folder + "/" + live, "being written\n");
        box.Write(folder + "/.vistrel-x-0.part", "other\n");
    }
    std::filesystem::create_symlink("elsewhere", box.Path("to/.vistrel-" + std::to_string(gone) + "-1.part"));
    const auto [said, status] = RunArgs({"extract", box.Path("a.zip"), box.Path("to")});
    EXPECT_EQ(said, "extracted 1, failed 0\n");
    EXPECT_EQ(status, 0);
    // The target folder and the folder the file went into are swept.
    EXPECT_FALSE(std::filesystem::exists(box.Path("to/docs/" + stale)));
    EXPECT_FALSE(std::filesystem::exists(box.Path("to/" + stale)));
    for (const std::string& folder : {std::string("to"), std::string("to/docs")}) {
        EXPECT_EQ(ReadAll(box.Path(folder + "/" + live)), "being written\n");
        EXPECT_EQ(ReadAll(box.Path(folder + "/.vistrel-x-0.part")), "other\n");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(box.Path("to/.vistrel-" + std::to_string(gone) + "-1.part")));
    EXPECT_EQ(ReadAll(box.Path("to/docs/new.txt")), "new\n");
}

// A ZIP with no central directory and no end record
// (scripts/make-zip-no-directory-fixtures.sh) is read by its local headers,
// and both commands say once that it is damaged and its list may be
// incomplete, ending with status 1, where the listing reported a missing
// handler and the extraction ended "failed 0" with status 0. The entries
// its headers lead to extract whole.
TEST(VxArchiveOutput, AZipWithoutItsDirectoryIsSaidToBeDamaged)
{
    const std::string zips = std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/zip/";
    const std::string damage = "damaged archive: no central directory or end record; the entries were found by "
                               "their local headers and the list may be incomplete";
    const std::string notes = "A text long enough to be deflated: the quick brown fox jumps over the lazy dog, "
                              "twice;\nthe quick brown fox jumps over the lazy dog.\n";
    for (const char* fixture : {"no-directory.zip", "junk-then-no-directory.zip"}) {
        SCOPED_TRACE(fixture);
        const std::string archive = zips + fixture;
        const std::string said = "error 25114: Bad file header: " + archive + ": " + damage;
        // The lister also says that the file ends where a header is due.
        const auto [listed, listStatus] = RunArgs({"list", archive});
        EXPECT_EQ(TextLines(listed),
                  (std::vector<std::string>{said, "error 25236: Error reading file or unexpected end of file: " + archive,
                                            "f\t132\t1588748890\tnotes.txt", "f\t0\t1588748890\tempty.txt",
                                            "entries 2"}));
        EXPECT_TRUE(WIFEXITED(listStatus) && WEXITSTATUS(listStatus) == 1) << listStatus;

        TempDir target;
        const auto [extracted, status] = RunArgs({"extract", archive, target.Root()});
        EXPECT_EQ(TextLines(extracted), (std::vector<std::string>{said, "extracted 2, failed 0"}));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        EXPECT_EQ(FilesBelow(target.Root()), (std::map<std::string, std::string>{{"notes.txt", notes}, {"empty.txt", ""}}));
    }
}

// An empty archive (an end record and its comment, nothing else) has no
// central directory to miss: it lists and extracts nothing, and nothing is
// said of damage.
TEST(VxArchiveOutput, AnEmptyZipIsNotSaidToBeDamaged)
{
    const std::string archive = std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/zip/empty-with-comment.zip";
    const auto [listed, listStatus] = RunArgs({"list", archive});
    EXPECT_EQ(listed, "entries 0\n");
    EXPECT_EQ(listStatus, 0);
    TempDir target;
    const auto [said, status] = RunArgs({"extract", archive, target.Root()});
    EXPECT_EQ(said, "extracted 0, failed 0\n");
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(FilesBelow(target.Root()).empty());
}

// The first part of a split set read without the others has no central
// directory either, being no more than a part: it is said to be an
// incomplete set, not a damaged archive, and the entry that goes on into
// the next part fails.
TEST(VxArchiveOutput, APartOfASplitSetReadAloneIsSaidToBeIncomplete)
{
    TempDir box, target;
    std::filesystem::copy_file(std::string(VISTREL_TEST_DATA) + "/../archive_extract/fixtures/split.z01",
                               box.Path("split.z01"));
    const auto [said, status] = RunArgs({"extract", box.Path("split.z01"), target.Root()});
    const std::vector<std::string> lines = TextLines(said);
    ASSERT_EQ(lines.size(), 3u) << said;
    EXPECT_EQ(lines[0], "error 25135: Broken multi-volume chain: " + box.Path("split.z01") +
                            ": incomplete split set: this part holds no central directory, which is on the set's "
                            "last part; the entries were found by their local headers and the list may be incomplete");
    EXPECT_TRUE(lines[1].starts_with("error 25193: File size different: " + target.Root() + "noise.bin: ")) << lines[1];
    EXPECT_EQ(lines[2], "extracted 0, failed 1");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(FilesBelow(target.Root()).empty());
}

// What is left of such a file when it is cut shorter: whatever the cut,
// the run says what is wrong, a file too short for any archive is refused
// (status 2), one that holds a local header is said to be damaged (status
// 1), and only whole entries are written.
TEST(VxArchiveOutput, AZipCutShortOfItsLocalHeadersSaysWhatIsWrong)
{
    const std::string whole = ReadAll(std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/zip/no-directory.zip");
    ASSERT_EQ(whole.size(), 162u);
    const struct {
        const char* what;
        size_t keep;
        int status;
        const char* extractSays;
        std::vector<std::string> files;
    } cases[] = {
        {"nothing", 0, 2, "a file of 0 bytes, which holds no archive", {}},
        {"the signature alone", 4, 2, "not an archive the library extracts", {}},
        {"the first header cut in its name", 34, 1, "the local header at offset 0 is cut short by the end of the file",
         {}},
        {"the first entry cut in its data", 100, 1, "declares 84 packed bytes, the archive holds 61 after its header", {}},
        {"the second header cut in its fixed part", 140, 1,
         "the local header at offset 123 is cut short by the end of the file", {"notes.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir box, target;
        box.Write("cut.zip", whole.substr(0, c.keep));
        const auto [listed, listStatus] = RunArgs({"list", box.Path("cut.zip")});
        const auto [said, status] = RunArgs({"extract", box.Path("cut.zip"), target.Root()});
        for (const auto& [output, ended] : {std::pair{listed, listStatus}, std::pair{said, status}}) {
            EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == c.status) << ended << "\n" << output;
            EXPECT_EQ(output.find("damaged archive: no central directory") != std::string::npos, c.status == 1)
                << output;
        }
        EXPECT_NE(said.find(c.extractSays), std::string::npos) << said;
        std::vector<std::string> written;
        for (const auto& [name, bytes] : FilesBelow(target.Root()))
            written.push_back(name);
        EXPECT_EQ(written, c.files);
    }
}

}  // namespace
