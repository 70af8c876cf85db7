#include "printqueue.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace {

struct TIppFree {
    void operator()(ipp_t* p) const { ippDelete(p); }
};
using TIpp = std::unique_ptr<ipp_t, TIppFree>;

// The print system's words as the end of a sentence of ours: without the
// period they may carry.
std::string WithoutStop(std::string words)
{
    while (!words.empty() && (words.back() == '.' || words.back() == ' '))
        words.pop_back();
    return words;
}

std::string LastError() { return WithoutStop(cupsLastErrorString() ? cupsLastErrorString() : ""); }

// The print system's own reason for the printer's state, asked of the
// printer at its address.
std::string StateMessage(const char* uri)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    // cupsDoRequest frees the request.
    const TIpp answer(cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/"));
    ipp_attribute_t* a = answer ? ippFindAttribute(answer.get(), "printer-state-message", IPP_TAG_TEXT) : nullptr;
    return WithoutStop(a && ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "");
}

} // namespace

TPrinterState AskPrinter(const std::string& name)
{
    // The destinations as the print dialog lists them: the server's printers
    // and classes, and the network's printers it makes a queue for when a
    // job comes.
    TPrinterState state;
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.c_str(), nullptr);
    if (!dest) {
        // A name found nowhere leaves no error of the server behind, reached
        // or not: asking the server for the printer by its name says which.
        char uri[HTTP_MAX_URI];
        httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", name.c_str());
        StateMessage(uri);
        const ipp_status_t status = cupsLastError();
        // No connection gives the error of the socket left unmade (a "bad
        // file descriptor"), which tells the user nothing.
        if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
            state.Unreachable = "it is not running or cannot be reached";
        else if (status > IPP_STATUS_OK_CONFLICTING && status != IPP_STATUS_ERROR_NOT_FOUND)
            state.Unreachable = LastError().empty() ? "no answer" : LastError();
        return state;
    }
    state.Exists = true;
    const char* accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const char* printerState = cupsGetOption("printer-state", dest->num_options, dest->options);
    state.Accepting = !accepting || std::string(accepting) != "false";
    state.Stopped = printerState && std::atoi(printerState) == IPP_PSTATE_STOPPED;
    const char* uri = cupsGetOption("printer-uri-supported", dest->num_options, dest->options);
    if ((!state.Accepting || state.Stopped) && uri)
        state.Message = StateMessage(uri);
    cupsFreeDests(1, dest);
    return state;
}

std::string RefusalOf(const std::string& name, const TPrinterState& state)
{
    if (!state.Unreachable.empty())
        return "The print system does not answer: " + state.Unreachable + ".";
    if (!state.Exists)
        return "There is no printer \"" + name + "\".";
    if (!state.Accepting)
        return "The printer \"" + name + "\" takes no jobs now" + (state.Message.empty() ? "" : ": " + state.Message)
            + ".";
    return {};
}

int SubmitPrintFile(const std::string& printer, const std::string& file, const std::string& title,
    const std::vector<std::pair<std::string, std::string>>& options)
{
    cups_option_t* list = nullptr;
    int count = 0;
    for (const auto& [name, value] : options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &list);
    const int job = cupsPrintFile2(CUPS_HTTP_DEFAULT, printer.c_str(), file.c_str(), title.c_str(), count, list);
    cupsFreeOptions(count, list);
    if (job > 0)
        return job;
    const std::string said = LastError();
    // The queue may have gone or stopped taking jobs since it was asked: its
    // state says best why, where the print system's own words may name a
    // file.
    std::string why = RefusalOf(printer, AskPrinter(printer));
    if (why.empty())
        why = "The printer \"" + printer + "\" did not take the job" + (said.empty() ? "" : ": " + said) + ".";
    throw std::runtime_error(why);
}

namespace {

struct THttpClose {
    void operator()(http_t* p) const { httpClose(p); }
};
using THttp = std::unique_ptr<http_t, THttpClose>;

// How long one question to the print system may take, and what ends it
// sooner.
struct TAskLimit {
    const std::atomic<bool>* Cancel;
    std::chrono::steady_clock::time_point Deadline;
};

// Asked while an answer is late: 1 waits on, 0 gives up.
int WaitOn(http_t*, void* data)
{
    const auto* limit = static_cast<const TAskLimit*>(data);
    return !limit->Cancel->load() && std::chrono::steady_clock::now() < limit->Deadline;
}

std::string TextOf(ipp_t* answer, const char* name)
{
    ipp_attribute_t* a = answer ? ippFindAttribute(answer, name, IPP_TAG_ZERO) : nullptr;
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return WithoutStop(text ? text : "");
}

// A request of the user's own, as the print system shows a user's jobs to
// that user only.
ipp_t* Request(ipp_op_t op, const char* uriName, const std::string& uri, std::initializer_list<const char*> wanted)
{
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    std::vector<const char*> names(wanted);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
        nullptr, names.data());
    return request;
}

} // namespace

TJobState AskJob(int job, const std::atomic<bool>& cancel)
{
    TJobState state;
    // A connection of the question's own, whose waits end when the
    // following is stopped or the question takes too long.
    TAskLimit limit {&cancel, std::chrono::steady_clock::now() + std::chrono::seconds(5)};
    const THttp http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 2000, nullptr));
    if (!http) {
        state.Unreachable = "it is not running or cannot be reached";
        return state;
    }
    httpSetTimeout(http.get(), 0.2, WaitOn, &limit);
    const TIpp answer(cupsDoRequest(http.get(),
        Request(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "ipp://localhost/jobs/" + std::to_string(job),
            {"job-state", "job-state-reasons", "job-printer-state-message", "job-state-message", "job-printer-uri"}),
        "/"));
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return state;
    if (!answer || status > IPP_STATUS_OK_CONFLICTING) {
        state.Unreachable = cancel.load() ? "no longer asked" : LastError().empty() ? "no answer" : LastError();
        return state;
    }
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM))
        state.State = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(answer.get(), "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i)
            state.Reasons.emplace_back(ippGetString(a, i, nullptr));
    state.Message = TextOf(answer.get(), "job-printer-state-message");
    if (state.Message.empty())
        state.Message = TextOf(answer.get(), "job-state-message");
    // A job waiting or printing waits on its printer, which may have
    // stopped since it took the job.
    const std::string printerUri = TextOf(answer.get(), "job-printer-uri");
    if ((state.State == IPP_JSTATE_PENDING || state.State == IPP_JSTATE_PROCESSING) && !printerUri.empty()) {
        const TIpp printer(cupsDoRequest(http.get(),
            Request(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", printerUri, {"printer-state", "printer-state-message"}),
            "/"));
        if (ipp_attribute_t* a = printer ? ippFindAttribute(printer.get(), "printer-state", IPP_TAG_ENUM) : nullptr)
            state.PrinterStopped = ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
        state.PrinterMessage = TextOf(printer.get(), "printer-state-message");
    }
    return state;
}

TJobNews NewsOf(const std::string& printer, int job, const TJobState& state, bool timeUp)
{
    const std::string number = std::to_string(job);
    const std::string on = "Job " + number + " on \"" + printer + "\"";
    const auto saying = [](const std::string& message, const std::string& otherwise) {
        return message.empty() ? otherwise : ": " + message;
    };
    TJobNews news;
    news.Final = true;
    if (!state.Unreachable.empty()) {
        if (!timeUp)
            return {};
        news.Words = on + " was handed over; the print system does not say what became of it: " + state.Unreachable + ".";
        return news;
    }
    const bool byChoice = std::find(state.Reasons.begin(), state.Reasons.end(), "job-hold-until-specified")
        != state.Reasons.end();
    switch (state.State) {
    case 0:
        news.Words = on + " has left the queue.";
        return news;
    case IPP_JSTATE_COMPLETED:
        news.Words = on + " is printed.";
        return news;
    case IPP_JSTATE_ABORTED:
        news.Problem = true;
        news.Words = on + " was not printed" + saying(state.Message, ": the print system gave it up") + ".";
        return news;
    case IPP_JSTATE_CANCELED:
        news.Problem = true;
        news.Words = on + " was cancelled" + saying(state.Message, "") + ".";
        return news;
    case IPP_JSTATE_STOPPED:
        news.Problem = true;
        news.Words = on + " is stopped" + saying(state.Message, "")
            + "; it waits in the queue until it is started again.";
        return news;
    case IPP_JSTATE_HELD:
        if (byChoice) {
            news.Words = "Job " + number + " waits in the queue of \"" + printer + "\" until the time chosen for it.";
            return news;
        }
        // Held by the print system after the printer failed it: it is tried
        // again later.
        news.Problem = true;
        news.Words = on + " could not be printed" + saying(state.Message, "")
            + "; the print system holds it and tries again later.";
        return news;
    default:
        break;
    }
    if (state.PrinterStopped) {
        news.Problem = true;
        news.Words = "The printer \"" + printer + "\" is stopped"
            + (state.PrinterMessage.empty() ? "" : " (" + state.PrinterMessage + ")") + ": job " + number
            + " waits in its queue until the printer is started again.";
        return news;
    }
    if (!timeUp)
        return {};
    news.Words = state.State == IPP_JSTATE_PROCESSING ? on + " is printing."
                                                      : "Job " + number + " waits in the queue of \"" + printer + "\".";
    return news;
}

TPrintJobWatch::TPrintJobWatch(std::string printer, int job, std::chrono::milliseconds bound, TReport report)
    : m_printer(std::move(printer)), m_job(job), m_report(std::move(report))
{
    m_worker = std::thread([this, bound] {
        Run(bound);
        m_done.store(true);
    });
}

TPrintJobWatch::~TPrintJobWatch()
{
    m_cancel.store(true);
    if (m_worker.joinable())
        m_worker.join();
}

void TPrintJobWatch::Run(std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + bound;
    while (!m_cancel.load()) {
        const bool timeUp = Clock::now() >= end;
        const TJobNews news = NewsOf(m_printer, m_job, AskJob(m_job, m_cancel), timeUp);
        if (m_cancel.load())
            return;
        if (news.Final) {
            m_report(news);
            return;
        }
        // Asked again a little later; a stop is heard at once.
        const Clock::time_point next = std::min(end, Clock::now() + std::chrono::milliseconds(250));
        while (!m_cancel.load() && Clock::now() < next)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
