#include "printqueue.h"

#include <cups/cups.h>

#include <cstdlib>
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
