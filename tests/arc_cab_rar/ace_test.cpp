// The ACE extractor: without a library it reports 25103 once and writes
// nothing. With a stand-in library that behaves as one (it writes each
// file to its own target path in pieces, reporting progress, and asks
// before it replaces a file), the component's scan of the archive, its
// answers to the library's requests, where files end up, the folders and
// files around them, their dates, and a test run's verification.
#include "support.h"

#include "archive/zadunace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// An ACE archive of headers (the stand-in library never reads the data).
struct AceHeader {
    std::string name;
    // packed is both the header's packed size and the number of 'p' filler bytes AceArchive writes
    // after the header, so the next header starts right after them. unpacked only goes into the
    // header.
    std::uint32_t packed, unpacked;
    // Plain entries keep 0x20. The tests give 0x10 to entries meant as folders, and StandInAce
    // tests the same bit on LibEntry.
    std::uint32_t attributes = 0x20;
    std::uint32_t dos = 0x5865528F;  // 2024-03-05 10:20:30
};

// Writes the low n bytes of v, least significant first, and drops any higher bytes. For example,
// Le(0x1234, 2) gives the bytes 0x34, 0x12.
std::string Le(std::uint64_t v, int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string AceArchive(const std::vector<AceHeader>& entries)
{
    // Main header body, holding the "**ACE**" text. The other bytes around it are fixed for every
    // archive these tests build.
    std::string body = Le(0, 1) + Le(0, 2) + "**ACE**" + "\x14\x14\x02" + std::string(1, '\0') + Le(0x5865528F, 4) +
                       std::string(18, '\0');
    // Each block is a two-byte field left zero, then the body's length in two bytes, then the
    // body. A reader can step from block to block by the length.
    std::string out = Le(0, 2) + Le(body.size(), 2) + body;
    for (const AceHeader& e : entries) {
        // Entry body: the packed and unpacked sizes, DOS date and attributes come from the
        // AceHeader, and the name follows its two-byte length. The remaining fields are the same
        // for every entry.
        std::string h = Le(1, 1) + Le(0, 2) + Le(e.packed, 4) + Le(e.unpacked, 4) + Le(e.dos, 4) + Le(e.attributes, 4) +
                        Le(0, 4) + Le(0, 1) + Le(2, 1) + Le(0, 2) + Le(0, 2) + Le(e.name.size(), 2) + e.name + Le(0, 2);
        // StandInAce never reads the packed bytes; it writes LibEntry.data instead. So the 'p'
        // filler only has to make the sizes add up.
        out += Le(0, 2) + Le(h.size(), 2) + h + std::string(e.packed, 'p');
    }
    return out;
}

// Describes one entry as StandInAce reports and writes it, in script order. It is kept apart from
// AceHeader, so the data written can differ from the sizes in the headers.
struct LibEntry {
    std::string stored;  // '\' between folders
    std::string data;
    std::uint32_t attributes = 0x20;
    // Copied into the ENDFILE state. False makes the extractor end the entry as failed.
    bool crcOk = true;
};

// What the stand-in saw and answered; it outlives the library, which the
// extractor frees at the end of its run.
struct AceScript {
    std::vector<LibEntry> entries;
    // Kept by Init, so a test can reach the extractor's callbacks after the run and call them
    // directly.
    TAceInit init;
    TAceOptions options;
    std::string archive;
    // Holds one value per entry that reached STARTFILE: the extractor's answer. A nonzero answer
    // makes Run skip that entry.
    std::vector<int> startAnswers;
    // Lists the targets that already existed when Run was about to write them, just before it sent
    // the OVERWRITE request.
    std::vector<std::string> overwriteAsked;
};

// Plays the library's side against the extractor's callbacks. Init only stores the settings; Test
// and Extract share Run and differ only in the operation they report.
class StandInAce : public TAceLibrary {
public:
    explicit StandInAce(AceScript& s) : s(s) {}
    int Init(const TAceInit& init) override
    {
        s.init = init;
        return 0;
    }
    int Test(const std::string& archive, const TAceOptions& o) override { return Run(archive, o, TAceOperation::Test); }
    int Extract(const std::string& archive, const TAceOptions& o) override { return Run(archive, o, TAceOperation::Extract); }

private:
    // The walk is framed by FILELISTCREATE and FILELISTCREATEEND. Each entry gets STARTFILE. A
    // file then gets an optional OVERWRITE request, one PROGRESS per 7-byte piece, ENDFILE and
    // FILELISTADD.
    int Run(const std::string& archive, const TAceOptions& o, TAceOperation op)
    {
        s.archive = archive;
        s.options = o;
        TAceCallbacks& cb = s.init.Callbacks;
        cb.Info(ACE_CALLBACK_INFO_FILELISTCREATE);
        for (const LibEntry& e : s.entries) {
            std::string path = e.stored;
            // Stored names use '\' between folders, so they are turned to '/' to build the target
            // path. StoredName keeps the stored form.
            std::replace(path.begin(), path.end(), '\\', '/');
            // With DropPaths only the last part of the name stays: "dir\data.bin" would be written
            // as data.bin directly in the destination.
            if (o.DropPaths)
                path = std::filesystem::path(path).filename().string();
            TAceFileState st;
            st.Operation = op;
            st.StoredName = e.stored;
            // A Test run has an empty target, so nothing below creates or writes a file for it.
            st.TargetName = op == TAceOperation::Extract ? IncludeTrailingPathDelimiter(o.Destination) + path : "";
            st.Size = static_cast<std::int64_t>(e.data.size());
            st.PackedSize = st.Size;
            st.DosDateTime = 0x5865528F;
            st.Attributes = e.attributes;
            // The library writes where it said, whatever the answer did to the record.
            const std::string target = st.TargetName;
            const int answer = cb.State(ACE_CALLBACK_STATE_STARTFILE, st);
            s.startAnswers.push_back(answer);
            // A nonzero answer skips the rest for that entry: no folder, no data, no PROGRESS, no
            // ENDFILE and no FILELISTADD.
            if (answer != 0)
                continue;
            // Entries with 0x10 are folders. Extract makes them, and they get no data and no
            // ENDFILE.
            if (e.attributes & 0x10) {
                if (op == TAceOperation::Extract)
                    std::filesystem::create_directories(target);
                continue;
            }
            std::unique_ptr<std::ofstream> out;
            if (op == TAceOperation::Extract) {
                // The OVERWRITE request comes only when the target path already exists. Any
                // nonzero answer leaves that file untouched and skips the entry.
                if (std::filesystem::exists(target)) {
                    s.overwriteAsked.push_back(target);
                    TAceRequest r;
                    r.FileName = target;
                    if (cb.Request(ACE_CALLBACK_REQUEST_OVERWRITE, r) != 0)
                        continue;
                }
                // Parent folders are made for the library's own path. This is how a folder can
                // appear only because of where the library writes.
                std::filesystem::create_directories(std::filesystem::path(target).parent_path());
                out = std::make_unique<std::ofstream>(target, std::ios::binary | std::ios::trunc);
            }
            // Data is sent in 7-byte pieces, so the 23-byte readme gives 7, 7, 7 and 2, with four
            // PROGRESS calls. ProcessedBytes is each piece's size, not a running total.
            for (size_t at = 0; at < e.data.size(); at += 7) {
                const std::string piece = e.data.substr(at, 7);
                if (out)
                    *out << piece;
                st.ProcessedBytes = static_cast<std::int64_t>(piece.size());
                st.Data = piece.data();
                st.DataSize = static_cast<std::int32_t>(piece.size());
                cb.State(ACE_CALLBACK_STATE_PROGRESS, st);
            }
            // The stream is closed before ENDFILE, so all the file's bytes are on disk when the
            // extractor reacts to the end of the file.
            out.reset();
            st.CrcOk = e.crcOk;
            cb.State(ACE_CALLBACK_STATE_ENDFILE, st);
            cb.Info(ACE_CALLBACK_INFO_FILELISTADD);
        }
        cb.Info(ACE_CALLBACK_INFO_FILELISTCREATEEND);
        return 0;
    }
    // Refers to the script inside the AceRun that made the factory.
    AceScript& s;
};

// Writes arc.ace from the headers and makes an empty out folder. It installs a factory that gives
// the extractor a StandInAce bound to script, and records errors and progress.
struct AceRun {
    TempDir dir;
    AceScript script;
    TUnACE x;
    ExtractRun r;
    std::vector<std::pair<int, std::string>> said;  // code, extended message
    std::vector<int> progress;                        // per-file percentages
    explicit AceRun(const std::vector<AceHeader>& headers)
    {
        std::filesystem::create_directories(dir.Path("out"));
        std::ofstream(dir.Path("arc.ace"), std::ios::binary) << AceArchive(headers);
        // The factory captures this, so the AceRun must stay in place while the factory is
        // installed. The destructor removes it.
        SetAceLibraryFactory([this] { return std::make_unique<StandInAce>(script); });
        Watch(x, r);
        // Each error goes to r.errors as the code with the file name, which r.Errors counts. It
        // also goes to said as the code with the extended message.
        x.OnError = [this](TObject*, const std::string& file, const std::string& ext, const std::string&, int code) {
            r.errors.emplace_back(code, file);
            said.emplace_back(code, ext);
        };
        x.OnProgress = [this](TObject*, BYTE byFile, BYTE) { progress.push_back(byFile); };
        x.SetArchiveFile(dir.Path("arc.ace"));
        x.SetExtractDir(dir.Path("out"));
        // This mask selects every entry. Tests that want a subset clear it first.
        x.FileSpec.Add("*.*");
    }
    // Clears the factory so that later tests start with no library.
    ~AceRun() { SetAceLibraryFactory(nullptr); }
    int Extract()
    {
        // r.files is taken only from out, so files written elsewhere never show in it.
        r.count = x.Extract();
        r.files = TreeOf(dir.Path("out"));
        return r.count;
    }
    std::string Out(const std::string& name) { return dir.Path("out/" + name); }
};

// Returns 0 when stat fails, because st starts zeroed.
time_t MTime(const std::string& path)
{
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

TEST(AceExtract, WithoutTheLibrary)
{
    SetAceLibraryFactory(nullptr);
    TempDir out;
    const ExtractRun r = ExtractInto<TUnACE>(Fixture("list/files.ace"), out.Root());
    EXPECT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.Errors(25103), 1);
    EXPECT_TRUE(r.files.empty());
}

TEST(AceExtract, TheScanGivesTotalsAndMakesTheFoldersNoFileFills)
{
    // The totals count only entries that match the masks. readme.txt (5 packed, 100 unpacked) and
    // dir\data.bin (3, 9) give 8 and 109; the folders and skip.doc add nothing.
    AceRun a({{"readme.txt", 5, 100}, {"dir", 0, 0, 0x10}, {"dir\\data.bin", 3, 9}, {"empty", 0, 0, 0x10},
              {"other\\deep", 0, 0, 0x10}, {"skip.doc", 4, 40, 0x20, 0x5965528F}});
    a.x.FileSpec.Clear();
    a.x.FileSpec.Add("*.txt");
    a.x.FileSpec.Add("*.bin");
    a.x.CreateStoredDirs = true;
    a.Extract();
    EXPECT_EQ(a.x.ArchiveEntries(), 2);
    EXPECT_EQ(a.x.TotalUnpackedSize, 109);
    EXPECT_EQ(a.x.TotalPackedSize, 8);
    EXPECT_EQ(a.x.MaxFileDate, 0x5865528F);  // the unselected file's later date does not count
    // Only folders with no selected file inside are made during the scan. dir holds dir\data.bin,
    // so it is left to the library, which here has no entries to write.
    EXPECT_TRUE(std::filesystem::is_directory(a.Out("empty")));
    EXPECT_TRUE(std::filesystem::is_directory(a.Out("other/deep")));
    EXPECT_FALSE(std::filesystem::exists(a.Out("dir")));
    // What the library was given.
    EXPECT_EQ(a.script.options.Masks, "*.txt\r*.bin\r");
    EXPECT_EQ(a.script.options.Destination, a.x.ExtractDir);
    EXPECT_FALSE(a.script.options.DropPaths);
    EXPECT_EQ(a.script.init.TestLimit, 0x1FFFFu);
    EXPECT_EQ(a.script.init.FileBufferSize, 0x2FFFFu);
    EXPECT_EQ(a.script.init.CommentBufferSize, 8191u);
    EXPECT_FALSE(a.script.init.TempDir.empty());
    EXPECT_EQ(a.script.archive, a.dir.Path("arc.ace"));

    // Without CreateStoredDirs no folder is made; a scan that cannot read
    // the archive is said and nothing is asked of the library.
    AceRun b({{"empty", 0, 0, 0x10}});
    b.Extract();
    EXPECT_FALSE(std::filesystem::exists(b.Out("empty")));
    AceRun c({});
    // arc.ace is replaced after the constructor, so the scan fails before any library call and
    // script.archive stays empty.
    std::ofstream(c.dir.Path("arc.ace"), std::ios::binary) << "not an archive at all, no marker here";
    c.Extract();
    EXPECT_EQ(c.said, (std::vector<std::pair<int, std::string>>{{25103, ""}}));
    EXPECT_TRUE(c.script.archive.empty());
}

TEST(AceExtract, FilesGoWhereTheComponentNamesThem)
{
    // ..\evil.txt resolves outside out, so the extractor answers 1 to its STARTFILE and reports
    // E_INVALIDFILENAME.
    AceRun a({{"readme.txt", 5, 24}, {"dir\\data.bin", 3, 9}, {"..\\evil.txt", 1, 5}});
    a.script.entries = {{"readme.txt", "the readme, in 4 pieces"}, {"dir\\data.bin", "data bytes"}, {"..\\evil.txt", "evil"}};
    // The library still writes out/readme.txt and out/dir/data.bin. The extractor then moves each
    // file to the name given here.
    a.x.OnRenameFile = [&](TObject*, const std::string& name, std::string& newName) {
        if (name.find("readme") != std::string::npos)
            newName = a.Out("moved/readme-new.txt");
        if (name.find("data.bin") != std::string::npos)
            newName = a.Out("data2.bin");
    };
    EXPECT_EQ(a.Extract(), 2);
    // Each moved from the library's path; the folder made only for the
    // library's path is gone again; the name outside the target is refused.
    EXPECT_EQ(a.r.files, (std::map<std::string, std::string>{{"data2.bin", "data bytes"},
                                                             {"moved/readme-new.txt", "the readme, in 4 pieces"}}));
    EXPECT_FALSE(std::filesystem::exists(a.Out("dir")));
    EXPECT_EQ(a.r.Errors(E_INVALIDFILENAME), 1);
    EXPECT_EQ(a.script.startAnswers, (std::vector<int>{0, 0, 1}));
    // The refused entry ends as failed, as in every other format.
    EXPECT_EQ(a.r.ended, (std::vector<std::pair<std::string, bool>>{{a.Out("moved/readme-new.txt"), true},
                                                                    {a.Out("data2.bin"), true},
                                                                    {"../evil.txt", false}}));
    // The entry's date, and progress up to the whole of each file.
    EXPECT_EQ(MTime(a.Out("data2.bin")), MTime(a.Out("moved/readme-new.txt")));
    EXPECT_LT(MTime(a.Out("data2.bin")), 1735689600);  // before 2025: the entry's, not today's
    ASSERT_FALSE(a.progress.empty());
    EXPECT_EQ(a.progress.back(), 100);
    // Each file reaches 100 at its last piece, so two files give more than one 100. The first
    // report comes after a single 7-byte piece.
    EXPECT_GT(std::count(a.progress.begin(), a.progress.end(), 100), 1);
    EXPECT_LT(a.progress.front(), 100);
}

TEST(AceExtract, AFileStandingAtTheLibrarysPathIsKept)
{
    // The user names the new file otherwise because one is there: the
    // library still writes to the stored path, and the user's file survives.
    AceRun a({{"readme.txt", 5, 10}});
    a.script.entries = {{"readme.txt", "from arc\n"}};
    std::ofstream(a.Out("readme.txt")) << "mine\n";
    a.x.ConfirmOverwrites = true;
    // overwriteAsked stays empty below, so the library never found a file at its own target, and
    // the user's readme.txt keeps "mine\n".
    a.x.OnFileExists = [&](TObject*, const std::string&, std::string& newName, TOverwriteMode& mode) {
        newName = a.Out("readme(2).txt");
        mode = omOverwrite;
    };
    EXPECT_EQ(a.Extract(), 1);
    EXPECT_EQ(a.r.files, (std::map<std::string, std::string>{{"readme(2).txt", "from arc\n"}, {"readme.txt", "mine\n"}}));
    EXPECT_TRUE(a.script.overwriteAsked.empty());
}

TEST(AceExtract, AFailedCrcLeavesNoFile)
{
    // Runs once writing in place and once with every name moved by OnRenameFile. Either way, the
    // entry with a bad CRC leaves no file and ends as failed.
    for (const bool moved : {false, true}) {
        AceRun a({{"bad.bin", 3, 6}, {"good.bin", 3, 4}});
        a.script.entries = {{"bad.bin", "broken", 0x20, false}, {"good.bin", "good"}};
        if (moved)
            a.x.OnRenameFile = [&](TObject*, const std::string& name, std::string& newName) { newName = name + ".x"; };
        EXPECT_EQ(a.Extract(), 1) << moved;
        EXPECT_EQ(a.r.files.size(), 1u) << moved;
        EXPECT_EQ(a.r.files.begin()->second, "good") << moved;
        ASSERT_EQ(a.r.ended.size(), 2u);
        EXPECT_FALSE(a.r.ended[0].second);
        EXPECT_TRUE(a.r.ended[1].second);
    }
}

TEST(AceExtract, ATestRunVerifiesTheDataThatGoesBy)
{
    AceRun a({{"a.txt", 3, 11}, {"b.txt", 3, 5}});
    a.script.entries = {{"a.txt", "hello world"}, {"b.txt", "bytes", 0x20, false}};
    // ExtractToVerify goes through the library's Test, so targets are empty, no file is written,
    // and each entry ends under its stored name.
    a.r.count = a.x.ExtractToVerify();
    EXPECT_EQ(a.r.count, 1);
    EXPECT_EQ(a.r.ended, (std::vector<std::pair<std::string, bool>>{{"a.txt", true}, {"b.txt", false}}));
    EXPECT_TRUE(TreeOf(a.dir.Path("out")).empty());
}

TEST(AceExtract, AnswersToTheLibrarysRequests)
{
    AceRun a({{"x.txt", 1, 1}});
    // With no entries, the run only serves to obtain init.Callbacks, which the rest of the test
    // calls directly.
    a.script.entries = {};
    a.Extract();
    TAceCallbacks& cb = a.script.init.Callbacks;
    // Resets the attempts, the password and said, then installs the handler or none. It issues one
    // PASSWORD request and returns its answer along with the password the request carries.
    auto password = [&](int attempts, std::function<void(std::string&, bool&)> handler, std::string& given, int& asked) {
        a.x.PasswordAttempts = attempts;
        a.x.Password.clear();
        asked = 0;
        a.x.OnGetPassword = handler ? TOnGetPassword([&asked, handler](TObject*, const std::string&, std::string& p,
                                                                       TSeedKeyRecord&, TSeedKeyRecord&, bool& again) {
            ++asked;
            handler(p, again);
        })
                                    : TOnGetPassword();
        a.said.clear();
        TAceRequest r;
        r.FileName = "x.txt";
        const int answer = cb.Request(ACE_CALLBACK_REQUEST_PASSWORD, r);
        given = r.Password;
        return answer;
    };
    // With no handler the answer is 2 and 25270 names the event. Setting p gives 0 after one ask,
    // and again = false gives 2 with kNoPasswordGiven. Leaving p empty is asked 3 times and then
    // gives 26522; a throwing handler gives 1 with nothing said.
    const struct {
        int attempts;
        std::function<void(std::string&, bool&)> handler;
        int answer, asked;
        std::string given;
        std::vector<std::pair<int, std::string>> said;
    } cases[] = {
        {3, nullptr, 2, 0, "", {{25270, "OnGetPassword"}}},
        {3, [](std::string& p, bool&) { p = "pw"; }, 0, 1, "pw", {}},
        {3, [](std::string&, bool& again) { again = false; }, 2, 1, "", {{25290, kNoPasswordGiven}}},
        {3, [](std::string&, bool&) {}, 2, 3, "", {{26522, ""}}},
        {3, [](std::string&, bool&) { throw std::runtime_error("handler"); }, 1, 1, "", {}},
    };
    for (const auto& c : cases) {
        std::string given;
        int asked = 0;
        EXPECT_EQ(password(c.attempts, c.handler, given, asked), c.answer) << c.asked;
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(given, c.given);
        EXPECT_EQ(a.said, c.said) << c.asked;
    }

    // Overwriting by the mode; a file's read-only bit does not stand in the way.
    std::ofstream(a.Out("ro.txt")) << "x";
    // Owner write is removed so the test can see that the omOverwrite answer gives the write bit
    // back.
    std::filesystem::permissions(a.Out("ro.txt"), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    TAceRequest over;
    over.FileName = a.Out("ro.txt");
    a.x.OverwriteMode = omSkip;
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_OVERWRITE, over), 1);
    a.x.OverwriteMode = omOverwrite;
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_OVERWRITE, over), 0);
    EXPECT_NE(std::filesystem::status(a.Out("ro.txt")).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);

    // Information and errors.
    const std::pair<int, int> info[] = {{281, 0}, {282, 0}, {320, 0}, {300, 1}};
    for (auto [code, answer] : info)
        EXPECT_EQ(cb.Info(code), answer) << code;
    EXPECT_EQ(cb.Error(0), 2);

    // The next volume: asked for by its name in the set, scanned when there.
    std::ofstream(a.dir.Path("arc.C00"), std::ios::binary) << AceArchive({{"y.bin", 2, 77}});
    TAceRequest vol;
    vol.VolumeNumber = 1;
    a.x.OnNextVolume = nullptr;
    a.said.clear();
    // With no OnNextVolume the request answers 2, and 25270 names the missing event.
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_CHANGEVOLUME, vol), 2);
    EXPECT_EQ(a.said, (std::vector<std::pair<int, std::string>>{{25270, "OnNextVolume"}}));
    std::vector<std::pair<std::string, int>> asked;
    a.x.OnNextVolume = [&](TObject*, std::string& name, int id, bool, bool& cancel) {
        asked.emplace_back(ExtractFileName(name), id);
        cancel = !std::filesystem::exists(name);
    };
    // The accepted volume is scanned, so TotalUnpackedSize becomes y.bin's 77 and VolumeNumber
    // follows the request.
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_CHANGEVOLUME, vol), 0);
    EXPECT_EQ(vol.ArchiveName, a.dir.Path("arc.C00"));
    EXPECT_EQ(a.x.VolumeNumber, 1);
    EXPECT_EQ(a.x.TotalUnpackedSize, 77);
    vol.VolumeNumber = 2;
    // arc.C01 does not exist, so the handler sets cancel. The request answers 2 and the
    // component's cancel flag is set.
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_CHANGEVOLUME, vol), 2);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"arc.C00", 1}, {"arc.C01", 2}}));

    // A refused volume cancelled the run: every callback now says so.
    EXPECT_TRUE(a.x.GetCancel());
    // Left blank: once the run is cancelled, each callback kind answers 2 whatever it is given.
    TAceFileState st;
    EXPECT_EQ(cb.Info(281), 2);
    EXPECT_EQ(cb.Request(ACE_CALLBACK_REQUEST_OVERWRITE, over), 2);
    EXPECT_EQ(cb.State(ACE_CALLBACK_STATE_STARTFILE, st), 2);
}

}  // namespace
