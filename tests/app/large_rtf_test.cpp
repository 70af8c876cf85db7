// A large RTF document in the preview is read on the rich-text view's worker
// thread: the window answers clicks while it is read, a click on another
// file abandons the read, and the document shows once it is read.
#include "app_fixture.h"

#include "app/preview.h"
#include "test_support/modal_driver.h"
#include "gui/richedit.h"

#include <QTest>
#include <QTimer>

#include <chrono>

namespace {

// A document as word processors write them: a font and colour table,
// paragraphs with bold, italic and coloured words and a group in a Cyrillic
// font, and a small bordered table every 200 paragraphs.
std::string LargeRtf(size_t size)
{
    std::string rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Liberation Serif;}"
                      "{\\f1\\fswiss\\fcharset204 Arial Cyr;}}{\\colortbl ;\\red192\\green0\\blue0;}\r\n";
    for (int n = 0; rtf.size() < size; ++n) {
        rtf += "\\pard\\sa120 Paragraph " + std::to_string(n) + ": the quick brown fox {\\b jumps} over {\\i the lazy}"
            " {\\cf1 dog} {\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2} and runs far away into the forest.\\par\r\n";
        if (n % 200 == 0)
            rtf += "\\trowd\\trgaph108\\clbrdrt\\brdrs\\clbrdrb\\brdrs\\cellx2000\\clbrdrt\\brdrs\\cellx4000"
                   "\\pard\\intbl left " + std::to_string(n) + "\\cell right\\cell\\row\\pard\r\n";
    }
    return rtf + "}";
}

class LargeRtfTest : public AppTest {
protected:
    LargeRtfTest()
    {
        WriteDefaults();
        rtf = LargeRtf(1536 * 1024);
        dir.Write("files/big.rtf", rtf);
        dir.Write("files/note.txt", "a note\n");
        dir.Write("ini/config.ini", "[IniParas]\r\nIniDir=" + dir.Path("files")
                + "/\r\nLayout=1\r\nViewMode=0\r\nFilter=0\r\nShowgrid=1\r\nSaverecent=1\r\n");
        ShowMainWindow();
        form->Widget()->activateWindow();
    }
    void ClickFile(const std::string& name)
    {
        const int row = FileRow(dir.Path("files/" + name));
        ASSERT_GE(row, 0) << name;
        ClickRow(form->list->ActiveView(), row);
    }
    std::string rtf;
};

using SteadyClock = std::chrono::steady_clock;

} // namespace

TEST_F(LargeRtfTest, TheWindowAnswersAClickWhileALargeDocumentIsRead)
{
    ASSERT_GE(rtf.size(), static_cast<size_t>(kLargeRtfBytes));
    form->OpenFilePath(dir.Path("files/big.rtf"));
    ASSERT_TRUE(form->RichEditRtf->Loading());
    EXPECT_EQ(FrontPreviewPanel(), "PanelRtf");
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "Reading the file...");
    EXPECT_EQ(form->StatusBar1->Panel(0).Text, dir.Path("files/big.rtf"));

    // A click on another file while the document is read: answered without
    // waiting for the read, which is abandoned: its document never reaches
    // the view.
    ClickFile("note.txt");
    EXPECT_EQ(form->RichEditRtf->Document().PlainText(), "") << "the click waited for the read";
    EXPECT_EQ(form->CurrentFile, dir.Path("files/note.txt"));
    EXPECT_EQ(FrontPreviewPanel(), "PanelRichedit");
    EXPECT_EQ(form->richedit->Text(), "a note\n");
    EXPECT_FALSE(form->RichEditRtf->Loading());
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");

    // Back on the document: the window's loop runs while it is read, and the
    // view shows it whole once read.
    ClickFile("big.rtf");
    ASSERT_TRUE(form->RichEditRtf->Loading());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(10);
    const SteadyClock::time_point started = SteadyClock::now();
    while (form->RichEditRtf->Loading() && SteadyClock::now() - started < std::chrono::seconds(120))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    ASSERT_FALSE(form->RichEditRtf->Loading());
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
    EXPECT_EQ(form->RichEditRtf->Document().PlainText(), ReadRtf(rtf).PlainText());
    EXPECT_FALSE(form->RichEditRtf->ReadOnly());
    EXPECT_FALSE(form->RichEditRtf->Modified());

    // It is the current file's view: typing into it is asked about.
    form->RichEditRtf->SetSelStart(0);
    QTest::keyClicks(form->RichEditRtf->Widget(), "New ");
    prompts->PushButton(IDCANCEL);
    ClickFile("note.txt");
    EXPECT_EQ(prompts->Messages(), std::vector<std::string> {"Save changes to " + dir.Path("files/big.rtf") + "?"});
    EXPECT_EQ(form->CurrentFile, dir.Path("files/big.rtf"));
}
