// Saving the text, hex and rich-text views over their files as a person does,
// from the panels' menus: a file another program changed since it was read
// is saved over only when the user says so, a log another program keeps
// appending to keeps what it writes after the save, and a full disk is
// named while the file stays as it was.
#include "app_fixture.h"

#include "hexedit/zuradhexex.h"
#include "test_support/appending_writer.h"
#include "test_support/small_disk.h"
#include "gui/richedit.h"
#include "gui/rtf.h"

#include <QTest>

#include <fstream>
#include <functional>

namespace {

// One of the editable views that save over their file.
struct Viewer {
    const char* name;
    const char* file;
    const char* content;                        // the file as first written
    std::function<void(TForm1&)> show;          // brings the view up for the current file
    std::function<void(TForm1&)> edit;          // a person's edit in it
    std::function<TMenuItem*(TForm1&)> save;    // its menu's "Save"
    std::function<bool(const std::string&)> holdsTheEdit;  // a file's content is the edited view
};

const Viewer kViewers[] = {
    {"text", "notes.txt", "abc\n", [](TForm1& f) { f.SetViewMode(0); },
        [](TForm1& f) { QTest::keyClicks(f.richedit->Widget(), "X"); }, [](TForm1& f) { return f.Save1; },
        [](const std::string& content) { return content.rfind("Xabc", 0) == 0; }},
    {"hex", "data.bin", "abc\n", [](TForm1& f) { f.SetViewMode(2); },
        [](TForm1& f) { QTest::keyClicks(f.hexedit->Widget(), "41"); }, [](TForm1& f) { return f.Save4; },
        [](const std::string& content) { return content == "Abc\n"; }},
    {"rich text", "doc.rtf", "{\\rtf1\\ansi abc\\par}\n", [](TForm1& f) { f.SetViewMode(0); },
        [](TForm1& f) { QTest::keyClicks(f.RichEditRtf->Widget(), "X"); }, [](TForm1& f) { return f.Save3; },
        [](const std::string& content) {
            const TRtfDocument doc = ReadRtf(content);
            return !doc.Paragraphs.empty() && !doc.Paragraphs[0].Runs.empty()
                && doc.Paragraphs[0].Runs[0].Text.rfind("Xabc", 0) == 0;
        }},
};

void PrintTo(const Viewer& viewer, std::ostream* os) { *os << viewer.name; }

class ViewSaveTest : public AppTest, public ::testing::WithParamInterface<Viewer> {
protected:
    void SetUp() override
    {
        WriteDefaults();
        ShowMainWindow();
        path = dir.Path(GetParam().file);
        dir.Write(GetParam().file, GetParam().content);
        GetParam().show(*form);
        form->CurrentFile = path;
        form->ViewCurrentFile();
    }
    // The menu's Save, as a click delivers it.
    void Save() { RunEventHandler([this] { GetParam().save(*form)->Click(); }); }
    std::vector<std::string> Messages() const { return prompts->Messages(); }
    bool Modified() const
    {
        const std::string name = GetParam().name;
        if (name == "text")
            return form->richedit->Modified();
        return name == "hex" ? form->hexedit->GetModified() : form->RichEditRtf->Modified();
    }
    std::string path;
};

TEST_P(ViewSaveTest, AFileChangedSinceItWasReadIsSavedOverOnlyWhenTheUserSaysSo)
{
    GetParam().edit(*form);
    const std::string changed = std::string(GetParam().content) + "another program's line\n";
    dir.Write(GetParam().file, changed);
    const std::string question = path + "\n\nThis file has changed since it was read";

    prompts->PushButton(IDNO);
    Save();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind(question, 0), 0u) << Messages()[0];
    EXPECT_EQ(dir.Read(GetParam().file), changed);
    EXPECT_TRUE(Modified());
    // Return answers No as well.
    prompts->PushReturn();
    Save();
    EXPECT_EQ(dir.Read(GetParam().file), changed);
    EXPECT_TRUE(Modified());

    prompts->PushButton(IDYES);
    Save();
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_TRUE(GetParam().holdsTheEdit(dir.Read(GetParam().file))) << dir.Read(GetParam().file);
    EXPECT_FALSE(Modified());

    // Saved, the file counts as read again.
    GetParam().edit(*form);
    Save();
    EXPECT_EQ(Messages().size(), 3u);
}

TEST_P(ViewSaveTest, ALogAnotherProgramAppendsToKeepsItsLaterLines)
{
    GetParam().edit(*form);
    AppendingWriter writer(path);
    writer.Append("line 2\n");
    prompts->PushButton(IDYES);  // it has changed since it was read
    Save();
    ASSERT_EQ(Messages().size(), 1u);
    const std::string saved = dir.Read(GetParam().file);
    EXPECT_TRUE(GetParam().holdsTheEdit(saved)) << saved;
    // The program goes on writing into the file the user sees.
    writer.Append("line 3\n");
    EXPECT_EQ(dir.Read(GetParam().file), saved + "line 3\n");
}

// A save on a full disk names the reason, and the file stays as it was. A
// real small file system runs out of room, in a child process.
TEST_P(ViewSaveTest, AFullDiskIsNamedAndLeavesTheFileAsItWas)
{
    TempDir disk;
    const std::string file = disk.Path(GetParam().file);
    const auto outcome = RunOnSmallDisk(disk.Root(), 64 * 1024, [&]() -> std::string {
        disk.Write(GetParam().file, GetParam().content);
        form->CurrentFile = file;
        form->ViewCurrentFile();
        GetParam().edit(*form);
        if (!FillDisk(disk.Root(), 0))
            return "cannot fill the disk";
        prompts->asked.clear();
        Save();
        const std::vector<std::string> told = Messages();
        return (told.empty() ? "nothing said" : told.back()) + "\n"
            + (disk.Read(GetParam().file) == GetParam().content ? "file kept" : "file changed");
    });
    if (!outcome)
        GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(*outcome, "Cannot create file \"" + file + "\". No space left on device.\nfile kept");
}

INSTANTIATE_TEST_SUITE_P(Views, ViewSaveTest, ::testing::ValuesIn(kViewers),
    [](const ::testing::TestParamInfo<Viewer>& info) {
        const std::string name = info.param.name;
        return name == "hex" ? std::string("Hex") : name == "text" ? std::string("Text") : std::string("RichText");
    });

}  // namespace
