// The archive panel's extraction as a person runs it on a shown main
// window: the extract and overwrite dialogs come up modally and are
// answered through their keys and buttons; a run is stopped by Escape or by
// closing the window; a target folder that is not there is made once the
// user agrees; a failed entry's box tells the reason; the folders an
// archive stores are made. Archives: tests/archive_unix/fixtures/keep
// (scripts/make-extract-keep-fixtures.sh) and links
// (scripts/make-archive-link-fixtures.sh).
#include "app_fixture.h"
#include "../archive/zip_writer.h"

#include "app/archivepanel.h"
#include "app/extractdialogs.h"
#include "archive/zadunzip.h"
#include "test_support/modal_driver.h"

#include <QPushButton>

#include <deque>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

std::string UnixFixture(const std::string& name)
{
    return std::string(VISTREL_TEST_DATA) + "/../archive_unix/fixtures/" + name;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ExtractRunTest : public AppTest {
protected:
    ~ExtractRunTest() override { ExpectNoPendingModalSteps(); }
    TArchivePanel& Show(const std::string& archive)
    {
        WriteDefaults();
        ShowMainWindow();
        form->Widget()->activateWindow();
        form->CurrentFile = archive;
        form->ViewArchive();
        TArchivePanel& p = *form->ArchivePanel;
        // Each dialog is shown modally as the program shows it; the step
        // queued for it runs once it is up. A dialog no step was queued
        // for is a failure, and Escape closes it.
        p.RunModal = [this, &p](TForm* dialog) {
            auto& steps = dialog == p.frmOverwrite ? overwriteSteps : extractSteps;
            std::function<void(QWidget*)> step = [](QWidget* w) {
                ADD_FAILURE() << "a dialog no step was queued for";
                PressKey(w, Qt::Key_Escape);
            };
            if (!steps.empty()) {
                step = std::move(steps.front());
                steps.pop_front();
            }
            WhenModal(step);
            return dialog->ShowModal();
        };
        return p;
    }
    // The extract dialog: "All Files", the stored folders as given, the
    // folder typed over the one proposed, then Return (which presses
    // "Extract"). After the answer, check runs on the dialog while it may
    // still be up.
    void TypeTarget(const std::string& folder, bool restoreFolders = true, std::function<void(QWidget*)> check = {})
    {
        extractSteps.push_back([this, folder, restoreFolders, check](QWidget* w) {
            TfrmExtract& d = *form->ArchivePanel->frmExtract;
            ASSERT_EQ(w, d.Widget());
            d.RadioGroup1->SetItemIndex(1);
            d.CheckBox1->SetChecked(restoreFolders);
            d.Edit1->SetFocus();
            QTest::keyClick(d.Edit1->Widget(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(d.Edit1->Widget(), QString::fromStdString(folder));
            PressKey(w, Qt::Key_Return);
            if (check)
                check(w);
        });
    }
    // The overwrite dialog: "Don't ask again" as given, then the button.
    void AnswerOverwrite(const QString& button, bool dontAsk = false)
    {
        overwriteSteps.push_back([this, button, dontAsk](QWidget* w) {
            TfrmOverwrite& o = *form->ArchivePanel->frmOverwrite;
            ASSERT_EQ(w, o.Widget());
            asked.push_back(o.Label1->Caption());
            o.CheckBox1->SetChecked(dontAsk);
            for (QPushButton* b : w->findChildren<QPushButton*>())
                if (b->text() == button) {
                    ClickWidget(b);
                    return;
                }
            ADD_FAILURE() << "no button " << button.toStdString();
        });
    }
    std::vector<std::string> FailureBoxes() const
    {
        std::vector<std::string> boxes;
        for (const auto& a : prompts->asked)
            if (a.text.find("Extract failed") != std::string::npos)
                boxes.push_back(a.text);
        return boxes;
    }
    std::deque<std::function<void(QWidget*)>> extractSteps, overwriteSteps;
    std::vector<std::string> asked;  // the files the overwrite dialog named
    TempDir target;
};

}  // namespace

// A name the run wrote already is asked about as a file that was there
// before, and only the answer replaces it.
TEST_F(ExtractRunTest, ANameGivenTwiceIsAskedAbout)
{
    TArchivePanel& p = Show(UnixFixture("keep/duplicate.zip"));
    TypeTarget(target.Root());
    AnswerOverwrite("&Yes");
    p.bextractClick(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{target.Path("x.txt")}));
    EXPECT_EQ(ReadAll(target.Path("x.txt")), "second\n");
    EXPECT_EQ(ReadAll(target.Path("a/y.txt")), "a\n");
    EXPECT_EQ(ReadAll(target.Path("b/y.txt")), "b\n");

    // Without the stored folders "a/y.txt" and "b/y.txt" meet too.
    asked.clear();
    const std::string flat = target.Path("flat");
    TypeTarget(flat, false);
    prompts->PushButton(IDYES);  // the folder is made
    AnswerOverwrite("&No");
    AnswerOverwrite("&Yes");
    p.bextractClick(nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{flat + "/x.txt", flat + "/y.txt"}));
    EXPECT_EQ(ReadAll(flat + "/x.txt"), "first\n");
    EXPECT_EQ(ReadAll(flat + "/y.txt"), "b\n");
    EXPECT_TRUE(FailureBoxes().empty());
}

// Extracting again over an extraction that made links: asked once (with
// "Don't ask again"), each link replaced by itself, never what it names.
TEST_F(ExtractRunTest, ExtractingAgainOverLinksAsksAndReplacesThem)
{
    TArchivePanel& p = Show(UnixFixture("links/symlinks.zip"));
    TypeTarget(target.Root());
    p.bextractClick(nullptr);
    ASSERT_TRUE(fs::is_symlink(target.Path("dir/sub/up-and-over")));
    const auto before = fs::read_symlink(target.Path("dir/sub/up-and-over"));
    const std::string inside = ReadAll(target.Path("folder/inside.txt"));

    TypeTarget(target.Root());
    AnswerOverwrite("&Yes", true);
    p.bextractClick(nullptr);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(fs::read_symlink(target.Path("dir/sub/up-and-over")), before);
    EXPECT_TRUE(fs::is_symlink(target.Path("folder-link")));
    EXPECT_EQ(ReadAll(target.Path("folder/inside.txt")), inside);
    EXPECT_TRUE(FailureBoxes().empty());
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
}

// A folder typed that is not there is made, every level of it, once the
// user agrees; refused, the dialog stays and nothing is made.
TEST_F(ExtractRunTest, AMissingTargetFolderIsMadeOnceAgreed)
{
    TArchivePanel& p = Show(UnixFixture("keep/empty-folders.zip"));
    const std::string folder = target.Path("new/deeper");
    TypeTarget(folder, true, [&](QWidget* w) {
        // Refused: the dialog is still up, then Escape cancels it.
        EXPECT_TRUE(w->isVisible());
        EXPECT_FALSE(fs::exists(target.Path("new")));
        PressKey(w, Qt::Key_Escape);
    });
    prompts->PushButton(IDNO);
    p.bextractClick(nullptr);
    EXPECT_FALSE(fs::exists(target.Path("new")));
    ASSERT_FALSE(prompts->asked.empty());
    EXPECT_EQ(prompts->asked.back().text, "The folder " + folder + " does not exist.\nCreate it?");

    TypeTarget(folder);
    prompts->PushButton(IDYES);
    p.bextractClick(nullptr);
    EXPECT_EQ(ReadAll(folder + "/top/full/f.txt"), "file\n");
}

// The folders an archive stores are made with "Restore Original Folders",
// those that hold no file too.
TEST_F(ExtractRunTest, StoredFoldersAreMade)
{
    for (const char* fixture : {"empty-folders.zip", "empty-folders.tar", "folders-and-times.rar"}) {
        SCOPED_TRACE(fixture);
        TArchivePanel& p = Show(UnixFixture(std::string("keep/") + fixture));
        const std::string out = target.Path(fixture);
        TypeTarget(out);
        prompts->PushButton(IDYES);  // the folder is made
        p.bextractClick(nullptr);
        EXPECT_TRUE(fs::is_directory(out + "/top/empty"));
        EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
        delete form;
        form = nullptr;
    }
}

// Escape, or the window's close box, stops a run: the files written whole
// stay, the one being written is removed, and the status bar says how many
// were extracted; after the close box the window closes once the run ended.
TEST_F(ExtractRunTest, EscapeOrClosingTheWindowStopsARun)
{
    TempDir work;
    zipwriter::Archive a;
    a.Add("one.bin", std::string(1 << 20, '1'));
    a.Add("two.bin", std::string(6 << 20, '2'));
    a.Add("three.bin", std::string(1 << 20, '3'));
    work.Write("three.zip", a.Build());
    struct Way {
        const char* name;
        std::function<void(QWidget*)> stop;
    };
    const Way ways[] = {
        {"Escape", [](QWidget* w) { PressKey(w, Qt::Key_Escape); }},
        {"close box", [](QWidget* w) { PressCloseBox(w); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        TArchivePanel& p = Show(work.Path("three.zip"));
        const std::string out = target.Path(way.name);
        TypeTarget(out);
        prompts->PushButton(IDYES);  // the folder is made
        // The key or the close box, as a person uses them while the bar
        // shows the second file going.
        bool stopped = false;
        const auto bound = p.UnZip1->OnProgress;
        p.UnZip1->OnProgress = [&](TObject* s, BYTE byFile, BYTE byArchive) {
            bound(s, byFile, byArchive);
            if (!stopped && p.UnZip1->Filename == out + "/two.bin" && byFile > 0 && byFile < 100) {
                stopped = true;
                way.stop(form->Widget());
            }
        };
        p.bextractClick(nullptr);
        EXPECT_TRUE(stopped);
        EXPECT_EQ(ReadAll(out + "/one.bin"), std::string(1 << 20, '1'));
        EXPECT_FALSE(fs::exists(out + "/two.bin"));
        EXPECT_FALSE(fs::exists(out + "/three.bin"));
        EXPECT_TRUE(FailureBoxes().empty());
        if (std::string(way.name) == "Escape")
            EXPECT_EQ(form->StatusBar1->Panel(3).Text, "Stopped: 1 entry extracted before the stop");
        else
            EXPECT_FALSE(form->Widget()->isVisible());
        delete form;
        form = nullptr;
    }
}

// A failed entry's box tells why it failed.
TEST_F(ExtractRunTest, TheFailureBoxTellsTheReason)
{
    TempDir work;
    zipwriter::Archive a;
    a.Add("good.txt", "good\n");
    a.Add("bad.txt", "bad data\n").crcClaim = 0x12345678;
    work.Write("crc.zip", a.Build());
    TArchivePanel& p = Show(work.Path("crc.zip"));
    TypeTarget(target.Root());
    p.bextractClick(nullptr);
    EXPECT_EQ(FailureBoxes(), (std::vector<std::string>{target.Path("bad.txt") + "\nExtract failed\n\nFile fails CRC check"}));
    EXPECT_EQ(ReadAll(target.Path("good.txt")), "good\n");
}
