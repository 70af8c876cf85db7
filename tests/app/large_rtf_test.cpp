// A large RTF document in the preview is read on the rich-text view's worker
// thread: the window answers clicks while it is read, a click on another
// file abandons the read, and the document shows once it is read.
#include "app_fixture.h"

#include "app/preview.h"
#include "test_support/laid_out_text.h"
#include "test_support/modal_driver.h"
#include "gui/richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextFrame>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QWheelEvent>

#include <chrono>
#include <functional>
#include <vector>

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

// Paragraphs around a bordered table of the given rows of four cells, in
// the control words LibreOffice writes a table in.
std::string TableRtf(int rows)
{
    std::string rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Liberation Serif;}}"
                      "{\\colortbl;\\red128\\green128\\blue128;}\r\n";
    auto paragraphs = [&](int from, int to) {
        for (int n = from; n < to; ++n)
            rtf += "\\pard\\sa140 Paragraph " + std::to_string(n) + ": the quick brown fox.\\par\r\n";
    };
    paragraphs(0, 300);
    for (int r = 0; r < rows; ++r) {
        rtf += "\\trowd\\trql\\trleft0\\ltrrow\\trpaddft3\\trpaddt0";
        for (int k = 1; k <= 4; ++k)
            rtf += "\\clbrdrl\\brdrs\\brdrw1\\brdrcf1\\clbrdrb\\brdrs\\brdrw1\\brdrcf1\\clbrdrr\\brdrs\\brdrw1"
                   "\\brdrcf1\\cellx" + std::to_string(k * 2410);
        for (int k = 0; k < 4; ++k)
            rtf += "\\pard\\plain\\intbl\\ql{Row " + std::to_string(r) + " cell " + std::to_string(k) + "}\\cell";
        rtf += "\\row\r\n";
    }
    paragraphs(300, 600);
    return rtf + "}";
}

// The cells of the document's tables.
int TableCells(QTextDocument* doc)
{
    int cells = 0;
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            cells += t->rows() * t->columns();
    return cells;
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

namespace {

// Clicks and wheel turns that reach the view through the window's loop, as a
// person's do, each noting what of the document the view had laid out when
// it was sent and when the view took it.
class PostedInput : public QObject {
public:
    struct Input {
        QEvent::Type type;
        QPoint at;
        int laidOutWhenSent;
        int laidOutWhenTaken = -1;
        bool takenWhileLoading = false;
    };
    PostedInput(TRichEdit& view, QTextEdit* edit) : m_view(view), m_edit(edit)
    {
        edit->viewport()->installEventFilter(this);
    }
    void Click(QPoint at)
    {
        Note(QEvent::MouseButtonRelease, at);
        QWidget* port = m_edit->viewport();
        const QPointF global = port->mapToGlobal(QPointF(at));
        QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global,
            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global,
            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    void Wheel(QPoint at)
    {
        Note(QEvent::Wheel, at);
        QWidget* port = m_edit->viewport();
        QCoreApplication::postEvent(port, new QWheelEvent(QPointF(at), port->mapToGlobal(QPointF(at)), QPoint(),
            QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
    }
    std::vector<Input> inputs;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        for (Input& in : inputs)
            if (in.type == e->type() && in.laidOutWhenTaken < 0) {
                in.laidOutWhenTaken = LaidOutChars(m_edit->document());
                in.takenWhileLoading = m_view.Loading();
                break;
            }
        return false;
    }

private:
    void Note(QEvent::Type type, QPoint at) { inputs.push_back({type, at, LaidOutChars(m_edit->document())}); }
    TRichEdit& m_view;
    QTextEdit* m_edit;
};

} // namespace

// While a large document goes into the view, the view shows what went in
// and answers clicks and the wheel between parts of it: a click puts the
// caret where it points and the wheel scrolls, each taken before more than
// a part of the document was laid out after it was sent.
TEST_F(LargeRtfTest, ClicksAndTheWheelAreAnsweredWhileTheDocumentGoesIn)
{
    form->OpenFilePath(dir.Path("files/big.rtf"));
    TRichEdit& view = *form->RichEditRtf;
    auto* edit = qobject_cast<QTextEdit*>(view.Widget());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(view.Loading());
    const SteadyClock::time_point started = SteadyClock::now();
    auto runUntil = [&](const std::function<bool()>& done) {
        while (!done() && SteadyClock::now() - started < std::chrono::seconds(300))
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    };
    // The first lines show while the rest is still to go in.
    runUntil([&] { return !view.Loading() || edit->document()->blockCount() > 40; });
    ASSERT_TRUE(view.Loading()) << "the view showed nothing before the whole document was in";
    EXPECT_TRUE(view.ReadOnly());
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "Reading the file...");

    PostedInput posted(view, edit);
    const int line = edit->fontMetrics().height();
    // The caret after each click, and the character its point shows.
    std::vector<std::pair<int, int>> carets;
    int scrolled = 0;
    QTimer send;
    QObject::connect(&send, &QTimer::timeout, [&] {
        // The caret of the click before, where its point shows now: text
        // only goes in after it.
        if (!posted.inputs.empty() && posted.inputs.back().type == QEvent::MouseButtonRelease
            && posted.inputs.back().laidOutWhenTaken >= 0)
            carets.emplace_back(edit->textCursor().position(), edit->cursorForPosition(posted.inputs.back().at).position());
        if (posted.inputs.size() % 2) {
            posted.Wheel(QPoint(40, line));
            return;
        }
        scrolled = std::max(scrolled, edit->verticalScrollBar()->value());
        posted.Click(QPoint(20 + static_cast<int>(posted.inputs.size()) * 7 % 300, line * 3 / 2));
    });
    send.start(15);
    runUntil([&] { return !view.Loading(); });
    send.stop();
    ASSERT_FALSE(view.Loading());

    int whileLoading = 0;
    for (const PostedInput::Input& in : posted.inputs) {
        if (!in.takenWhileLoading)
            continue;
        ++whileLoading;
        // One part goes in at most before the view takes what was sent.
        EXPECT_LE(in.laidOutWhenTaken - in.laidOutWhenSent, 2 * 65536) << "laid out " << in.laidOutWhenSent
            << " characters when sent, " << in.laidOutWhenTaken << " when taken";
    }
    EXPECT_GE(whileLoading, 4);
    EXPECT_GT(scrolled, 0) << "the wheel did not scroll while the document went in";
    ASSERT_FALSE(carets.empty());
    for (const auto& [caret, pointed] : carets)
        EXPECT_EQ(caret, pointed);

    // Whole, laid out and editable once read.
    EXPECT_EQ(view.Document().PlainText(), ReadRtf(rtf).PlainText());
    EXPECT_EQ(LaidOutChars(edit->document()), edit->document()->characterCount());
    EXPECT_FALSE(view.ReadOnly());
    EXPECT_FALSE(view.Modified());
    EXPECT_EQ(form->StatusBar1->Panel(3).Text, "");
}

// Typing, a paste, an input method's text or an undo while the view lays a
// document out in idle steps (as after it was loaded or its width changed)
// leave the whole document laid out: the text after the edit keeps its
// lines and can be reached.
TEST_F(LargeRtfTest, AnEditWhileTheViewLaysOutLeavesTheWholeDocumentLaidOut)
{
    const std::string path = dir.Path("files/medium.rtf");
    dir.Write("files/medium.rtf", LargeRtf(100 * 1024));
    const struct {
        const char* what;
        std::function<void(TRichEdit&)> edit;
        // How the text starts after the edit.
        const char* starts;
    } edits[] = {
        {"a key", [](TRichEdit& v) { QTest::keyClicks(v.Widget(), "X"); }, "XParagraph 0:"},
        {"a paste", [](TRichEdit& v) {
             QGuiApplication::clipboard()->setText("pasted");
             v.PasteFromClipboard();
         }, "pastedParagraph 0:"},
        {"an input method", [](TRichEdit& v) {
             QInputMethodEvent e;
             e.setCommitString("typed");
             QCoreApplication::sendEvent(v.Widget(), &e);
         }, "typedParagraph 0:"},
        {"an undo", [](TRichEdit& v) {
             QTest::keyClicks(v.Widget(), "Y");
             // The layout starts anew at another width, then the typing is undone.
             v.SetBounds(0, 0, 500, 400);
             QCoreApplication::processEvents();
             v.Undo();
         }, "Paragraph 0:"},
    };
    for (const auto& e : edits) {
        TRichEdit view(nullptr);
        view.SetBounds(0, 0, 700, 500);
        view.Show();
        QCoreApplication::processEvents();
        view.LoadFromFile(path);
        auto* edit = qobject_cast<QTextEdit*>(view.Widget());
        QTextDocument* doc = edit->document();
        // The layout has only begun.
        ASSERT_LT(LaidOutChars(doc), doc->characterCount() / 2) << e.what;
        e.edit(view);
        EXPECT_EQ(view.Text().substr(0, std::string(e.starts).size()), e.starts) << e.what;
        // Any layout still running ends here.
        doc->documentLayout()->blockBoundingRect(doc->lastBlock());
        EXPECT_EQ(LaidOutChars(doc), doc->characterCount()) << e.what;
        EXPECT_GT(doc->documentLayout()->blockBoundingRect(doc->lastBlock()).top(), 1000.0) << e.what;
    }
}

// A table of thousands of cells goes into the view a grid at a time, each
// edit of the document laid out as it ends, so the window's loop runs (and
// a click waits) between parts of the table, not after the whole of it;
// the grids stand one under the other with no gap, and the view gives them
// back, edited, as the one table of the file.
TEST_F(LargeRtfTest, ALargeTableGoesInAGridAtATime)
{
    constexpr int kRows = 1000;
    constexpr int kCells = 4 * kRows;
    const std::string table = TableRtf(kRows);
    ASSERT_GE(table.size(), static_cast<size_t>(kLargeRtfBytes));
    dir.Write("files/table.rtf", table);
    form->OpenFilePath(dir.Path("files/table.rtf"));
    TRichEdit& view = *form->RichEditRtf;
    auto* edit = qobject_cast<QTextEdit*>(view.Widget());
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(view.Loading());

    // The cells each edit of the document put in.
    std::vector<int> added;
    int cells = 0;
    const QMetaObject::Connection counting = QObject::connect(edit->document(), &QTextDocument::contentsChanged, [&] {
        const int now = TableCells(edit->document());
        if (now != cells)
            added.push_back(now - cells);
        cells = now;
    });
    const SteadyClock::time_point started = SteadyClock::now();
    while (view.Loading() && SteadyClock::now() - started < std::chrono::seconds(300))
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    QObject::disconnect(counting);
    ASSERT_FALSE(view.Loading());

    QTextDocument* doc = edit->document();
    ASSERT_EQ(TableCells(doc), kCells);
    // A part holds some hundred cells at most: far fewer than the table.
    EXPECT_GE(added.size(), 4u);
    for (int n : added)
        EXPECT_LE(n, kCells / 4) << "cells put in by one edit";

    // Grids of a bounded size, each right under the one before.
    std::vector<QTextTable*> grids;
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame))
            grids.push_back(t);
    ASSERT_GT(grids.size(), 1u);
    for (size_t i = 0; i < grids.size(); ++i) {
        EXPECT_LE(grids[i]->rows() * grids[i]->columns(), kCells / 4) << "grid " << i;
        if (i) {
            const QRectF above = doc->documentLayout()->frameBoundingRect(grids[i - 1]);
            const QRectF below = doc->documentLayout()->frameBoundingRect(grids[i]);
            EXPECT_NEAR(below.top(), above.bottom(), 0.5) << "a gap between grids " << i - 1 << " and " << i;
            EXPECT_EQ(below.left(), above.left());
            EXPECT_EQ(below.width(), above.width());
        }
    }

    // One table as the file has it; a word typed into a cell far down is
    // saved in that cell.
    const TRtfDocument read = ReadRtf(table);
    EXPECT_EQ(view.Document(), read);
    const int at = view.FindText("Row 700 cell 2", 0);
    ASSERT_GE(at, 0);
    view.SetSelStart(at);
    QTest::keyClicks(edit, "Typed ");
    const TRtfDocument edited = view.Document();
    ASSERT_EQ(edited.Tables.size(), 1u);
    ASSERT_EQ(edited.Tables[0].Rows.size(), static_cast<size_t>(kRows));
    EXPECT_EQ(edited.Tables[0].Rows[700].Cells[2].Paragraphs.at(0).Text(), "Typed Row 700 cell 2");
    EXPECT_EQ(edited.Paragraphs, read.Paragraphs);
}
