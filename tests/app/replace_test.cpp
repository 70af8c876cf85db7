// Every command of the main window that writes a file the user names asks
// before it replaces a file that is there: No shows the save dialog again
// and leaves the file byte for byte as it was, Yes replaces it, and a new
// name is written without a question.
#include "app_fixture.h"

#include <filesystem>
#include <functional>

namespace {

class ReplaceTest : public AppTest {
protected:
    void View(const std::string& path)
    {
        form->CurrentFile = path;
        form->ViewCurrentFile();
        form->FinishPictureDecode();
        QCoreApplication::processEvents();
    }
    static std::string Question(const std::string& path)
    {
        return "\"" + path + "\" already exists.\nDo you want to replace it?";
    }
};

struct SaveCommand {
    const char* name;
    const char* title;           // the save dialog's title, the question's caption
    const char* shown;           // the file the command works from
    int mode;                    // the preview mode it is shown in
    void (TForm1::*run)(TObject*);
};

} // namespace

TEST_F(ReplaceTest, EverySaveCommandAsksBeforeReplacing)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    dir.Write("shown/.keep", "");
    std::filesystem::copy_file(std::string(VISTREL_TEST_DATA) + "/../imaging/fixtures/bmp24.bmp", dir.Path("shown/picture.bmp"));
    dir.Write("shown/notes.txt", "some notes\n");
    dir.Write("shown/letter.rtf", "{\\rtf1\\ansi Dear reader.\\par}");
    dir.Write("shown/tool.exe", "MZ not quite a program");
    const SaveCommand commands[] = {
        {"JPEG", "Save as a JPEG", "shown/picture.bmp", 0, &TForm1::SaveasaJPEG1Click},
        {"BMP", "Save as a BMP", "shown/picture.bmp", 0, &TForm1::SaveasaBMP1Click},
        {"text Save as", "Save as", "shown/notes.txt", 0, &TForm1::SaveAS1Click},
        {"rich-text Save as", "Save as", "shown/letter.rtf", 0, &TForm1::SaveAs3Click},
        {"hex Save as", "Save as", "shown/notes.txt", 2, &TForm1::SaveAs4Click},
        {"hex text", "Save as In hex mode", "shown/notes.txt", 0, &TForm1::SaveafileasHEXmode1Click},
        {"header report", "Save as", "shown/tool.exe", 0, &TForm1::ToolButton58Click},
    };
    const std::string mine = "the user's own file\n";
    for (const SaveCommand& c : commands) {
        SCOPED_TRACE(c.name);
        const std::string target = dir.Path("out/target.keep");
        dir.Write("out/target.keep", mine);
        f.SetViewMode(c.mode);
        View(dir.Path(c.shown));

        // No: the dialog again, and Cancel there leaves the file as it was.
        prompts->asked.clear();
        prompts->PushText(target);
        prompts->PushButton(IDNO);
        prompts->PushCancel();
        (f.*c.run)(nullptr);
        ASSERT_EQ(prompts->asked.size(), 3u);
        EXPECT_EQ(prompts->asked[0].kind, "save");
        EXPECT_EQ(prompts->asked[1].kind, "message");
        EXPECT_EQ(prompts->asked[1].caption, c.title);
        EXPECT_EQ(prompts->asked[1].text, Question(target));
        EXPECT_EQ(prompts->asked[1].flags & 0xF, MB_YESNO);
        EXPECT_EQ(prompts->asked[2].kind, "save");
        EXPECT_EQ(prompts->asked[2].proposed, target);
        EXPECT_EQ(dir.Read("out/target.keep"), mine);

        // Return answers No: a Return typed ahead never replaces the file.
        prompts->asked.clear();
        prompts->PushText(target);
        prompts->PushReturn();
        prompts->PushCancel();
        (f.*c.run)(nullptr);
        EXPECT_EQ(prompts->asked.size(), 3u);
        EXPECT_EQ(dir.Read("out/target.keep"), mine);

        // Yes replaces it.
        prompts->asked.clear();
        prompts->PushText(target);
        prompts->PushButton(IDYES);
        (f.*c.run)(nullptr);
        EXPECT_EQ(prompts->asked[1].text, Question(target));
        EXPECT_NE(dir.Read("out/target.keep"), mine);

        // A new name: no question.
        prompts->asked.clear();
        prompts->PushText(dir.Path("out/new.file"));
        if (c.mode == 2)
            f.SetViewMode(2);
        View(dir.Path(c.shown));
        (f.*c.run)(nullptr);
        for (const auto& a : prompts->asked)
            EXPECT_EQ(a.text.find("already exists"), std::string::npos) << a.text;
        EXPECT_TRUE(dir.Exists("out/new.file"));
        std::filesystem::remove_all(dir.Path("out"));
        f.SetViewMode(0);
    }
}

TEST_F(ReplaceTest, AFolderUnderTheChosenNameIsNoFileToReplace)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    dir.Write("notes.txt", "some notes\n");
    dir.Write("out/inner.txt", "x");
    View(dir.Path("notes.txt"));
    prompts->PushText(dir.Path("out"));
    prompts->PushButton(IDOK);
    prompts->PushCancel();
    f.SaveAS1Click(nullptr);
    ASSERT_EQ(prompts->asked.size(), 3u);
    EXPECT_EQ(prompts->asked[1].text, "\"" + dir.Path("out") + "\" is a folder: no file can be written under its name.");
    EXPECT_EQ(prompts->asked[2].kind, "save");
    EXPECT_EQ(dir.Read("out/inner.txt"), "x");
}

TEST_F(ReplaceTest, AWriteThatFailsGivesBackTheNameItTook)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    dir.Write("notes.txt", "some notes\n");
    View(dir.Path("notes.txt"));
    // The source is gone when the export reads it: nothing is written, and
    // the name chosen stays free.
    std::filesystem::remove(dir.Path("notes.txt"));
    prompts->PushText(dir.Path("new.txt"));
    f.SaveafileasHEXmode1Click(nullptr);
    EXPECT_EQ(prompts->asked.back().text, "Failed to open this file!");
    EXPECT_FALSE(dir.Exists("new.txt"));
}
