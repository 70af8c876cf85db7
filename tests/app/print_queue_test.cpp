// Printing a PDF document to a printer's queue: the pages, copies, order
// and options the queue receives, and the words for a queue that cannot
// print. A print server of the test's own (cupsd with a raw queue that
// keeps each job's data) stands in for the machine's printers; without the
// server on the machine those tests are skipped.
#include "app_fixture.h"
#include "players_fixture.h"

#include "pdf/pdfprint.h"
#include "pdf/printqueue.h"

#include "test_support/modal_driver.h"
#include "test_support/run_command.h"

#include <cups/cups.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kQueue = "testqueue";

// A print server in a folder of its own, reached through a socket there
// (CUPS_SERVER), with one raw queue: the data of each job stays in its
// spool folder as it was sent, its options among the job's attributes.
class TPrivatePrintServer {
public:
    explicit TPrivatePrintServer(const std::string& root) : m_root(root)
    {
        if (::access("/usr/sbin/cupsd", X_OK) != 0 || RunCommand("command -v lpadmin").empty())
            return;
        for (const char* sub : {"spool/tmp", "cache", "state", "log", "bin/backend"})
            std::filesystem::create_directories(m_root + "/" + sub);
        ::chmod(m_root.c_str(), 0755);
        // The server's programs are the machine's, and one printer more: a
        // backend that fails every job, saying why as a printer would.
        for (const char* sub : {"daemon", "filter", "cgi-bin", "monitor", "notifier", "driver"})
            if (std::filesystem::exists(std::string("/usr/lib/cups/") + sub))
                std::filesystem::create_directory_symlink(std::string("/usr/lib/cups/") + sub, m_root + "/bin/" + sub);
        Write("bin/backend/failing", "#!/bin/sh\n[ $# -eq 0 ] && exit 0\ncat > /dev/null\n"
            "echo 'ERROR: The paper tray is empty' >&2\nexit 1\n");
        // Run as root when the server is, which takes only programs no one
        // else may change.
        ::chmod((m_root + "/bin/backend/failing").c_str(), 0700);
        // As root the server runs its jobs as lp, whose group may not be the
        // group of its administrators; as another user it runs them as that
        // user.
        const std::string users = ::geteuid() == 0 ? "User lp\nGroup lp\nSystemGroup root\n" : "";
        Write("cupsd.conf", "Listen " + Socket() + "\nLogLevel info\nPreserveJobFiles Yes\nPreserveJobHistory Yes\n"
            "WebInterface No\nBrowsing No\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
            "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n");
        Write("cups-files.conf", "ServerRoot " + m_root + "\nRequestRoot " + m_root + "/spool\nTempDir " + m_root
            + "/spool/tmp\nCacheDir " + m_root + "/cache\nStateDir " + m_root + "/state\nAccessLog " + m_root + "/log/access_log\nErrorLog " + m_root + "/log/error_log\nPageLog "
            + m_root + "/log/page_log\nFileDevice Yes\nServerBin " + m_root + "/bin\n" + users);
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string conf = m_root + "/cupsd.conf", files = m_root + "/cups-files.conf";
            ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 250 && !std::filesystem::exists(Socket()); ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1; // it refused to start: its log says why
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Admin("lpadmin -p " + std::string(kQueue) + " -E -v file:///dev/null");
        m_ready = RunCommand(Env() + "lpstat -p " + kQueue + " 2>&1").find("enabled") != std::string::npos;
    }
    ~TPrivatePrintServer()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    TPrivatePrintServer(const TPrivatePrintServer&) = delete;
    TPrivatePrintServer& operator=(const TPrivatePrintServer&) = delete;

    bool Ready() const { return m_ready; }
    std::string Socket() const { return m_root + "/sock"; }
    // Runs an administration command against this server.
    std::string Admin(const std::string& command) const { return RunCommand(Env() + command + " 2>&1"); }
    // The jobs the server was given, by number.
    int Jobs() const
    {
        int n = 0;
        while (std::filesystem::exists(DataOf(n + 1)))
            ++n;
        return n;
    }
    std::string DataOf(int job) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/spool/d%05d-001", job);
        return m_root + name;
    }
    // The job's attributes as "name=value" lines, every value of a set
    // joined by commas (a range as "2-4").
    std::string AttributesOf(int job) const
    {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        http_t* http = httpConnect2(Socket().c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
        if (!http)
            return "no connection";
        ipp_t* answer = cupsDoRequest(http, request, "/");
        std::string out;
        for (ipp_attribute_t* a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
            if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB)
                continue;
            char value[1024];
            ippAttributeString(a, value, sizeof value);
            out += std::string(ippGetName(a)) + "=" + value + "\n";
        }
        ippDelete(answer);
        httpClose(http);
        return out;
    }

private:
    std::string Env() const { return "CUPS_SERVER='" + Socket() + "' "; }
    void Write(const std::string& name, const std::string& text) const
    {
        FILE* f = std::fopen((m_root + "/" + name).c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    std::string m_root;
    pid_t m_pid = -1;
    bool m_ready = false;
};

bool Has(const std::string& attributes, const std::string& line)
{
    return ("\n" + attributes).find("\n" + line + "\n") != std::string::npos;
}

// A printed page as pdftotext finds it: the sheet's size and where each
// word is on it, in points from the top-left corner.
struct TPrintedWord {
    double Left, Top, Right, Bottom;
    std::string Text;
};
struct TPrintedSheet {
    double Width = 0, Height = 0;
    std::vector<TPrintedWord> Words;
};

std::vector<TPrintedSheet> PrintedSheets(const std::string& pdf)
{
    const std::string xml = RunCommand("pdftotext -bbox '" + pdf + "' -");
    static const std::regex item(
        "<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">|<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" "
        "xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    std::vector<TPrintedSheet> sheets;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), item); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1].matched)
            sheets.push_back({std::stod(m[1].str()), std::stod(m[2].str()), {}});
        else if (!sheets.empty())
            sheets.back().Words.push_back(
                {std::stod(m[3].str()), std::stod(m[4].str()), std::stod(m[5].str()), std::stod(m[6].str()), m[7].str()});
    }
    return sheets;
}

} // namespace

// How a dialog's options for the print system become the choice: the page
// set in the document's numbers, the page list dropped (the pages chosen
// carry it), every other option kept.
TEST(PrintSystemOptions, PageSetIsTakenInTheDocumentsNumbersAndThePageListDropped)
{
    using TPageSet = TPrintChoice::TPageSet;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> options;
        int firstRangePage;
        TPageSet set;
        std::vector<std::pair<std::string, std::string>> kept;
    };
    const Case cases[] = {
        {"no options", {}, 0, TPageSet::All, {}},
        {"odd, every page", {{"page-set", "odd"}}, 0, TPageSet::Odd, {}},
        {"even, from page 1", {{"page-set", "even"}}, 1, TPageSet::Even, {}},
        // Counted from page 2, the 1st, 3rd... page sent are the document's even ones.
        {"odd, counted from page 2", {{"page-set", "odd"}}, 2, TPageSet::Even, {}},
        {"even, counted from page 6", {{"page-set", "even"}}, 6, TPageSet::Odd, {}},
        {"list and sheets", {{"number-up", "2"}, {"page-ranges", "2-2,5-7"}, {"job-sheets", "none,none"}}, 2,
            TPageSet::All, {{"number-up", "2"}, {"job-sheets", "none,none"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPrintChoice choice;
        TakePrintSystemOptions(c.options, c.firstRangePage, choice);
        EXPECT_EQ(static_cast<int>(choice.PageSet), static_cast<int>(c.set));
        EXPECT_EQ(choice.PrinterOptions, c.kept);
    }
}

class PrintQueueTest : public AppTest {
protected:
    ~PrintQueueTest() override
    {
        delete form;
        form = nullptr;
        if (m_oldServer)
            ::setenv("CUPS_SERVER", m_oldServer->c_str(), 1);
        else
            ::unsetenv("CUPS_SERVER");
        // This thread's print system client reads the variable again.
        cupsSetServer(nullptr);
    }
    TForm1& ShowDocument(const std::string& fixture)
    {
        WriteDefaults();
        TForm1& f = ShowMainWindow();
        f.SetBounds(0, 0, 1000, 800);
        dir.Write(fixture, PlayerFixtureBytes(fixture));
        form->CurrentFile = dir.Path(fixture);
        form->ViewCurrentFile();
        form->FinishPdfOpen();
        QCoreApplication::processEvents();
        return f;
    }
    // The print server the print jobs reach; every job runs on a thread of
    // its own, which reads CUPS_SERVER afresh.
    TPrivatePrintServer& Server()
    {
        if (!m_server) {
            if (const char* old = std::getenv("CUPS_SERVER"))
                m_oldServer = std::make_unique<std::string>(old);
            m_server = std::make_unique<TPrivatePrintServer>(dir.Path("server"));
            ::setenv("CUPS_SERVER", m_server->Socket().c_str(), 1);
            // The print dialog asks for the printers on this thread, whose
            // client may have read the variable before.
            cupsSetServer(m_server->Socket().c_str());
        }
        return *m_server;
    }
    void Print(TForm1& f, const TPrintChoice& choice)
    {
        prompts->PushPrint(choice);
        f.Print1->Click();
    }
    std::vector<std::string> Messages() const { return prompts->Messages(); }

    std::unique_ptr<std::string> m_oldServer;
    std::unique_ptr<TPrivatePrintServer> m_server;
};

#define NEED_SERVER()                                                                              \
    if (!Server().Ready())                                                                         \
    GTEST_SKIP() << "no print server to start (cupsd and lpadmin are in the cups-daemon and "       \
                    "cups-client packages)"

// Every choice reaches the queue once: the pages chosen, each once and in
// the document's order, in the data; copies, collation, order and the
// dialog's own options as the job's options, which the print system
// carries out; the page list and page set are not sent again to be applied
// a second time to the pages sent.
TEST_F(PrintQueueTest, PdfPrintReachesTheQueueWithThePagesAndOptionsChosen)
{
    NEED_SERVER();
    TForm1& f = ShowDocument("many.pdf");
    using TPageSet = TPrintChoice::TPageSet;
    struct Case {
        const char* name;
        int from, to;
        std::vector<std::pair<int, int>> ranges;
        TPageSet set;
        int copies;
        bool collate, reverse;
        std::vector<std::pair<std::string, std::string>> options;
        std::vector<int> sent;
        std::vector<std::string> attributes;
    };
    const Case cases[] = {
        {"pages 2 to 4, copies 2, reverse, collated", 2, 4, {}, TPageSet::All, 2, true, true, {}, {2, 3, 4},
            {"copies=2", "collate=true", "outputorder=reverse", "multiple-document-handling=separate-documents-collated-copies"}},
        {"pages 2 to 4, copies 2, reverse, not collated", 2, 4, {}, TPageSet::All, 2, false, true, {}, {2, 3, 4},
            {"copies=2", "collate=false", "outputorder=reverse",
                "multiple-document-handling=separate-documents-uncollated-copies"}},
        {"a page list, odd pages, two per sheet", 0, 0, {{1, 2}, {4, 7}}, TPageSet::Odd, 1, true, false,
            {{"number-up", "2"}}, {1, 5, 7}, {"copies=1", "outputorder=normal", "number-up=2"}},
        {"pages 2 to 6, even pages", 2, 6, {}, TPageSet::Even, 1, true, false, {}, {2, 4, 6}, {"copies=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Server().Jobs();
        TPrintChoice choice;
        choice.PrinterName = kQueue;
        choice.FromPage = c.from;
        choice.ToPage = c.to;
        choice.PageRanges = c.ranges;
        choice.PageSet = c.set;
        choice.Copies = c.copies;
        choice.Collate = c.collate;
        choice.Reverse = c.reverse;
        choice.PrinterOptions = c.options;
        Print(f, choice);
        ASSERT_EQ(Server().Jobs(), before + 1);
        EXPECT_EQ(PrintedHeadings(Server().DataOf(before + 1)), c.sent);
        const std::string attributes = Server().AttributesOf(before + 1);
        for (const std::string& line : c.attributes)
            EXPECT_TRUE(Has(attributes, line)) << line << " in\n" << attributes;
        EXPECT_EQ(attributes.find("page-ranges="), std::string::npos) << attributes;
        EXPECT_EQ(attributes.find("page-set="), std::string::npos) << attributes;
    }
    EXPECT_TRUE(Messages().empty());
}

// A queue that does not print now is said: one that refuses jobs (its
// reason given) and one that does not exist before a page is made, a
// stopped one after it took the job, which waits in its queue.
TEST_F(PrintQueueTest, PdfPrintToAQueueThatCannotPrintSaysWhy)
{
    NEED_SERVER();
    TForm1& f = ShowDocument("sample.pdf");
    TPrintChoice choice;
    choice.PrinterName = kQueue;
    Server().Admin(std::string("cupsreject -r 'out of paper' ") + kQueue);
    Print(f, choice);
    EXPECT_EQ(Server().Jobs(), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), std::string("The document was not printed. The printer \"") + kQueue
        + "\" takes no jobs now: out of paper.");

    Server().Admin(std::string("cupsaccept ") + kQueue);
    Server().Admin(std::string("cupsdisable -r 'paper jam' ") + kQueue);
    Print(f, choice);
    EXPECT_EQ(Server().Jobs(), 1);
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages().back(), std::string("The printer \"") + kQueue
        + "\" is stopped (paper jam): the document waits in its queue as job 1 until the printer is started again.");
    EXPECT_EQ(PrintedHeadings(Server().DataOf(1)), (std::vector<int> {1, 2, 3}));

    choice.PrinterName = "nosuchqueue";
    Print(f, choice);
    EXPECT_EQ(Server().Jobs(), 1);
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages().back(), "The document was not printed. There is no printer \"nosuchqueue\".");
}

// No print server to reach: said, whatever the machine has.
TEST_F(PrintQueueTest, PdfPrintWithNoPrintServerSaysSo)
{
    TForm1& f = ShowDocument("sample.pdf");
    if (const char* old = std::getenv("CUPS_SERVER"))
        m_oldServer = std::make_unique<std::string>(old);
    ::setenv("CUPS_SERVER", dir.Path("no-server-here").c_str(), 1);
    TPrintChoice choice;
    choice.PrinterName = "anyqueue";
    Print(f, choice);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(),
        "The document was not printed. The print system does not answer: it is not running or cannot be reached.");
}

// The odd or even pages of those chosen, by the document's numbers, into a
// file as to a printer; a choice with none of them says so.
TEST_F(PrintQueueTest, PdfPrintOfOddOrEvenPagesKeepsTheDocumentsNumbers)
{
    TForm1& f = ShowDocument("many.pdf");
    using TPageSet = TPrintChoice::TPageSet;
    TPrintChoice choice;
    choice.OutputFile = dir.Path("even.pdf");
    choice.PageRanges = {{3, 3}, {6, 9}};
    choice.PageSet = TPageSet::Even;
    Print(f, choice);
    EXPECT_EQ(PrintedHeadings(dir.Path("even.pdf")), (std::vector<int> {6, 8}));
    choice.OutputFile = dir.Path("none.pdf");
    choice.PageRanges = {{3, 3}};
    Print(f, choice);
    EXPECT_FALSE(dir.Exists("none.pdf"));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().back(), "The pages chosen have no even page.");
}

// The real print dialog with the server's queue chosen, filled as a user
// does: a page list typed and the odd pages, copies and reverse; the queue
// gets those pages once and the copies and order as options.
TEST_F(PrintQueueTest, PdfPrintDialogsPageListAndPageSetReachTheQueueOnce)
{
    NEED_SERVER();
    TForm1& f = ShowDocument("many.pdf");
    std::unique_ptr<TPromptService> scripted = Application->SetPrompts(CreateQtPromptService());
    struct Case {
        const char* name;
        const char* list; // typed in the page list, or "" for pages from and to
        int from, to;
        int pageSet;      // 0 every page, 1 the odd ones, 2 the even ones
        std::vector<int> sent;
    };
    const Case cases[] = {
        {"list 1-2,4-7, odd pages", "1-2,4-7", 0, 0, 1, {1, 5, 7}},
        {"list 2,5-7, odd pages", "2,5-7", 0, 0, 1, {5, 7}},
        {"list 2,5-6", "2,5-6", 0, 0, 0, {2, 5, 6}},
        {"pages 2 to 6, odd pages", "", 2, 6, 1, {3, 5}},
        {"pages 3 to 6, even pages", "", 3, 6, 2, {4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = Server().Jobs();
        bool chosen = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* printers = dialog->findChild<QComboBox*>("printers");
            ASSERT_NE(printers, nullptr);
            const int queue = printers->findText(kQueue);
            ASSERT_GE(queue, 0) << "the server's queue is not offered";
            printers->setCurrentIndex(queue);
            if (*c.list) {
                auto* radio = dialog->findChild<QAbstractButton*>("pagesRadioButton");
                auto* line = dialog->findChild<QLineEdit*>("pagesLineEdit");
                ASSERT_TRUE(radio && line);
                radio->setChecked(true);
                line->setText(c.list);
            } else {
                auto* range = dialog->findChild<QAbstractButton*>("printRange");
                auto* from = dialog->findChild<QSpinBox*>("from");
                auto* to = dialog->findChild<QSpinBox*>("to");
                ASSERT_TRUE(range && from && to);
                range->setChecked(true);
                from->setValue(c.from);
                to->setValue(c.to);
            }
            auto* pageSet = dialog->findChild<QComboBox*>("pageSetCombo");
            ASSERT_NE(pageSet, nullptr);
            ASSERT_TRUE(pageSet->isEnabled());
            pageSet->setCurrentIndex(c.pageSet);
            dialog->findChild<QSpinBox*>("copies")->setValue(2);
            dialog->findChild<QAbstractButton*>("reverse")->setChecked(true);
            chosen = true;
            ClickWidget(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
        });
        f.Print1->Click();
        ExpectNoPendingModalSteps();
        ASSERT_TRUE(chosen);
        ASSERT_EQ(Server().Jobs(), before + 1);
        EXPECT_EQ(PrintedHeadings(Server().DataOf(before + 1)), c.sent);
        const std::string attributes = Server().AttributesOf(before + 1);
        EXPECT_TRUE(Has(attributes, "copies=2")) << attributes;
        EXPECT_TRUE(Has(attributes, "outputorder=reverse")) << attributes;
        EXPECT_EQ(attributes.find("page-ranges="), std::string::npos) << attributes;
        EXPECT_EQ(attributes.find("page-set="), std::string::npos) << attributes;
    }
    Application->SetPrompts(std::move(scripted));
    EXPECT_TRUE(Messages().empty());
}

// A page on a printer's paper: inside the margins, centred, made smaller
// where it is larger than the room they leave and never larger.
TEST(PrintSheet, PageIsPlacedInsideTheMarginsCentredAndNeverEnlarged)
{
    struct Case {
        const char* name;
        TPrintSheet sheet;
        double w, h;
        TSheetPlace place;
    };
    const Case cases[] = {
        {"letter on A4, no margins: as tall as the sheet allows", {595, 842, 0, 0, 0, 0}, 612, 792,
            {0, (842 - 792 * 595.0 / 612) / 2, 595.0 / 612}},
        {"small page: its own size, in the middle of the room", {595, 842, 100, 50, 20, 30}, 200, 100,
            {100 + (475 - 200) / 2.0, 50 + (762 - 100) / 2.0, 1}},
        {"letter on landscape A4 with margins: the height decides", {842, 595, 36, 100, 36, 100}, 612, 792,
            {36 + (770 - 612 * 395.0 / 792) / 2, 100, 395.0 / 792}},
        {"margins that leave no room", {595, 842, 300, 0, 300, 0}, 612, 792, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSheetPlace place = PlaceOnSheet(c.sheet, c.w, c.h);
        EXPECT_NEAR(place.Scale, c.place.Scale, 1e-9);
        if (c.place.Scale > 0) {
            EXPECT_NEAR(place.X, c.place.X, 1e-9);
            EXPECT_NEAR(place.Y, c.place.Y, 1e-9);
        }
    }
}

// What the user hears of a job from the state the print system tells:
// printed, failed, stopped, cancelled or held say so at once; a job that
// waits or prints is followed on, and said to wait or print when the
// following ends.
TEST(PrintJobNews, EachStateOfAJobIsSaidInAUsersWords)
{
    struct Case {
        const char* name;
        TJobState state;
        bool timeUp;
        TJobNews news;
    };
    const auto state = [](int s, std::vector<std::string> reasons, std::string message, bool stopped = false,
                           std::string printerMessage = "") {
        TJobState j;
        j.State = s;
        j.Reasons = std::move(reasons);
        j.Message = std::move(message);
        j.PrinterStopped = stopped;
        j.PrinterMessage = std::move(printerMessage);
        return j;
    };
    TJobState unreachable;
    unreachable.Unreachable = "it is not running or cannot be reached";
    const Case cases[] = {
        {"completed", state(9, {"job-completed-successfully"}, ""), false, {"Job 7 on \"q\" is printed.", true, false}},
        {"aborted with the printer's words", state(8, {"processing-to-stop-point"}, "The paper tray is empty"), false,
            {"Job 7 on \"q\" was not printed: The paper tray is empty.", true, true}},
        {"aborted, nothing said", state(8, {}, ""), false,
            {"Job 7 on \"q\" was not printed: the print system gave it up.", true, true}},
        {"cancelled", state(7, {"job-canceled-by-user"}, ""), false, {"Job 7 on \"q\" was cancelled.", true, true}},
        {"stopped by a filter", state(6, {"job-stopped"}, "Filter failed"), false,
            {"Job 7 on \"q\" is stopped: Filter failed; it waits in the queue until it is started again.", true, true}},
        {"held to be tried again", state(4, {"resources-are-not-ready"}, "The paper tray is empty"), false,
            {"Job 7 on \"q\" could not be printed: The paper tray is empty; the print system holds it and tries again "
             "later.",
                true, true}},
        {"held until the time chosen", state(4, {"job-hold-until-specified"}, ""), false,
            {"Job 7 waits in the queue of \"q\" until the time chosen for it.", true, false}},
        {"waiting on a stopped printer", state(3, {"printer-stopped"}, "", true, "Paper jam"), false,
            {"The printer \"q\" is stopped (Paper jam): job 7 waits in its queue until the printer is started again.",
                true, true}},
        {"waiting", state(3, {"none"}, ""), false, {"", false, false}},
        {"printing", state(5, {"job-printing"}, ""), false, {"", false, false}},
        {"still waiting when the following ends", state(3, {"none"}, ""), true,
            {"Job 7 waits in the queue of \"q\".", true, false}},
        {"still printing when the following ends", state(5, {"job-printing"}, ""), true,
            {"Job 7 on \"q\" is printing.", true, false}},
        {"gone from the queue", state(0, {}, ""), false, {"Job 7 on \"q\" has left the queue.", true, false}},
        {"print system not answering", unreachable, false, {"", false, false}},
        {"print system not answering when the following ends", unreachable, true,
            {"Job 7 on \"q\" was handed over; the print system does not say what became of it: it is not running or "
             "cannot be reached.",
                true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TJobNews news = NewsOf("q", 7, c.state, c.timeUp);
        EXPECT_EQ(news.Words, c.news.Words);
        EXPECT_EQ(news.Final, c.news.Final);
        EXPECT_EQ(news.Problem, c.news.Problem);
    }
}

// After the hand-over the job is followed: the status says the job's
// number at once, then what became of it; a job the print system failed
// (its backend said why) is also said in a message, one that printed is
// not. The window is never held meanwhile: the print returns as soon as
// the job is handed over.
TEST_F(PrintQueueTest, PdfPrintSaysWhatBecameOfTheJobInThePrintSystem)
{
    NEED_SERVER();
    TForm1& f = ShowDocument("sample.pdf");
    struct Case {
        const char* name;
        const char* queue;
        const char* setup;  // the queue's device and error policy, "" for the sound queue
        const char* end;    // the news, after "Job N on "QUEUE" "
        bool problem;
    };
    const Case cases[] = {
        {"sound queue", kQueue, "", "is printed.", false},
        {"backend fails, job given up", "abortqueue", "-v failing:/ -o printer-error-policy=abort-job",
            "was not printed: The paper tray is empty.", true},
        {"backend fails, job held to be tried again", "retryqueue", "-v failing:/ -o printer-error-policy=retry-job",
            "could not be printed: The paper tray is empty; the print system holds it and tries again later.", true},
        {"backend fails, printer stopped", "stopqueue", "-v failing:/ -o printer-error-policy=stop-printer", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.setup)
            Server().Admin("lpadmin -p " + std::string(c.queue) + " -E " + c.setup);
        const size_t messages = Messages().size();
        const int job = Server().Jobs() + 1;
        TPrintChoice choice;
        choice.PrinterName = c.queue;
        Print(f, choice);
        ASSERT_EQ(Server().Jobs(), job);
        const std::string sent = "Sent to \"" + std::string(c.queue) + "\" (job " + std::to_string(job) + ").";
        EXPECT_EQ(f.StatusBar1->Panel(0).Text, sent);
        QElapsedTimer waited;
        waited.start();
        while (f.StatusBar1->Panel(0).Text == sent && waited.elapsed() < 30000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const std::string news = *c.end ? "Job " + std::to_string(job) + " on \"" + c.queue + "\" " + c.end
                                        : "The printer \"" + std::string(c.queue) + "\" is stopped (The paper tray is "
                                          "empty): job " + std::to_string(job) + " waits in its queue until the printer is "
                                          "started again.";
        EXPECT_EQ(f.StatusBar1->Panel(0).Text, news);
        if (c.problem) {
            ASSERT_EQ(Messages().size(), messages + 1);
            EXPECT_EQ(Messages().back(), news);
        } else {
            EXPECT_EQ(Messages().size(), messages);
        }
    }
}

// The paper, orientation and margins chosen in the print dialog's page
// setup reach the printer: each page lies on a sheet of that paper, turned
// as chosen, every word of it inside the margins; the printer is told the
// paper.
TEST_F(PrintQueueTest, PdfPrintDialogsPaperOrientationAndMarginsPlaceThePages)
{
    NEED_SERVER();
    TForm1& f = ShowDocument("many.pdf");
    std::unique_ptr<TPromptService> scripted = Application->SetPrompts(CreateQtPromptService());
    struct Case {
        const char* name;
        bool landscape;
        double left, top, right, bottom;  // points
        double width, height;             // the sheet expected
    };
    // Letter pages (612 x 792) whose heading starts 100 points from the
    // left and 45 from the top: a print that ignores the margins puts it
    // outside them.
    const Case cases[] = {
        {"A4, wide left and top margins", false, 200, 150, 30, 30, 595, 842},
        {"A4 landscape, wide top and bottom margins", true, 36, 100, 36, 100, 842, 595},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int job = Server().Jobs() + 1;
        bool chosen = false;
        WhenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QPrintDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* printers = dialog->findChild<QComboBox*>("printers");
            ASSERT_NE(printers, nullptr);
            printers->setCurrentIndex(printers->findText(kQueue));
            auto* from = dialog->findChild<QSpinBox*>("from");
            auto* to = dialog->findChild<QSpinBox*>("to");
            ASSERT_TRUE(from && to);
            dialog->findChild<QAbstractButton*>("printRange")->setChecked(true);
            from->setValue(1);
            to->setValue(2);
            auto* properties = dialog->findChild<QPushButton*>("properties");
            ASSERT_NE(properties, nullptr);
            Settle();
            ASSERT_TRUE(properties->isEnabled());
            WhenModal(
                [&](QWidget* setup) {
                    ASSERT_NE(setup, nullptr);
                    auto* size = setup->findChild<QComboBox*>("pageSizeCombo");
                    auto* units = setup->findChild<QComboBox*>("unitCombo");
                    ASSERT_TRUE(size && units);
                    const int a4 = size->findText("A4", Qt::MatchStartsWith);
                    ASSERT_GE(a4, 0);
                    // Chosen from the lists as a user chooses, which the
                    // page setup hears of.
                    size->setCurrentIndex(a4);
                    emit size->activated(a4);
                    const int points = units->findText("Points", Qt::MatchStartsWith);
                    ASSERT_GE(points, 0);
                    units->setCurrentIndex(points);
                    emit units->activated(points);
                    auto* orientation = setup->findChild<QRadioButton*>(c.landscape ? "landscape" : "portrait");
                    ASSERT_NE(orientation, nullptr);
                    // On its round button: a radio button stretched along its
                    // row takes clicks only on the button and its label.
                    ClickAt(orientation, QPoint(6, orientation->height() / 2));
                    ASSERT_TRUE(orientation->isChecked());
                    const std::pair<const char*, double> margins[] = {
                        {"leftMargin", c.left}, {"topMargin", c.top}, {"rightMargin", c.right}, {"bottomMargin", c.bottom}};
                    for (const auto& [name, value] : margins) {
                        auto* box = setup->findChild<QDoubleSpinBox*>(name);
                        ASSERT_NE(box, nullptr) << name;
                        box->setValue(value);
                        EXPECT_NEAR(box->value(), value, 0.5) << name;
                    }
                    ClickWidget(setup->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
                },
                dialog);
            ClickWidget(properties);
            chosen = true;
            ClickWidget(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
        });
        f.Print1->Click();
        ExpectNoPendingModalSteps();
        ASSERT_TRUE(chosen);
        ASSERT_EQ(Server().Jobs(), job);
        const std::vector<TPrintedSheet> sheets = PrintedSheets(Server().DataOf(job));
        ASSERT_EQ(sheets.size(), 2u);
        for (const TPrintedSheet& sheet : sheets) {
            EXPECT_NEAR(sheet.Width, c.width, 1);
            EXPECT_NEAR(sheet.Height, c.height, 1);
            ASSERT_GE(sheet.Words.size(), 5u);
            // Where the words are, all of them together.
            TPrintedWord ink = sheet.Words.front();
            for (const TPrintedWord& w : sheet.Words)
                ink = {std::min(ink.Left, w.Left), std::min(ink.Top, w.Top), std::max(ink.Right, w.Right),
                    std::max(ink.Bottom, w.Bottom), ""};
            EXPECT_GE(ink.Left, c.left - 0.5);
            EXPECT_GE(ink.Top, c.top - 0.5);
            EXPECT_LE(ink.Right, sheet.Width - c.right + 0.5);
            EXPECT_LE(ink.Bottom, sheet.Height - c.bottom + 0.5);
        }
        EXPECT_EQ(PrintedHeadings(Server().DataOf(job)), (std::vector<int> {1, 2}));
        const std::string attributes = Server().AttributesOf(job);
        EXPECT_TRUE(Has(attributes, "media=A4") || Has(attributes, "media=iso_a4_210x297mm")) << attributes;
        // The sheets are turned already: the print system is not asked to
        // turn them again.
        EXPECT_EQ(attributes.find("landscape"), std::string::npos) << attributes;
        EXPECT_EQ(attributes.find("orientation-requested=landscape"), std::string::npos) << attributes;
    }
    Application->SetPrompts(std::move(scripted));
}
