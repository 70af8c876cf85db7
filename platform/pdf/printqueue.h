// A printer's queue in the print system (CUPS): what state it is in, and
// handing it a finished PDF with the options of the job.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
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

// A job in a queue as the print system tells of it.
struct TJobState {
    // Why the print system could not be asked, "" when it answered.
    std::string Unreachable;
    // The job's state (IPP's numbers: 3 pending, 4 held, 5 printing,
    // 6 stopped, 7 cancelled, 8 aborted, 9 completed); 0 for a job the
    // print system no longer knows.
    int State = 0;
    std::vector<std::string> Reasons;  // job-state-reasons
    // What the printer said while it had the job, else the job's own state
    // message.
    std::string Message;
    // The printer's state, asked while the job waits or prints.
    bool PrinterStopped = false;
    std::string PrinterMessage;
};

// Asks the print system about job number job; cancel, when it turns true,
// ends the asking early (the state is then Unreachable).
TJobState AskJob(int job, const std::atomic<bool>& cancel);

// What the user hears of a job from its state: the words, whether they are
// final (nothing more will be said), and whether they tell of a job that
// did not print as asked. timeUp: the job is followed no longer, so a job
// still waiting or printing is said to be so.
struct TJobNews {
    std::string Words;
    bool Final = false;
    bool Problem = false;
};
TJobNews NewsOf(const std::string& printer, int job, const TJobState& state, bool timeUp);

// Follows a job the print system took, on a thread of its own, for at most
// bound: report runs on that thread once, with the news that ends the
// following (the job printed, failed, was stopped or cancelled, or, at the
// bound, waits or prints still).
class TPrintJobWatch {
public:
    using TReport = std::function<void(const TJobNews&)>;
    TPrintJobWatch(std::string printer, int job, std::chrono::milliseconds bound, TReport report);
    // Stops following (report then never runs) and waits for the thread,
    // which leaves any asking at once.
    ~TPrintJobWatch();
    TPrintJobWatch(const TPrintJobWatch&) = delete;
    TPrintJobWatch& operator=(const TPrintJobWatch&) = delete;
    bool Done() const { return m_done.load(); }

private:
    void Run(std::chrono::milliseconds bound);
    const std::string m_printer;
    const int m_job;
    const TReport m_report;
    std::atomic<bool> m_cancel {false};
    std::atomic<bool> m_done {false};
    std::thread m_worker;
};
