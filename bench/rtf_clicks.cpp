// A click's wait in the rich-text view while a document from a word
// processor goes in (bench/rtf_clicks.sh makes them: 3.2 MB of paragraphs
// that LibreOffice wrote, and 3.2 MB of 40,000 paragraphs around a table of
// 2,000 rows), against a click's wait in a bare Qt text edit handed the same
// document whole, which lays it out in Qt's own idle steps, in alternating
// pairs. Every 20 ms a click is posted to the view's window from another
// thread, as a person's click comes while the window's thread works; its
// wait is the time from then until the view takes it. A side's time is the
// longest wait of its clicks, from the start until the document is shown
// and laid out whole. Run on an X server (bench/rtf_clicks.sh runs it under
// Xvfb), where fonts and painting are a person's.
//
// Usage: bench_rtf_clicks DOCUMENT.rtf PARAGRAPHS [DOCUMENT.rtf PARAGRAPHS ...]
// Each document gets a line "...: ours ..., ratio <ours / Qt's idle layout>
// ..., goal <= 0.5" and a line with the longest wait of any of our clicks
// while it went in. The last line is "ratio <the longest wait of any of our
// clicks, in seconds> goal <= 0.2".
#include "bench_support.h"
#include "test_support/laid_out_text.h"

#include "gui/forms.h"
#include "gui/richedit.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

// Ours against Qt's idle layout, and the longest wait of any click of ours.
constexpr double kRatioGoal = 0.5;
constexpr double kWaitGoal = 0.2;

// Posts a click to the edit's window every 20 ms, from a thread of its own
// as a person's clicks arrive, whatever the window's thread is doing, until
// done() holds; answers the longest wait of a click, in seconds.
class ClickWaits : public QObject {
public:
    explicit ClickWaits(QTextEdit* edit) : m_edit(edit) { edit->viewport()->installEventFilter(this); }

    double Run(const std::function<bool()>& done)
    {
        m_clock.start();
        std::atomic<bool> stop {false};
        QWidget* port = m_edit->viewport();
        const QPointF at(60, 20);
        const QPointF global = port->mapToGlobal(at);
        std::thread clicker([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                qint64 none = -1;
                if (!m_sentAt.compare_exchange_strong(none, m_clock.nsecsElapsed()))
                    continue;
                QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(port, new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
            }
        });
        while (!done() && m_clock.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        stop = true;
        clicker.join();
        // The clicks still on their way.
        QCoreApplication::removePostedEvents(port, QEvent::MouseButtonPress);
        QCoreApplication::removePostedEvents(port, QEvent::MouseButtonRelease);
        bench::CheckWork(done(), "the document was not shown whole within two minutes");
        bench::CheckWork(m_clicks >= 5, "only " + std::to_string(m_clicks) + " clicks were taken");
        return m_longest / 1e9;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        const qint64 sent = m_sentAt.load();
        if (e->type() == QEvent::MouseButtonPress && sent >= 0) {
            m_longest = std::max(m_longest, m_clock.nsecsElapsed() - sent);
            ++m_clicks;
        } else if (e->type() == QEvent::MouseButtonRelease && sent >= 0) {
            m_sentAt = -1;
        }
        return false;
    }

private:
    QTextEdit* m_edit;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_sentAt {-1};
    qint64 m_longest = 0;
    int m_clicks = 0;
};

// The document shown and laid out whole, with every paragraph of it.
bool ShownWhole(QTextDocument* doc, int paragraphs)
{
    return doc->blockCount() >= paragraphs && LaidOutChars(doc) == doc->characterCount();
}

// Times the clicks while the document goes in, ours against Qt's idle
// layout; answers the longest wait of any click of ours, in seconds.
double MeasureDocument(const std::string& file, int paragraphs)
{
    bench::CheckWork(paragraphs > 0, "no paragraphs to show");
    // The document built once by ours, for the bare edit.
    std::unique_ptr<QTextDocument> built;
    {
        TRichEdit view(nullptr);
        view.LoadFromFile(file);
        built.reset(qobject_cast<QTextEdit*>(view.Widget())->document()->clone());
        bench::CheckWork(built->blockCount() >= paragraphs, std::to_string(built->blockCount())
            + " paragraphs read of " + std::to_string(paragraphs));
    }

    double worst = 0;
    const bench::Side ours = [&] {
        TRichEdit view(nullptr);
        view.SetBounds(0, 0, 800, 600);
        view.Show();
        QCoreApplication::processEvents();
        auto* edit = qobject_cast<QTextEdit*>(view.Widget());
        ClickWaits clicks(edit);
        bool read = false;
        view.StartLoadFromFile(file, [&](std::exception_ptr error) { read = !error; });
        const double longest = clicks.Run([&] { return !view.Loading() && ShownWhole(edit->document(), paragraphs); });
        bench::CheckWork(read, "the view did not read " + file);
        worst = std::max(worst, longest);
        return longest;
    };
    const bench::Side qtIdleLayout = [&] {
        QTextEdit edit;
        edit.resize(800, 600);
        edit.show();
        QCoreApplication::processEvents();
        ClickWaits clicks(&edit);
        QTextDocument* doc = built->clone(&edit);
        QTimer::singleShot(0, &edit, [&] { edit.setDocument(doc); });
        return clicks.Run([&] { return edit.document() == doc && ShownWhole(doc, paragraphs); });
    };
    const bench::PairTimes t = bench::Alternate(ours, qtIdleLayout, 5);
    const std::string name = std::filesystem::path(file).filename().string();
    bench::PrintPair("rtf_clicks, longest wait of a click, " + name, "Qt's idle layout", t, kRatioGoal);
    std::printf("rtf_clicks, %s: longest wait of any click of ours, over %zu loads: %.3f s\n", name.c_str(),
        t.ratios.size() + 1, worst);
    std::fflush(stdout);
    return worst;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: bench_rtf_clicks DOCUMENT.rtf PARAGRAPHS [DOCUMENT.rtf PARAGRAPHS ...] "
                             "(see bench/rtf_clicks.sh)\n");
        return 2;
    }
    EnsureQtApplication(&argc, argv);
    double worst = 0;
    for (int i = 1; i + 1 < argc; i += 2)
        worst = std::max(worst, MeasureDocument(argv[i], std::atoi(argv[i + 1])));
    bench::PrintRatioLine(worst, kWaitGoal);
    return 0;
}
