// Typing in the text and rich-text views is never thrown away unasked: the
// user types into the view, then clicks another file in the list, switches
// the view mode or closes the window, and answers "Save changes to ...?":
// Yes saves, No drops, Cancel stays on the file with the typing.
#include "app_fixture.h"

#include "test_support/modal_driver.h"

#include <QTest>

#include <functional>

namespace {

struct EditedView {
    const char* name;
    const char* file;     // in the listed folder
    const char* content;  // as written there
    const char* panel;    // the panel that shows it
    TCustomMemo* (*view)(TForm1&);
    // The file as saved from the view with "New " typed at its start.
    bool (*holdsTheTyping)(const std::string& saved);
};

const EditedView kViews[] = {
    {"text", "a.txt", "first line\nsecond line\n", "PanelRichedit", [](TForm1& f) -> TCustomMemo* { return f.richedit; },
        [](const std::string& saved) { return saved == "New first line\nsecond line\n"; }},
    {"rich text", "a.rtf", "{\\rtf1\\ansi {\\b first} line\\par second line\\par}", "PanelRtf",
        [](TForm1& f) -> TCustomMemo* { return f.RichEditRtf; },
        [](const std::string& saved) {
            return ReadRtf(saved).PlainText() == "New first line\nsecond line" && saved.find("\\b") != std::string::npos;
        }},
};

class UnsavedTypingTest : public AppTest, public ::testing::WithParamInterface<EditedView> {
protected:
    UnsavedTypingTest()
    {
        WriteDefaults();
        dir.Write(std::string("files/") + GetParam().file, GetParam().content);
        dir.Write("files/other.txt", "another file\n");
        dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=" + dir.Path("files")
                + "/\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\nShowgrid=1\r\nSaverecent=1\r\n");
        ShowMainWindow();
        form->Widget()->activateWindow();
        path = dir.Path(std::string("files/") + GetParam().file);
        form->OpenFilePath(path);
    }
    ~UnsavedTypingTest() override { ExpectNoPendingModalSteps(); }

    TCustomMemo& View() const { return *GetParam().view(*form); }
    // Typed at the start of the text, as a person types into the view.
    void Type(const std::string& text)
    {
        View().SetSelStart(0);
        QTest::keyClicks(View().Widget(), QString::fromStdString(text));
    }
    // A click on a file's row in the file list.
    void ClickFile(const std::string& name)
    {
        const int row = FileRow(dir.Path("files/" + name));
        ASSERT_GE(row, 0) << name;
        ClickRow(form->list->ActiveView(), row);
    }
    std::string Question() const { return "Save changes to " + path + "?"; }
    std::string Shown() const { return View().Text(); }
    void ExpectStillOnTheTypedFile()
    {
        EXPECT_EQ(form->CurrentFile, path);
        EXPECT_EQ(FrontPreviewPanel(), GetParam().panel);
        EXPECT_EQ(form->DiskListSelectedPath(), path);
        EXPECT_EQ(form->Caption(), "Vistrel 1.0 - " + path);
        EXPECT_EQ(Shown().rfind("New first", 0), 0u) << Shown();
        EXPECT_TRUE(View().Modified());
        EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), GetParam().content);
    }
    std::string path;
};

} // namespace

TEST_P(UnsavedTypingTest, AnotherFileAsksAndYesSavesNoDropsCancelStays)
{
    ASSERT_EQ(FrontPreviewPanel(), GetParam().panel);
    // Nothing typed: another file is shown without a question.
    ClickFile("other.txt");
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(form->CurrentFile, dir.Path("files/other.txt"));
    ClickFile(GetParam().file);

    // Cancel (as Escape and the close box answer): the file stays chosen and
    // shown with the typing, and is asked about once.
    Type("New ");
    prompts->PushButton(IDCANCEL);
    ClickFile("other.txt");
    ASSERT_EQ(prompts->Messages(), std::vector<std::string> {Question()});
    EXPECT_EQ(prompts->asked.back().flags & 0xF, static_cast<UINT>(MB_YESNOCANCEL));
    ExpectStillOnTheTypedFile();

    // No: the typing goes, the file stays as it was, the other file shows.
    prompts->PushButton(IDNO);
    ClickFile("other.txt");
    EXPECT_EQ(prompts->Messages().size(), 2u);
    EXPECT_EQ(form->CurrentFile, dir.Path("files/other.txt"));
    EXPECT_EQ(form->richedit->Text(), "another file\n");
    EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), GetParam().content);

    // Yes: saved first, then the other file shows; coming back shows what
    // was saved, with nothing more asked.
    ClickFile(GetParam().file);
    Type("New ");
    prompts->PushButton(IDYES);
    ClickFile("other.txt");
    EXPECT_EQ(prompts->Messages().size(), 3u);
    EXPECT_EQ(form->CurrentFile, dir.Path("files/other.txt"));
    const std::string saved = dir.Read(std::string("files/") + GetParam().file);
    EXPECT_TRUE(GetParam().holdsTheTyping(saved)) << saved;
    ClickFile(GetParam().file);
    EXPECT_EQ(Shown().rfind("New first", 0), 0u) << Shown();
    EXPECT_FALSE(View().Modified());
    EXPECT_EQ(prompts->Messages().size(), 3u);
}

TEST_P(UnsavedTypingTest, ClosingTheWindowOrAnotherViewModeAsksTheSame)
{
    Type("New ");
    // The ASCII button: Cancel stays in this mode on the file.
    prompts->PushButton(IDCANCEL);
    ClickWidget(form->bascii->Widget());
    EXPECT_EQ(prompts->Messages(), std::vector<std::string> {Question()});
    EXPECT_EQ(form->ViewMode, 0);
    EXPECT_TRUE(form->bnormal->Down());
    ExpectStillOnTheTypedFile();

    // The window's close box: Cancel keeps the window open and the typing.
    prompts->PushButton(IDCANCEL);
    PressCloseBox(form->Widget());
    EXPECT_EQ(prompts->Messages().size(), 2u);
    EXPECT_TRUE(form->Widget()->isVisible());
    ExpectStillOnTheTypedFile();

    // Yes saves and the window closes.
    prompts->PushButton(IDYES);
    PressCloseBox(form->Widget());
    EXPECT_EQ(prompts->Messages().size(), 3u);
    EXPECT_FALSE(form->Widget()->isVisible());
    const std::string saved = dir.Read(std::string("files/") + GetParam().file);
    EXPECT_TRUE(GetParam().holdsTheTyping(saved)) << saved;
}

// A save that does not happen (the file changed on the disk since it was
// read, and the user keeps that) leaves the typing where it was.
TEST_P(UnsavedTypingTest, ASaveThatDoesNotHappenKeepsTheTyping)
{
    Type("New ");
    const std::string changed = "another program wrote this\n";
    dir.Write(std::string("files/") + GetParam().file, changed);
    prompts->PushButton(IDYES);
    prompts->PushButton(IDNO);  // save over the changed file? No
    ClickFile("other.txt");
    ASSERT_EQ(prompts->Messages().size(), 2u);
    EXPECT_NE(prompts->Messages()[1].find("has changed since it was read"), std::string::npos);
    EXPECT_EQ(form->CurrentFile, path);
    EXPECT_EQ(FrontPreviewPanel(), GetParam().panel);
    EXPECT_TRUE(View().Modified());
    EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), changed);
}

// The real question, answered with Escape: the typing stays.
TEST_P(UnsavedTypingTest, EscapeOnTheRealQuestionKeepsTheTyping)
{
    std::unique_ptr<TPromptService> scriptedService = Application->SetPrompts(CreateQtPromptService());
    Type("New ");
    std::string asked;
    WhenModal([&](QWidget* w) {
        asked = w->windowTitle().toStdString();
        PressKey(w, Qt::Key_Escape);
    });
    ClickFile("other.txt");
    EXPECT_EQ(asked, "Vistrel");
    Application->SetPrompts(std::move(scriptedService));
    ExpectStillOnTheTypedFile();
}

// The list shows another folder and a file there is clicked: Cancel keeps
// the typing, and the clicked row is not left chosen under the typed file's
// name, so a second click on it asks again and can show it.
TEST_P(UnsavedTypingTest, CancelFromAnotherFolderLeavesNoRowChosenThere)
{
    dir.Write("elsewhere/b.txt", "b file\n");
    const std::string other = dir.Path("elsewhere/b.txt");
    Type("New ");
    form->SelectStartFolder(dir.Path("elsewhere"));
    ASSERT_GE(FileRow(other), 0);
    EXPECT_EQ(Shown().rfind("New first", 0), 0u) << Shown();

    prompts->PushButton(IDCANCEL);
    ClickRow(form->list->ActiveView(), FileRow(other));
    ASSERT_EQ(prompts->Messages(), std::vector<std::string> {Question()});
    EXPECT_EQ(form->CurrentFile, path);
    EXPECT_EQ(form->Caption(), "Vistrel 1.0 - " + path);
    EXPECT_EQ(form->DiskListSelectedPath(), "");
    EXPECT_TRUE(View().Modified());

    prompts->PushButton(IDNO);
    ClickRow(form->list->ActiveView(), FileRow(other));
    EXPECT_EQ(prompts->Messages().size(), 2u);
    EXPECT_EQ(form->CurrentFile, other);
    EXPECT_EQ(form->DiskListSelectedPath(), other);
    EXPECT_EQ(form->richedit->Text(), "b file\n");
    EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), GetParam().content);

    // The same from a row of "Found Files".
    form->OpenFilePath(path);
    Type("New ");
    form->slist->Items().Add()->SetCaption(other);
    form->PageControl1->SetActivePage(form->TabSheet2);
    QCoreApplication::processEvents();
    prompts->PushButton(IDCANCEL);
    ClickRow(form->slist->ActiveView(), 0);
    ASSERT_EQ(prompts->Messages().size(), 3u);
    EXPECT_EQ(form->CurrentFile, path);
    EXPECT_EQ(form->slist->Selected(), nullptr);
    EXPECT_TRUE(View().Modified());
    prompts->PushButton(IDNO);
    ClickRow(form->slist->ActiveView(), 0);
    EXPECT_EQ(prompts->Messages().size(), 4u);
    EXPECT_EQ(form->CurrentFile, other);
    EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), GetParam().content);
}

// A file opened by name (the recent-file menu, the command line) shows its
// folder and selects its row: the question comes once, and Cancel keeps the
// typed file whether that folder is the typed file's own or another.
TEST_P(UnsavedTypingTest, AFileOpenedByNameAsksOnce)
{
    dir.Write("elsewhere/b.txt", "b file\n");
    Type("New ");
    for (const std::string& other : {dir.Path("files/other.txt"), dir.Path("elsewhere/b.txt")}) {
        SCOPED_TRACE(other);
        prompts->asked.clear();
        prompts->PushButton(IDCANCEL);
        form->OpenFilePath(other);
        EXPECT_EQ(prompts->Messages(), std::vector<std::string> {Question()});
        EXPECT_EQ(form->CurrentFile, path);
        EXPECT_EQ(Shown().rfind("New first", 0), 0u) << Shown();
        EXPECT_TRUE(View().Modified());
    }
    prompts->asked.clear();
    prompts->PushButton(IDNO);
    form->OpenFilePath(dir.Path("elsewhere/b.txt"));
    EXPECT_EQ(prompts->Messages(), std::vector<std::string> {Question()});
    EXPECT_EQ(form->CurrentFile, dir.Path("elsewhere/b.txt"));
    EXPECT_EQ(form->DiskListSelectedPath(), dir.Path("elsewhere/b.txt"));
    EXPECT_EQ(form->richedit->Text(), "b file\n");
    EXPECT_EQ(dir.Read(std::string("files/") + GetParam().file), GetParam().content);
}

INSTANTIATE_TEST_SUITE_P(Views, UnsavedTypingTest, ::testing::ValuesIn(kViews),
    [](const auto& info) { return std::string(info.param.name) == "text" ? "Text" : "RichText"; });

// The UTF-8 switch reads the file again: typing is asked about first, and
// Cancel keeps it with the switch as it was.
TEST_F(AppTest, TheUtf8SwitchAsksBeforeReadingTheFileAgain)
{
    WriteDefaults();
    TForm1& f = ShowMainWindow();
    dir.Write("notes.txt", "caf\xC3\xA9\n");
    f.OpenFilePath(dir.Path("notes.txt"));
    f.richedit->SetSelStart(0);
    QTest::keyClicks(f.richedit->Widget(), "My ");
    prompts->PushButton(IDCANCEL);
    ClickWidget(f.utf8->Widget());
    EXPECT_EQ(prompts->Messages(), std::vector<std::string> {"Save changes to " + dir.Path("notes.txt") + "?"});
    EXPECT_FALSE(f.utf8->Down());
    EXPECT_EQ(f.richedit->Text().rfind("My caf", 0), 0u);
    EXPECT_TRUE(f.richedit->Modified());

    prompts->PushButton(IDYES);
    ClickWidget(f.utf8->Widget());
    EXPECT_TRUE(f.utf8->Down());
    EXPECT_EQ(dir.Read("notes.txt"), "My caf\xC3\xA9\n");
    EXPECT_EQ(f.richedit->Text(), "My caf\xC3\xA9\n");
    EXPECT_FALSE(f.richedit->Modified());
}
