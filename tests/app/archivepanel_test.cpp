// The archive panel on a shown main window: the rows of a ZIP, sorting by
// column, and extraction through scripted dialogs, overwrite questions and
// password prompts. Archives: tests/archive_extract/fixtures
// (scripts/make-extract-fixtures.sh).
#include "app_fixture.h"
#include "../archive/zip_writer.h"

#include "app/archivepanel.h"
#include "shell/shellapi.h"
#include "app/extractdialogs.h"

#include "archive/zadunzip.h"
#include "archive/zadvirov.h"
#include "test_support/small_disk.h"

#include <filesystem>
#include <fstream>
#include <optional>

namespace {

std::string ZipFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/../archive_extract/fixtures/" + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ArchivePanelTest : public AppTest {
protected:
    TArchivePanel& Show(const std::string& archive)
    {
        WriteDefaults();
        ShowMainWindow();
        form->CurrentFile = archive;
        form->ViewArchive();
        return *form->ArchivePanel;
    }
    // Answers the extract dialog with a folder and a choice of entries, and
    // the overwrite dialog from a queue.
    void Script(TArchivePanel& p, const std::string& folder, int which, std::vector<int> overwrite = {},
        bool dontAsk = false)
    {
        p.RunModal = [this, &p, folder, which, overwrite, dontAsk, n = size_t(0)](TForm* dialog) mutable {
            if (dialog == p.frmExtract) {
                ++extractShown;
                p.frmExtract->Edit1->SetText(folder);
                p.frmExtract->RadioGroup1->SetItemIndex(which);
                p.frmExtract->BitBtn1Click(nullptr);
                return p.frmExtract->ModalResult();
            }
            ++overwriteAsked;
            p.frmOverwrite->CheckBox1->SetChecked(dontAsk);
            return n < overwrite.size() ? overwrite[n++] : static_cast<int>(mrCancel);
        };
    }
    std::vector<std::string> Column(TArchivePanel& p, int column)
    {
        std::vector<std::string> out;
        for (int i = 0; i < p.ListView1->Items().Count(); ++i) {
            TListItem* r = p.ListView1->Items()[i];
            out.push_back(column == 0 ? r->Caption() : r->SubItems()[column - 1]);
        }
        return out;
    }
    int extractShown = 0;
    int overwriteAsked = 0;
    TempDir target;
};

}  // namespace

TEST_F(ArchivePanelTest, RowsShowTheEntries)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    ASSERT_GE(p.ListView1->Items().Count(), 4);
    const auto names = Column(p, 0);
    const auto it = std::find(names.begin(), names.end(), "notes.txt");
    ASSERT_NE(it, names.end());
    TListItem* row = p.ListView1->Items()[static_cast<int>(it - names.begin())];
    const TStringList& s = row->SubItems();
    SHFILEINFOA info {};
    SHGetFileInfoA("notes.txt", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME);
    EXPECT_EQ(s[0], info.szTypeName) << "the shell's type name of the entry";
    EXPECT_EQ(s[2], "300");             // unpacked
    EXPECT_EQ(s[4], "docs/");           // folder, with its separator
    EXPECT_EQ(s[7], "5A2D3785");        // CRC
    EXPECT_EQ(s[9], "No");              // encrypted
    EXPECT_EQ(s[3].back(), '%');        // ratio
    EXPECT_FALSE(s[11].empty());        // method
    ASSERT_GE(s[5].size(), 16u);  // mm/dd/yy h:mm am
    EXPECT_EQ(s[5][2], '/');
    EXPECT_EQ(s[5][5], '/');
    EXPECT_TRUE(s[5].ends_with("am") || s[5].ends_with("pm"));
    EXPECT_TRUE(p.bextract->Enabled());
}

TEST_F(ArchivePanelTest, SortingByColumns)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    p.ListView1ColumnClick(nullptr, 3);  // unpacked, ascending
    auto sizes = Column(p, 3);
    for (size_t i = 1; i < sizes.size(); ++i)
        EXPECT_LE(std::stoll(sizes[i - 1]), std::stoll(sizes[i]));
    p.ListView1ColumnClick(nullptr, 3);  // again: descending
    sizes = Column(p, 3);
    for (size_t i = 1; i < sizes.size(); ++i)
        EXPECT_GE(std::stoll(sizes[i - 1]), std::stoll(sizes[i]));
    p.ListView1ColumnClick(nullptr, 0);
    const auto names = Column(p, 0);
    auto lower = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
        [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); }));
    // Attributes compare equal: the order stays as it was.
    p.ListView1ColumnClick(nullptr, 7);
    EXPECT_EQ(Column(p, 0), names);
}

TEST_F(ArchivePanelTest, ExtractAllIntoTheChosenFolder)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    EXPECT_EQ(extractShown, 1);
    EXPECT_TRUE(FileExists(target.Path("readme.txt")));
    EXPECT_TRUE(FileExists(target.Path("docs/deep/data.bin")));
    EXPECT_FALSE(p.Panel3->Visible());
}

// An archive and a target folder whose paths hold a '\\', a ':' or bytes
// that are no UTF-8 are opened and written where they name, through the
// extract dialog's text box: never where '\\' read as '/' would lead.
TEST_F(ArchivePanelTest, AnArchiveAndAFolderOfAnyBytesAreTheOnesNamed)
{
    for (const std::string awkward : {"w\\a", "c:x", "x\xE9\xFFy"}) {
        SCOPED_TRACE(testing::PrintToString(awkward));
        TempDir box;
        std::filesystem::create_directories(box.Path(awkward));
        std::filesystem::copy_file(ZipFixture("deflated.zip"), box.Path(awkward + "/" + awkward + ".zip"));
        std::filesystem::create_directories(box.Path("to " + awkward));
        if (awkward == "w\\a") {
            // What '\\' as '/' would name: another archive and another folder.
            std::filesystem::create_directories(box.Path("w/a/w"));
            std::filesystem::copy_file(ZipFixture("stored.zip"), box.Path("w/a/w/a.zip"));
        }
        TArchivePanel& p = Show(box.Path(awkward + "/" + awkward + ".zip"));
        const auto names = Column(p, 0);
        EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
        Script(p, box.Path("to " + awkward), 1);
        p.bextractClick(nullptr);
        EXPECT_EQ(p.StatusText(), "");
        EXPECT_TRUE(FileExists(box.Path("to " + awkward + "/readme.txt")));
        EXPECT_TRUE(FileExists(box.Path("to " + awkward + "/docs/deep/data.bin")));
        EXPECT_FALSE(std::filesystem::exists(box.Path("to w/a")));
        delete form;
        form = nullptr;
    }
}

// A name taken from the archive file's own (a gzip file without a stored
// name) keeps its '\\' and ':': one row, written under that one name.
TEST_F(ArchivePanelTest, AGzipFileNamedWithABackslashGivesOneFileOfThatName)
{
    TempDir box;
    std::filesystem::copy_file(ZipFixture("gztar/plain.gz"), box.Path("a\\b:c.gz"));
    TArchivePanel& p = Show(box.Path("a\\b:c.gz"));
    EXPECT_EQ(Column(p, 0), std::vector<std::string>{"a\\b:c"});
    EXPECT_EQ(Column(p, 5), std::vector<std::string>{""});
    p.ListView1->Items()[0]->SetSelected(true);
    Script(p, target.Root(), 0);
    p.bextractClick(nullptr);
    EXPECT_EQ(target.Names(), std::vector<std::string>{"a\\b:c"});
}

TEST_F(ArchivePanelTest, ExtractTheSelectedRowOnly)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    const auto names = Column(p, 0);
    const int last = static_cast<int>(std::find(names.begin(), names.end(), "notes.txt") - names.begin());
    p.ListView1->Items()[last]->SetSelected(true);
    EXPECT_EQ(p.SelectedMasks(), std::vector<std::string> {"docs/notes.txt"});
    Script(p, target.Root(), 0);
    p.bextractClick(nullptr);
    EXPECT_TRUE(FileExists(target.Path("docs/notes.txt")));
    EXPECT_FALSE(FileExists(target.Path("readme.txt")));
}

// A TAR whose names are in a legacy character set shows them as the
// library reads them, in the page judged from all of them
// (scripts/make-legacy-tar-name-fixtures.sh, make-tar-name-page-fixtures.sh),
// and a row extracts under the name it shows.
TEST_F(ArchivePanelTest, TarNamesInALegacyCharacterSetShowAsTheirWritersMeantThem)
{
    const struct {
        const char* archive;
        std::vector<std::string> rows;  // folder and name
    } cases[] = {
        {"legacy-cp866-gnu.tar", {"Документы/отчёт за май.txt", "Письмо маме.txt", "фото на память.jpg"}},
        {"legacy-shift_jis-ustar.tar", {"テスト.txt", "資料/会議録.txt", "表.txt"}},
        {"pages/latin1-german.tar", {"Größe.txt", "Müller/Straße.doc", "Übung.txt"}},
        {"pages/koi8r-short.tar", {"привет", "ПРИВЕТ"}},
        {"pages/eucjp-kana.tar", {"写真/夏休み.jpg", "日本語のテキスト.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        TArchivePanel& p = Show(ZipFixture(std::string("../../archive_unix/fixtures/names/tar/") + c.archive));
        const auto names = Column(p, 0), folders = Column(p, 5);
        std::vector<std::string> rows;
        for (size_t i = 0; i < names.size(); ++i)
            rows.push_back(folders[i] + names[i]);
        EXPECT_EQ(rows, c.rows);

        TempDir into;
        p.ListView1->Items()[1]->SetSelected(true);
        Script(p, into.Root(), 0);
        p.bextractClick(nullptr);
        EXPECT_TRUE(FileExists(into.Path(c.rows[1])));
        EXPECT_EQ(std::distance(std::filesystem::recursive_directory_iterator(into.Root()), {}),
                  c.rows[1].find('/') == std::string::npos ? 1 : 2);
        delete form;
        form = nullptr;
    }
}

TEST_F(ArchivePanelTest, ColumnsHoldTheirDatesSizesAndAttributes)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    ASSERT_GT(p.ListView1->Items().Count(), 0);
    ExpectTextsFitColumns(*p.ListView1, {2, 3, 4, 6, 7, 8, 9, 10});
}

// The attribute column reads as zipinfo reads the entries: the modes of
// those zip wrote on Linux (files and a link), the DOS letters of those
// made on DOS, each with the stored attributes as the unsigned number they
// are (a mode in the upper half made it negative).
TEST_F(ArchivePanelTest, EntriesMadeOnUnixShowTheirModes)
{
    const struct {
        const char* archive;
        const char* folderAndName;
        const char* attributes;
    } cases[] = {
        {"deflated.zip", "readme.txt", "-rw-r--r-- (2175008768)"},
        {"deflated.zip", "docs/notes.txt", "-rw-r--r-- (2175008768)"},
        {"deflated.zip", "docs/deep/data.bin", "-rw-r--r-- (2175008768)"},
        {"symlink.zip", "link", "lrwxrwxrwx (2717843456)"},
        {"legacy.zip", "shrunk.txt", "a____ (32)"},
        // TAR entries show the modes tar tv shows; a hard link is a file.
        {"../../archive_unix/fixtures/tar/no-data-types.tar", "first.txt", "-rw-r--r-- (2175008768)"},
        {"../../archive_unix/fixtures/tar/no-data-types.tar", "hard", "-rw-r--r-- (2175008768)"},
        {"../../archive_unix/fixtures/tar/no-data-types.tar", "soft", "lrw-r--r-- (2711879680)"},
        {"../../archive_unix/fixtures/tar/hard-link-with-size.tar", "xmcd-3.3.2/docs_d/READMf", "-r--r--r-- (2166620160)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + c.folderAndName);
        TArchivePanel& p = Show(ZipFixture(c.archive));
        const auto names = Column(p, 0), folders = Column(p, 5), attributes = Column(p, 7);
        std::string found;
        for (size_t i = 0; i < names.size(); ++i)
            if (folders[i] + names[i] == c.folderAndName)
                found = attributes[i];
        EXPECT_EQ(found, c.attributes) << ::testing::PrintToString(names);
        delete form;
        form = nullptr;
    }
}

TEST_F(ArchivePanelTest, TheExtractDialogPicksTheFolderInItsDriveBoxFolderListAndFileList)
{
    std::filesystem::create_directories(target.Path("in/sub"));
    std::filesystem::copy_file(ZipFixture("deflated.zip"), target.Path("in/deflated.zip"));
    TArchivePanel& p = Show(target.Path("in/deflated.zip"));
    TfrmExtract& d = *p.frmExtract;
    p.RunModal = [&](TForm* dialog) {
        if (dialog != p.frmExtract)
            return static_cast<int>(mrCancel);
        // The first extraction starts in the archive's folder, its files
        // listed, its drive chosen.
        EXPECT_EQ(d.DirectoryListBox1->Directory(), target.Path("in"));
        EXPECT_EQ(d.Edit1->Text(), target.Path("in"));
        EXPECT_EQ(d.FileListBox1->Directory(), target.Path("in"));
        EXPECT_GE(d.FileListBox1->Count(), 1);
        EXPECT_EQ(d.FileListBox1->Item(0), "deflated.zip");
        EXPECT_FALSE(d.DriveComboBox1->Drive().empty());
        EXPECT_EQ(target.Path("in").rfind(ExcludeTrailingPathDelimiter(d.DriveComboBox1->Drive()), 0), 0u);
        // A folder opened in the folder list becomes the target.
        int sub = -1;
        for (int i = 0; i < d.DirectoryListBox1->Count(); ++i)
            if (d.DirectoryListBox1->GetItemPath(i) == target.Path("in/sub"))
                sub = i;
        EXPECT_GE(sub, 0);
        d.DirectoryListBox1->SetItemIndex(sub);
        d.DirectoryListBox1->OpenCurrent();
        EXPECT_EQ(d.Edit1->Text(), target.Path("in/sub"));
        EXPECT_EQ(d.FileListBox1->Directory(), target.Path("in/sub"));
        // "New Folder" makes one inside it and opens it.
        prompts->PushText("out");
        d.Button3Click(nullptr);
        EXPECT_EQ(d.DirectoryListBox1->Directory(), target.Path("in/sub/out"));
        EXPECT_EQ(d.Edit1->Text(), target.Path("in/sub/out"));
        d.BitBtn1Click(nullptr);
        return d.ModalResult();
    };
    p.bextractClick(nullptr);
    EXPECT_TRUE(FileExists(target.Path("in/sub/out/readme.txt")));
    // The next extraction starts where the last one went, its folders and
    // files as they are now: the ones just extracted are listed.
    auto names = [](const TFileListBox& list) {
        std::vector<std::string> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(list.Item(i));
        return out;
    };
    auto folders = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < d.DirectoryListBox1->Count(); ++i)
            out.push_back(d.DirectoryListBox1->GetItemPath(i));
        return out;
    };
    int shown = 0;
    p.RunModal = [&](TForm*) {
        ++shown;
        EXPECT_EQ(d.Edit1->Text(), target.Path("in/sub/out"));
        EXPECT_EQ(names(*d.FileListBox1), (std::vector<std::string> {"empty.txt", "readme.txt"}));
        const auto shownFolders = folders();
        EXPECT_NE(std::find(shownFolders.begin(), shownFolders.end(), target.Path("in/sub/out/docs")),
            shownFolders.end());
        return static_cast<int>(mrCancel);
    };
    p.bextractClick(nullptr);
    EXPECT_EQ(shown, 1);
    // A target folder removed meanwhile gives way to the nearest folder above
    // it that is still there.
    std::filesystem::remove_all(target.Path("in/sub"));
    p.RunModal = [&](TForm*) {
        ++shown;
        EXPECT_EQ(d.DirectoryListBox1->Directory(), target.Path("in"));
        EXPECT_EQ(d.Edit1->Text(), target.Path("in"));
        EXPECT_EQ(names(*d.FileListBox1), (std::vector<std::string> {"deflated.zip"}));
        return static_cast<int>(mrCancel);
    };
    p.bextractClick(nullptr);
    EXPECT_EQ(shown, 2);
}

TEST_F(ArchivePanelTest, OverwriteAnswers)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    target.Write("readme.txt", "old");
    target.Write("docs/notes.txt", "old");
    // "No" with "Don't ask again": every later conflict is skipped too.
    Script(p, target.Root(), 1, {mrNo}, true);
    p.bextractClick(nullptr);
    EXPECT_EQ(overwriteAsked, 1);
    EXPECT_EQ(ReadAll(target.Path("readme.txt")), "old");
    EXPECT_EQ(ReadAll(target.Path("docs/notes.txt")), "old");
    EXPECT_TRUE(FileExists(target.Path("docs/deep/data.bin")));

    // Closing the box cancels: the file stays and one message reports it.
    overwriteAsked = 0;
    Script(p, target.Root(), 1, {});
    prompts->asked.clear();
    p.bextractClick(nullptr);
    EXPECT_EQ(overwriteAsked, 1);
    EXPECT_EQ(ReadAll(target.Path("readme.txt")), "old");
    int failures = 0;
    for (const auto& a : prompts->asked)
        failures += a.text.find("Extract failed") != std::string::npos;
    EXPECT_LE(failures, 1);
}

TEST_F(ArchivePanelTest, PasswordIsAskedAndRetried)
{
    TArchivePanel& p = Show(ZipFixture("aes128.zip"));
    Script(p, target.Root(), 1);
    prompts->PushText("wrong");
    prompts->PushText("Secret1");
    p.bextractClick(nullptr);
    EXPECT_EQ(ReadAll(target.Path("docs/notes.txt")).size(), 300u);
    int inputs = 0;
    for (const auto& a : prompts->asked)
        inputs += a.kind == "input" && a.caption == "Encrypted file...";
    EXPECT_EQ(inputs, 2);
}

TEST_F(ArchivePanelTest, AWrongPasswordForEveryEntryEndsInOneMessage)
{
    TArchivePanel& p = Show(ZipFixture("aes128.zip"));
    Script(p, target.Root(), 1);
    for (int i = 0; i < 3; ++i)
        prompts->PushText("wrong");
    p.bextractClick(nullptr);
    std::vector<std::string> failures;
    for (const auto& a : prompts->asked)
        if (a.text.find("Extract failed") != std::string::npos)
            failures.push_back(a.text);
    ASSERT_EQ(failures.size(), 1u);
    // It names the entries and the reason.
    EXPECT_NE(failures[0].find("readme.txt"), std::string::npos);
    EXPECT_NE(failures[0].find("notes.txt"), std::string::npos);
    EXPECT_NE(failures[0].find("\nExtract failed\n\nInvalid password"), std::string::npos);
    EXPECT_FALSE(FileExists(target.Path("readme.txt")));
}

// Escape at the password question gives no password: the entries are told
// as left out by that choice, not as failed for a wrong password.
TEST_F(ArchivePanelTest, ADeclinedPasswordQuestionSaysTheEntriesWereSkipped)
{
    TArchivePanel& p = Show(ZipFixture("aes128.zip"));
    Script(p, target.Root(), 1);
    prompts->PushCancel();
    p.bextractClick(nullptr);
    std::vector<std::string> failures;
    for (const auto& a : prompts->asked)
        if (a.text.find("readme.txt") != std::string::npos)
            failures.push_back(a.text);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("\nNot extracted\n\nPassword protected: the password question was cancelled, so it was "
                               "skipped"),
              std::string::npos)
        << failures[0];
    EXPECT_EQ(failures[0].find("Extract failed"), std::string::npos);
    EXPECT_EQ(failures[0].find("Invalid password"), std::string::npos);
    EXPECT_FALSE(FileExists(target.Path("readme.txt")));
}

TEST_F(ArchivePanelTest, AFolderThatCannotBeMadeFailsForItsOwnReason)
{
    // A file of the user's named docs stands where the archive's folder
    // goes: the folder entries and the files in them fail and the boxes
    // say why, where the folder said "File fails CRC check" and the files
    // "Error opening file" without the system's reason. The file stays.
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    target.Write("docs", "the user's own file");
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    std::vector<std::string> failures;
    for (const auto& a : prompts->asked)
        if (a.text.find("Extract failed") != std::string::npos)
            failures.push_back(a.text);
    EXPECT_EQ(failures, (std::vector<std::string>{
                            target.Path("docs") + "\n" + target.Path("docs/deep") +
                                "\nExtract failed\n\nError creating dir: Not a directory",
                            target.Path("docs/notes.txt") + "\n" + target.Path("docs/deep/data.bin") +
                                "\nExtract failed\n\nError opening file: Not a directory"}));
    EXPECT_EQ(ReadAll(target.Path("docs")), "the user's own file");
    EXPECT_TRUE(FileExists(target.Path("readme.txt")));
    EXPECT_TRUE(DirectoryExists(target.Path("empty_dir")));
}

// An entry 2,100 folders deep is refused for its length, and the box that
// says so names it by its start and its end, not by 4,210 bytes of folders;
// the next entry extracts.
TEST_F(ArchivePanelTest, AnEntryTooDeepIsNamedByItsStartAndEnd)
{
    TArchivePanel& p = Show(ZipFixture("../../archive_unix/fixtures/deep/pax.tar"));
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    std::vector<std::string> failures;
    for (const auto& a : prompts->asked)
        if (a.text.find("Extract failed") != std::string::npos)
            failures.push_back(a.text);
    ASSERT_EQ(failures.size(), 1u);
    std::string folders;
    for (int i = 0; i < 60; ++i)
        folders += "a/";
    const std::string name = failures[0].substr(0, failures[0].find('\n'));
    EXPECT_EQ(name, folders + "\u2026" + folders.substr(10) + "bottom.txt");
    EXPECT_NE(failures[0].find("\nExtract failed\n\nInvalid file name: "), std::string::npos);
    EXPECT_NE(failures[0].find("and the system names no path longer than 4,095 bytes"), std::string::npos);
    EXPECT_LT(failures[0].size(), 1000u);
    EXPECT_EQ(ReadAll(target.Path("next.txt")), "next\n");
    EXPECT_FALSE(std::filesystem::exists(target.Path("a")));
}

TEST_F(ArchivePanelTest, HostileEntriesAreRefusedTheRestExtracts)
{
    TArchivePanel& p = Show(ZipFixture("traversal.zip"));
    const std::string inner = target.Path("inner") + "/";
    std::filesystem::create_directories(inner);
    Script(p, inner, 1);
    p.bextractClick(nullptr);
    EXPECT_TRUE(FileExists(inner + "good1.txt"));
    EXPECT_TRUE(FileExists(inner + "sub/good2.txt"));
    EXPECT_FALSE(FileExists(target.Path("escape1.txt")));
    EXPECT_FALSE(FileExists(target.Path("escape2.txt")));
}

// An HA archive's header: a type that is listed but not extracted.
std::string HaBytes()
{
    std::string ha(40, '\0');
    ha[0] = 'H';
    ha[1] = 'A';
    return ha;
}

// A BH archive's signature: a type that is detected but not read yet.
std::string BhBytes()
{
    std::string bh(64, '\0');
    bh.replace(0, 4, "BH\x05\x07");
    return bh;
}

TEST_F(ArchivePanelTest, UnsupportedTypeSaysSo)
{
    TempDir work;
    work.Write("a.ha", HaBytes());
    TArchivePanel& p = Show(work.Path("a.ha"));
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    bool said = false;
    for (const auto& a : prompts->asked)
        said |= a.text == "Extract not supported for this filetype";
    EXPECT_TRUE(said);
}

TEST_F(ArchivePanelTest, OpeningAZipThroughThePreviewShowsItsEntries)
{
    WriteDefaults();
    ShowMainWindow();
    form->OpenFilePath(ZipFixture("test.jar"));
    ASSERT_NE(form->ArchivePanel, nullptr);
    const auto names = Column(*form->ArchivePanel, 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "MANIFEST.MF"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "readme.txt"), names.end());
}

TEST_F(ArchivePanelTest, DatesSortAsDates)
{
    TArchivePanel& p = Show(ZipFixture("traversal.zip"));
    // All entries share one date; a row from another archive listed
    // earlier would not be here. Sorting keeps equal dates in their order.
    const auto before = Column(p, 0);
    p.ListView1ColumnClick(nullptr, 6);
    EXPECT_EQ(Column(p, 0), before);
}

TEST_F(ArchivePanelTest, NoListingOrSecondRunWhileExtracting)
{
    TArchivePanel& p = Show(ZipFixture("deflated.zip"));
    const int rows = p.ListView1->Items().Count();
    int nested = 0;
    Script(p, target.Root(), 1);
    // A handler that, mid-run, tries what pumped messages could trigger.
    p.UnZip1->OnProgress = [&](TObject*, BYTE, BYTE) {
        if (nested++ == 0) {
            p.ListArchive(ZipFixture("traversal.zip"));
            p.bextractClick(nullptr);
        }
    };
    p.bextractClick(nullptr);
    EXPECT_EQ(extractShown, 1);
    EXPECT_EQ(p.ListView1->Items().Count(), rows);
    EXPECT_TRUE(FileExists(target.Path("docs/deep/data.bin")));
}

TEST_F(ArchivePanelTest, AnEmptyChainShowsNoRowsAndNoComplaint)
{
    // A BH file whose first header ends its chain: no rows, and since BH
    // archives are read now, no "unsupported" report: it holds no entries.
    TempDir work;
    work.Write("a.bh", BhBytes());
    const std::string bh = work.Path("a.bh");
    TArchivePanel& p = Show(bh);
    EXPECT_EQ(p.ListView1->Items().Count(), 0);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "The archive holds no entries");
    EXPECT_EQ(form->StatusBar1->Panel(0).Text, bh);  // the file's own details stay
}

TEST_F(ArchivePanelTest, AnEmptyTarSaysSoAndADamagedOneSaysThat)
{
    const std::string tars = std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/tar/";
    TArchivePanel& empty = Show(tars + "empty.tar");
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "The archive holds no entries");
    // Extracting it does nothing, and the extractor says what the archive
    // holds instead of nothing.
    Script(empty, target.Root(), 1);
    empty.bextractClick(nullptr);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text,
              "0 entries extracted; Nothing to do: the archive holds no member; nothing is written");
    // Folders are no rows, but the archive is not empty.
    TArchivePanel& folders = Show(tars + "folders-only.tar");
    EXPECT_EQ(folders.ListView1->Items().Count(), 0);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
    Show(tars + "damaged-second-header.tar");
    EXPECT_EQ(form->StatusBar1->Panel(3).Text,
              "The archive is damaged (Bad file header: the header at offset 1536 is damaged (its checksum does not "
              "match); skipped to the next header at offset 3584); 2 entries found");
}

TEST_F(ArchivePanelTest, CompressedTarAndTarArchivesListAndExtract)
{
    // A .tgz holds one entry, its TAR file, which "Extract..." writes as it is.
    TArchivePanel& p = Show(ZipFixture("gztar/tree.tgz"));
    EXPECT_EQ(Column(p, 0), std::vector<std::string>{"tree.tar"});
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    EXPECT_EQ(ReadAll(target.Path("tree.tar")), ReadAll(ZipFixture("gztar/gnu.tar")));
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");

    TArchivePanel& t = Show(ZipFixture("gztar/gnu.tar"));
    const auto names = Column(t, 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "words.txt"), names.end());
    EXPECT_EQ(Column(t, 5)[std::find(names.begin(), names.end(), "words.txt") - names.begin()], "tree/dir/sub/");
    TempDir out;
    Script(t, out.Root(), 1);
    t.bextractClick(nullptr);
    EXPECT_EQ(ReadAll(out.Path("tree/dir/a.txt")), "alpha\n");
}

TEST_F(ArchivePanelTest, TruncatedZipShowsItsEntriesAndTheDamageInWords)
{
    // deflated.zip cut before its central directory: the entries come from
    // the local headers, and one message says the archive is damaged.
    TempDir work;
    std::string bytes = ReadAll(ZipFixture("deflated.zip"));
    bytes.resize(bytes.find(std::string("PK\x01\x02", 4)));
    work.Write("cut.zip", bytes);
    TArchivePanel& p = Show(work.Path("cut.zip"));
    const auto names = Column(p, 0);
    for (const char* name : {"readme.txt", "notes.txt", "data.bin"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    const std::string damage = "no central directory or end record; the entries were found by their local headers "
                               "and the list may be incomplete";
    EXPECT_EQ(form->StatusBar1->Panel(3).Text,
              "The archive is damaged (" + damage + "); " + std::to_string(names.size()) + " entries found");
    EXPECT_TRUE(prompts->asked.empty());

    // Extracting them says it again, beside the count: the entries came out
    // whole, the same bytes as those of the uncut archive, but others may
    // not have been found.
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "4 entries extracted; the archive is damaged (" + damage + ")");
    TempDir uncut;
    TArchivePanel& whole = Show(ZipFixture("deflated.zip"));
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
    Script(whole, uncut.Root(), 1);
    whole.bextractClick(nullptr);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
    for (const char* name : {"readme.txt", "docs/notes.txt", "docs/deep/data.bin", "empty.txt"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(FileExists(uncut.Path(name)));
        EXPECT_EQ(ReadAll(target.Path(name)), ReadAll(uncut.Path(name)));
    }
    EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(ArchivePanelTest, AnEmptyZipSaysItHoldsNothingNotThatItIsDamaged)
{
    // An end record alone is an empty archive, whose directory is empty,
    // not missing.
    Show(std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/zip/empty-with-comment.zip");
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "The archive holds no entries");
}

TEST_F(ArchivePanelTest, APartOfASplitSetAloneIsSaidToBeIncompleteNotDamaged)
{
    // The first part of a split set, without the others: what is read of it
    // is listed, and extracting it says the set is incomplete, beside the
    // entry that runs on into the missing part.
    TempDir work;
    work.Write("split.z01", ReadAll(ZipFixture("split.z01")));
    TArchivePanel& p = Show(work.Path("split.z01"));
    EXPECT_EQ(Column(p, 0), std::vector<std::string>{"noise.bin"});
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    const std::string said = form->StatusBar1->Panel(3).Text;
    EXPECT_TRUE(said.starts_with("0 entries extracted; the split set is incomplete (this part holds no central "
                                 "directory, which is on the set's last part; the entries were found by their local "
                                 "headers and the list may be incomplete); noise.bin: File size different: "))
        << said;
    EXPECT_FALSE(FileExists(target.Path("noise.bin")));
}

TEST_F(ArchivePanelTest, OverlappingZipExtractsItsHonestEntriesOnly)
{
    // Ten central entries on one record (a possible zip bomb): the list
    // shows what the directory says, extraction writes the honest entries
    // and the status bar says what was refused.
    const zipwriter::Archive overlapping = hostile::OverlappingEntries(65536);
    TempDir work;
    work.Write("overlap.zip", overlapping.Build());
    TArchivePanel& p = Show(work.Path("overlap.zip"));
    EXPECT_EQ(p.ListView1->Items().Count(), 12);
    Script(p, target.Root(), 1);
    p.bextractClick(nullptr);
    std::vector<std::string> written;
    for (const auto& e : std::filesystem::directory_iterator(target.Root()))
        written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a.txt", "bomb.bin", "z.txt"}));
    EXPECT_EQ(form->StatusBar1->Panel(3).Text,
              "3 entries extracted; copy1.bin: Entry data overlaps another entry (possible zip bomb): overlaps bomb.bin; "
              "8 more problems");
}

// The encoded archive is decoded into a folder of the run's own in the
// temporary folder, which this test owns: a file of the same name that is
// already in the temporary folder stays as it was.
class EncodedArchiveOfferTest : public ArchivePanelTest {
protected:
    void SetUp() override
    {
        ArchivePanelTest::SetUp();
        const char* saved = std::getenv("TMPDIR");
        m_saved = saved ? std::optional<std::string>(saved) : std::nullopt;
        ::setenv("TMPDIR", (temp.Root() + "/").c_str(), 1);
    }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("TMPDIR", m_saved->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        ArchivePanelTest::TearDown();
    }
    bool Offered() const
    {
        return std::any_of(prompts->asked.begin(), prompts->asked.end(),
                           [](const auto& a) { return a.text == "Decode archive to a temp folder and open it?"; });
    }
    // The files below the temporary folder, by their path in it.
    std::vector<std::string> TempFiles() const
    {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(temp.Root()))
            if (e.is_regular_file())
                files.push_back(std::filesystem::relative(e.path(), temp.Root()).string());
        std::sort(files.begin(), files.end());
        return files;
    }
    TempDir temp;

private:
    std::optional<std::string> m_saved;
};

TEST_F(EncodedArchiveOfferTest, AnArchiveEntryIsOfferedDecodedAndListedBelowTheEntries)
{
    // The archive entry is looked for among all the entries, not only the
    // last one, in uuencoded and in Base64 texts.
    const struct {
        const char* fixture;
        std::vector<std::string> rows;
    } cases[] = {
        {"text/zip.uue", {"inner.zip", "inner.txt"}},
        {"text/zip-then-text.uue", {"inner.zip", "notes.txt", "inner.txt"}},
        {"text/zip.b64", {"inner.zip", "inner.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string stranger = temp.Path("inner.zip");
        temp.Write("inner.zip", "a file of another program's");
        const auto before = TempFiles();
        prompts->PushButton(IDYES);
        TArchivePanel& p = Show(ZipFixture(c.fixture));
        EXPECT_TRUE(Offered());
        EXPECT_EQ(Column(p, 0), c.rows);
        EXPECT_EQ(ReadAll(stranger), "a file of another program's");
        // Only the archive is decoded, into a folder of its own.
        std::vector<std::string> added;
        const auto after = TempFiles();
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
        ASSERT_EQ(added.size(), 1u) << testing::PrintToString(added);
        const std::string decoded = added[0];
        EXPECT_NE(std::filesystem::path(decoded).parent_path(), "");
        EXPECT_EQ(std::filesystem::path(decoded).filename(), "inner.zip");
        EXPECT_EQ(ReadAll(temp.Path(decoded)), ReadAll(ZipFixture("text/originals/inner.zip")));
        // The decoded archive is the one Extract works on.
        TempDir out;
        Script(p, out.Root(), 1);
        p.bextractClick(nullptr);
        EXPECT_EQ(ReadAll(out.Path("inner.txt")), "inside the zip\n");
        std::filesystem::remove(stranger);
        prompts->asked.clear();
    }
}

TEST_F(EncodedArchiveOfferTest, NoLeavesTheEncodedEntriesAloneAndATextWithoutArchivesIsNotOffered)
{
    prompts->PushButton(IDNO);
    TArchivePanel& q = Show(ZipFixture("text/zip.uue"));
    EXPECT_TRUE(Offered());
    EXPECT_EQ(Column(q, 0), std::vector<std::string>{"inner.zip"});
    EXPECT_TRUE(TempFiles().empty());

    prompts->asked.clear();
    TArchivePanel& r = Show(ZipFixture("text/b64.uue"));
    EXPECT_EQ(Column(r, 0), std::vector<std::string>{"words.txt"});
    EXPECT_FALSE(Offered());
}

// Archives from Linux tools (tests/archive_unix/fixtures): the row of a
// non-ASCII name extracts when it alone is selected.
TEST_F(ArchivePanelTest, SelectedRowWithANonAsciiNameExtracts)
{
    for (const char* fixture : {"names/gnu.tar", "names/grüße.txt.gz", "names/infozip.zip", "names/grüße.arj",
             "names/unix.lzh", "names/unix.rar"}) {
        SCOPED_TRACE(fixture);
        TArchivePanel& p = Show(std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/" + fixture);
        const auto names = Column(p, 0);
        const auto row = std::find(names.begin(), names.end(), "grüße.txt");
        ASSERT_NE(row, names.end());
        p.ListView1->Items()[static_cast<int>(row - names.begin())]->SetSelected(true);
        TempDir out;
        Script(p, out.Root(), 0);
        p.bextractClick(nullptr);
        EXPECT_TRUE(FileExists(out.Path("grüße.txt")));
        EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
    }
}

// A disk that fills up during the extraction: the status bar counts the
// files written whole and names the full disk and the file it stopped at,
// the entry is told as failed, and no cut file stays. The window is hidden
// first: where the small disk is in a forked child (without root), painting
// would wait there on drawing threads the child lacks.
TEST_F(ArchivePanelTest, AFullDiskIsToldWithTheFilesWrittenWhole)
{
    TArchivePanel& p = Show(ZipFixture("stored.zip"));
    TempDir small;
    Script(p, small.Root(), 1);
    const auto answer = RunOnSmallDisk(small.Root(), 1 << 20, [&]() -> std::string {
        // Room for readme.txt (5 pages) and docs/notes.txt, not for docs/deep/data.bin.
        if (!FillDisk(small.Root(), 6))
            return "the small disk could not be filled";
        form->Hide();
        p.bextractClick(nullptr);
        std::string said = form->StatusBar1->Panel(3).Text;
        for (const auto& a : prompts->asked)
            if (a.text.find("Extract failed") != std::string::npos)
                said += "\n" + a.text;
        said += "\nleft:";
        for (const char* name : {"readme.txt", "docs/notes.txt", "docs/deep/data.bin", "empty.txt"})
            if (FileExists(small.Path(name)))
                said += std::string(" ") + name;
        return said;
    });
    if (!answer)
        GTEST_SKIP() << "no small file system can be mounted here";
    const std::string cut = small.Root() + "docs/deep/data.bin";
    EXPECT_EQ(*answer, "2 entries extracted; Disk full: " + cut + "\n" + cut +
                           "\nExtract failed\n\nDisk full\nleft: readme.txt docs/notes.txt");
}

TEST_F(ArchivePanelTest, AnEntryMeetingAnotherNameOfAFileTheRunWroteFailsOnceWithThatReason)
{
    // On a file system that folds case, "A.txt" after "a.txt" is another
    // name of the file the run wrote; a hard link made at the second
    // entry's name as it begins is the same to the target folder. The panel
    // asks whether to replace what it finds there; even agreed to, the file
    // written first is not replaced. The box tells that one failure with its
    // true reason, not the open that followed.
    TempDir made;
    zipwriter::Archive a;
    a.Add("a.txt", "written first\n");
    a.Add("A.txt", "never written\n");
    made.Write("folded.zip", a.Build());
    TArchivePanel& p = Show(made.Path("folded.zip"));
    Script(p, target.Root(), 1, {mrYes});
    const auto begin = p.UnZip1->OnBegin;
    p.UnZip1->OnBegin = [&](TObject* s, const std::string& f, int c, bool& e) {
        if (f == target.Path("A.txt"))
            std::filesystem::create_hard_link(target.Path("a.txt"), f);
        begin(s, f, c, e);
    };
    p.bextractClick(nullptr);
    std::vector<std::string> failures;
    for (const auto& x : prompts->asked)
        if (x.text.find("Extract failed") != std::string::npos)
            failures.push_back(x.text);
    EXPECT_EQ(failures, std::vector<std::string>{target.Path("A.txt") + "\nExtract failed\n\nInvalid file name: an "
                                                                        "earlier entry of this archive has written this file"});
    EXPECT_EQ(overwriteAsked, 1);
    EXPECT_EQ(ReadAll(target.Path("a.txt")), "written first\n");
}
