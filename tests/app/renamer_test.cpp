// The batch renamer in a temporary folder with scripted messages: its case
// rules and extension replacement, the status label, collisions and the
// refusals.
#include "app/tools/renamer.h"
#include "test_support/modal_driver.h"
#include "test_support/scripted_prompts.h"
#include "test_support/temp_dir.h"

#include <QListWidget>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh TempDir, scripted prompts installed on the application and a shown
// renamer window. Members are built in declaration order and destroyed in reverse, so the window
// goes first, then the prompts, and the folder last.
class RenamerTest : public ::testing::Test {
protected:
    RenamerTest()
    {
        // The application is created by the first test only; later tests in the same process reuse
        // the global Application.
        if (!Application)
            new TApplication();
        // The prompts are scripted before the window is built, so messages the renamer asks from
        // then on are recorded in prompts->asked rather than shown.
        scripted = std::make_unique<ScopedScriptedPrompts>(*Application);
        // A plain pointer into scripted, valid as long as scripted lives.
        prompts = scripted->prompts;
        renamer = std::make_unique<TfrmRenamer>(nullptr);
        renamer->Show();
    }

    // Opens the test's folder and selects the named files, as a user does.
    void Select(const std::vector<std::string>& names)
    {
        // The file list only shows the folder's files after the directory list points at it. An
        // ASSERT here ends Select alone, not the calling test, which goes on with whatever was
        // selected.
        ASSERT_TRUE(renamer->DirectoryListBox1->SetDirectory(dir.Root()));
        TFileListBox* files = renamer->FileListBox1;
        for (const std::string& name : names) {
            // Stays -1 when the name is not listed, and the assertion below then prints that name.
            int row = -1;
            for (int i = 0; i < files->Count(); ++i)
                if (files->Item(i) == name)
                    row = i;
            ASSERT_GE(row, 0) << name;
            auto* list = static_cast<QListWidget*>(files->Widget());
            // Ctrl-click adds to the selection instead of replacing it, as a user picks several
            // files.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                list->visualItemRect(list->item(row)).center());
        }
        // The count must equal the names given, so no other file may stay selected after
        // SetDirectory.
        ASSERT_EQ(files->SelCount(), static_cast<int>(names.size()));
    }
    void Run(TTabSheet* page, TButton* button)
    {
        // The page holding the button is made active first, as a user would have to.
        renamer->PageControl1->SetActivePage(page);
        ClickWidget(button->Widget());
    }
    void CaseChange(int mode, bool mainName, bool extension)
    {
        // mode is a 1-based index into these three buttons, so it must be 1, 2 or 3.
        TRadioButton* buttons[] = {renamer->RadioButton7, renamer->RadioButton8, renamer->RadioButton9};
        buttons[mode - 1]->SetChecked(true);
        renamer->CheckBox1->SetChecked(mainName);
        renamer->CheckBox2->SetChecked(extension);
        Run(renamer->TabSheet1, renamer->Button5);
    }
    void ReplaceExtension(const std::string& text)
    {
        // The text is given without a dot: "md" turns "a.txt" into "a.md".
        renamer->Edit1->SetText(text);
        Run(renamer->TabSheet2, renamer->Button6);
    }
    // Only the texts, in the order asked since the fixture was built.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& a : prompts->asked)
            out.push_back(a.text);
        return out;
    }

    TempDir dir;
    std::unique_ptr<ScopedScriptedPrompts> scripted;
    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<TfrmRenamer> renamer;
};

} // namespace

// The pure splitting and case functions, without a window. Under cmFirstCapital the extension
// keeps its case even when it is chosen, as the readme.TXT and .config.BAK rows show, and the rest
// of the name goes to small letters: "éCLAIR" becomes "Éclair".
TEST(RenamerRules, CaseRulesAndSplitNames)
{
    struct Case {
        const char* name;
        int mode;
        bool mainName;
        bool extension;
        const char* result;
    };
    const Case cases[] = {
        {"readme.TXT", cmFirstCapital, true, false, "Readme.TXT"},
        {"readme.TXT", cmFirstCapital, true, true, "Readme.TXT"},
        {"exAmple.ext", cmCapital, true, true, "EXAMPLE.EXT"},
        {"exAmple.EXT", cmSmallLetter, true, true, "example.ext"},
        {"exAmple.ext", cmCapital, false, true, "exAmple.EXT"},
        {"exAmple.ext", cmCapital, false, false, "exAmple.ext"},
        {"makefile", cmCapital, true, true, "MAKEFILE"},
        {"a.txt", cmFirstCapital, true, false, "A.txt"},
        {"archive.tar.GZ", cmSmallLetter, true, true, "archive.tar.gz"},
        // The first character, not the first byte.
        {"\xC3\xA9" "CLAIR.txt", cmFirstCapital, true, false, "\xC3\x89" "clair.txt"},
        {"\xC3\xA9t\xC3\xA9.txt", cmCapital, true, false, "\xC3\x89T\xC3\x89.txt"},
        // Bytes that are no UTF-8 stay.
        {"\xFF" "ABC.txt", cmFirstCapital, true, false, "\xFF" "abc.txt"},
        // A hidden file's leading dots belong to its name, which has no
        // extension unless a dot follows later.
        {".bashrc", cmCapital, false, true, ".bashrc"},
        {".bashrc", cmCapital, true, false, ".BASHRC"},
        {".bashrc", cmFirstCapital, true, true, ".Bashrc"},
        {"..Hidden", cmFirstCapital, true, true, "..Hidden"},
        {".config.BAK", cmSmallLetter, false, true, ".config.bak"},
        {".config.BAK", cmFirstCapital, true, true, ".Config.BAK"},
        {"...", cmCapital, true, true, "..."},
    };
    for (const Case& c : cases) {
        // The result is compared as Base and Ext joined again, so a split at another dot still
        // passes when the letters are the same.
        const TNameParts parts = ApplyCaseRules(SplitFileName(c.name), c.mainName, c.extension, c.mode);
        EXPECT_EQ(parts.Base + parts.Ext, c.result) << c.name << " " << c.mode;
    }
    // The last dot splits the name, except dots that lead it: "a.b.c" is "a.b" and ".c", and
    // "name." keeps a lone "." as its extension.
    const struct {
        const char* name;
        const char* base;
        const char* ext;
    } splits[] = {{"notes", "notes", ""}, {"a.b.c", "a.b", ".c"}, {".bashrc", ".bashrc", ""},
        {".bashrc.bak", ".bashrc", ".bak"}, {"..x", "..x", ""}, {"..", "..", ""}, {"name.", "name", "."}};
    for (const auto& c : splits) {
        const TNameParts parts = SplitFileName(c.name);
        EXPECT_EQ(parts.Base, c.base) << c.name;
        EXPECT_EQ(parts.Ext, c.ext) << c.name;
    }
}

TEST_F(RenamerTest, TheExamplesFollowTheChoices)
{
    // The starting captions: main name only, in first capital, and "aaa" as the new extension.
    EXPECT_EQ(renamer->Label6->Caption(), "Example.ext");
    EXPECT_EQ(renamer->Label10->Caption(), "exAmple.aaa");
    // A click on the box or circle, at the left of the control.
    auto click = [](TControl* c) { ClickAt(c->Widget(), QPoint(8, c->Height() / 2)); };
    click(renamer->RadioButton7);
    EXPECT_EQ(renamer->Label6->Caption(), "EXAMPLE.ext");
    click(renamer->CheckBox2);
    EXPECT_EQ(renamer->Label6->Caption(), "EXAMPLE.EXT");
    click(renamer->CheckBox1);
    EXPECT_EQ(renamer->Label6->Caption(), "exAmple.EXT");
    renamer->RadioButton8->SetChecked(true);
    EXPECT_EQ(renamer->Label6->Caption(), "exAmple.ext");
    renamer->PageControl1->SetActivePage(renamer->TabSheet2);
    renamer->Edit1->SetFocus();
    // Selecting all first makes the typed "bak" replace "aaa" instead of adding to it.
    renamer->Edit1->SelectAll();
    QTest::keyClicks(renamer->Edit1->Widget(), "bak");
    EXPECT_EQ(renamer->Label10->Caption(), "exAmple.bak");
}

TEST_F(RenamerTest, CaseChangeRenamesTheSelectedFiles)
{
    // Each file holds its own name, so reading a renamed file shows which one it was.
    for (const char* name : {"readme.TXT", "a.txt", "makefile", "Done.txt", "other.txt"})
        dir.Write(name, name);
    Select({"readme.TXT", "a.txt", "makefile", "Done.txt"});
    // readme.TXT, a.txt and makefile change; Done.txt already has its first capital and other.txt
    // is not selected.
    CaseChange(cmFirstCapital, true, false);
    // A name the rules leave as it is is not counted as renamed.
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"A.txt", "Done.txt", "Makefile", "Readme.TXT", "other.txt"}));
    EXPECT_EQ(dir.Read("Readme.TXT"), "readme.TXT");
    EXPECT_EQ(Messages(), std::vector<std::string> {"Rename OK!"});
    const std::string last = renamer->Label12->Caption();
    // The caption is the last renamed pair, a newline, then the counts; only the count line is
    // compared, so the order of the pairs doesn't matter.
    EXPECT_EQ(last.substr(last.find('\n')), "\n3 files renamed ok.  0 failed.");
    // The list shows the names of now, the renamed files selected.
    std::vector<std::string> shown, selected;
    for (int i = 0; i < renamer->FileListBox1->Count(); ++i) {
        shown.push_back(renamer->FileListBox1->Item(i));
        if (renamer->FileListBox1->Selected(i))
            selected.push_back(renamer->FileListBox1->Item(i));
    }
    // The list sorts without regard to case.
    EXPECT_EQ(shown, (std::vector<std::string> {"A.txt", "Done.txt", "Makefile", "other.txt", "Readme.TXT"}));
    // Done.txt stays selected although it was not renamed.
    EXPECT_EQ(selected, (std::vector<std::string> {"A.txt", "Done.txt", "Makefile", "Readme.TXT"}));
}

TEST_F(RenamerTest, ASecondRunStartsFromTheNewNames)
{
    for (const char* name : {"one.txt", "two.txt", "three.doc"})
        dir.Write(name, name);
    Select({"one.txt", "two.txt"});
    CaseChange(cmCapital, true, true);
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"ONE.TXT", "TWO.TXT", "three.doc"}));
    // The same files, still selected, once more and then a new extension.
    CaseChange(cmSmallLetter, true, false);
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"one.TXT", "three.doc", "two.TXT"}));
    ReplaceExtension("md");
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"one.md", "three.doc", "two.md"}));
    EXPECT_EQ(Messages(), (std::vector<std::string> {"Rename OK!", "Rename OK!", "Rename OK!"}));
    // Label11 is the extension page's status: its last pair, then the counts.
    EXPECT_EQ(renamer->Label11->Caption(), "two.TXT->two.md\n2 files renamed ok.  0 failed.");
}

TEST_F(RenamerTest, ARunThatRenamedNothingSaysSo)
{
    for (const char* name : {"a.txt", "b.txt"})
        dir.Write(name, name);
    Select({"a.txt", "b.txt"});
    // Another program takes the files away while the window shows them.
    std::filesystem::remove(dir.Path("a.txt"));
    std::filesystem::remove(dir.Path("b.txt"));
    CaseChange(cmCapital, true, false);
    // The message names each file that failed and why.
    EXPECT_EQ(Messages(), std::vector<std::string> {"0 files renamed ok.  2 failed."
                                                    "\nCannot rename \"a.txt\" to \"A.txt\": No such file or directory."
                                                    "\nCannot rename \"b.txt\" to \"B.txt\": No such file or directory."});
    // The last pair is shown even though it failed, and the list is read again from the now empty
    // folder.
    EXPECT_EQ(renamer->Label12->Caption(), "b.txt->B.txt\n0 files renamed ok.  2 failed.");
    EXPECT_EQ(renamer->FileListBox1->Count(), 0);
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(RenamerTest, ExtensionReplacementWithTheStatusOfEachFile)
{
    dir.Write("a.txt", "a");
    dir.Write("notes", "n");
    Select({"a.txt"});
    ReplaceExtension("aaa");
    EXPECT_EQ(renamer->Label11->Caption(), "a.txt->a.aaa\n1 files renamed ok.  0 failed.");
    EXPECT_EQ(Messages(), std::vector<std::string> {"Rename OK!"});
    // A name without an extension gains one.
    Select({"notes"});
    ReplaceExtension("md");
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"a.aaa", "notes.md"}));
}

// Hidden files keep their names: a new extension is added after the whole
// name, the case page changes a name without an extension only through
// "Main file name", and names left as they were are not counted.
TEST_F(RenamerTest, HiddenFilesKeepTheirNames)
{
    for (const char* name : {".bashrc", ".profile", ".vimrc.bak", "plain.txt"})
        dir.Write(name, name);
    Select({".bashrc", ".profile", ".vimrc.bak"});
    // .vimrc.bak already ends in ".bak" and is left, so 2 of the 3 count as renamed, though its
    // pair is still shown last.
    ReplaceExtension("bak");
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {".bashrc.bak", ".profile.bak", ".vimrc.bak", "plain.txt"}));
    EXPECT_EQ(dir.Read(".bashrc.bak"), ".bashrc");
    EXPECT_EQ(renamer->Label11->Caption(), ".vimrc.bak->.vimrc.bak\n2 files renamed ok.  0 failed.");
    // Only the extensions in capitals: ".bak" of each, never a whole name.
    CaseChange(cmCapital, false, true);
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {".bashrc.BAK", ".profile.BAK", ".vimrc.BAK", "plain.txt"}));
    // The same once more changes nothing and says so.
    CaseChange(cmCapital, false, true);
    EXPECT_EQ(renamer->Label12->Caption(), ".vimrc.BAK->.vimrc.BAK\n0 files renamed ok.  0 failed.");
    EXPECT_EQ(Messages(), (std::vector<std::string> {"Rename OK!", "Rename OK!",
                              "The names already follow the rules: no file was renamed."}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {".bashrc.BAK", ".profile.BAK", ".vimrc.BAK", "plain.txt"}));
}

TEST_F(RenamerTest, NamesThatCollideFailAndNothingIsReplaced)
{
    dir.Write("x.doc", "doc");
    dir.Write("x.txt", "txt");
    dir.Write("y.txt", "y");
    dir.Write("y.aaa", "kept");
    Select({"x.doc", "x.txt", "y.txt"});
    // In list order x.doc takes "x.aaa" first, so x.txt then meets that new file and y.txt meets
    // the one already there; neither is overwritten, as the contents below show.
    ReplaceExtension("aaa");
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"x.aaa", "x.txt", "y.aaa", "y.txt"}));
    EXPECT_EQ(dir.Read("x.aaa"), "doc");
    EXPECT_EQ(dir.Read("y.aaa"), "kept");
    EXPECT_EQ(renamer->Label11->Caption(), "y.txt->y.aaa\n1 files renamed ok.  2 failed.");
    EXPECT_EQ(Messages(), std::vector<std::string> {"1 files renamed ok.  2 failed."
                                                    "\nCannot rename \"x.txt\" to \"x.aaa\": File exists."
                                                    "\nCannot rename \"y.txt\" to \"y.aaa\": File exists."});
}

// A name's bytes that are no UTF-8 (Latin-1 "é") stay as they are, as mv
// keeps them.
TEST_F(RenamerTest, BytesThatAreNoUtf8Survive)
{
    // 0xE9 alone is no UTF-8; the letters around it change case and the byte stays, giving
    // "BAD\xE9NAME.md".
    dir.Write("bad\xE9name.txt", "latin");
    Select({"bad\xE9name.txt"});
    ReplaceExtension("md");
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"bad\xE9name.md"});
    CaseChange(cmCapital, true, false);
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"BAD\xE9NAME.md"});
    EXPECT_EQ(dir.Read("BAD\xE9NAME.md"), "latin");
}

TEST_F(RenamerTest, ManyRefusalsAreNamedUpToTenThenCounted)
{
    std::vector<std::string> names;
    // Twelve files, each with a ".aaa" namesake already present, so all twelve renames fail.
    for (int i = 0; i < 12; ++i) {
        names.push_back("f" + std::to_string(i) + ".txt");
        dir.Write(names.back(), "f");
        dir.Write("f" + std::to_string(i) + ".aaa", "kept");
    }
    Select(names);
    ReplaceExtension("aaa");
    ASSERT_EQ(Messages().size(), 1u);
    const std::string message = Messages()[0];
    EXPECT_EQ(message.substr(0, message.find('\n')), "0 files renamed ok.  12 failed.");
    EXPECT_NE(message.find("Cannot rename \"f0.txt\" to \"f0.aaa\": File exists."), std::string::npos);
    // The message names ten failures and counts the rest: 12 - 10 = 2.
    EXPECT_EQ(message.substr(message.rfind('\n')), "\n... and 2 more.");
}

TEST_F(RenamerTest, AnExtensionWithASlashIsRefused)
{
    dir.Write("a.txt", "a");
    // This makes "sub" a folder, which must survive the "/sub" attempt.
    dir.Write("sub/keep", "");
    Select({"a.txt"});
    ReplaceExtension("x/../../escaped");
    ReplaceExtension("/sub");
    EXPECT_EQ(Messages(), (std::vector<std::string> {"An extension cannot hold \"/\": no file was renamed.",
                              "An extension cannot hold \"/\": no file was renamed."}));
    EXPECT_EQ(dir.Names(), (std::vector<std::string> {"a.txt", "sub"}));
    // The refusal comes before any rename and before the status label is written.
    EXPECT_EQ(renamer->Label11->Caption(), "");
}

TEST_F(RenamerTest, WithNoFileSelectedNeitherButtonDoesAnything)
{
    dir.Write("a.txt", "a");
    ASSERT_TRUE(renamer->DirectoryListBox1->SetDirectory(dir.Root()));
    CaseChange(cmCapital, true, true);
    // No message even for an extension holding "/": the empty selection is checked before the
    // slash.
    ReplaceExtension("x/y");
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"a.txt"});
    EXPECT_EQ(renamer->Label12->Caption(), "");
}
