// A printer's queue in the print system (CUPS): what state it is in, and
// handing it a finished PDF with the options of the job.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TPrinterState {
    // Why the print system could not be asked, "" when it answered.
    std::string Unreachable;
    bool Exists = false;
    bool Accepting = false;  // takes new jobs
    bool Stopped = false;    // holds its jobs until someone starts it again
    // What the print system says of the printer ("Paused", "out of toner"...).
    std::string Message;
};

// Asks the print system about the queue of that name.
TPrinterState AskPrinter(const std::string& name);

// The words for a queue that will not print a job now, "" for one that
// will: an unknown queue, one refusing jobs, a print system not answering.
std::string RefusalOf(const std::string& name, const TPrinterState& state);

// Hands the file to the queue as a job of that title; returns the job's
// number, or throws std::runtime_error with the reason in a user's words.
int SubmitPrintFile(const std::string& printer, const std::string& file, const std::string& title,
    const std::vector<std::pair<std::string, std::string>>& options);
