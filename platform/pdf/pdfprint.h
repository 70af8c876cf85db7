// Printing a PDF document's pages on a worker thread, so that the window
// goes on answering, shows how far it got and can stop it: into a PDF file
// that is put in place whole at the end (a print stopped or failed leaves
// the file as it was), or into a PDF handed to the print system's queue.
//
// Poppler's cairo output for printing draws the pages onto cairo's PDF
// surface: each font is embedded once, as a subset of the glyphs used, text
// stays text (searchable and copyable as in the document), and pictures
// keep their own resolution.
#pragma once

#include "gui/printsheet.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Where a page of w x h points goes on the sheet: inside the margins,
// centred, made smaller to fit where it is larger, never larger. Scale is 0
// when the margins leave no room.
struct TSheetPlace {
    double X = 0, Y = 0, Scale = 0;
};
TSheetPlace PlaceOnSheet(const TPrintSheet& sheet, double w, double h);

struct TPdfPrintSettings {
    std::string Title;
    std::string OutputFile;  // a PDF file to print into, or "" for the printer
    std::string PrinterName;
    std::vector<int> Pages;  // the document's pages of one copy, counted from 1, first to last
    int Copies = 1;
    bool Collate = true;     // each copy whole before the next, else each page's copies together
    bool Reverse = false;    // the last page first
    bool Grayscale = false;
    int Rotation = 0;        // degrees clockwise: 0, 90, 180 or 270
    // The printer's paper: each page is laid on a sheet of that size inside
    // its margins. Not given, each page is a sheet of its own size.
    TPrintSheet Sheet;
    // The print system's options for the printer, as name and value.
    std::vector<std::pair<std::string, std::string>> PrinterOptions;
};

// The pages of the document in the order a file receives them: every copy,
// each in reverse when asked, one after another when collated, else each
// page's copies together.
std::vector<int> PrintSequence(const TPdfPrintSettings& settings);

class TPdfPrintJob {
public:
    // Starts printing the document read from fd (the job's own descriptor,
    // which it closes) with its password. progressed runs on the worker
    // after each page and once more when the job has ended.
    TPdfPrintJob(int fd, std::string password, TPdfPrintSettings settings, std::function<void()> progressed);
    // Stops a job still running and waits for its worker.
    ~TPdfPrintJob();
    TPdfPrintJob(const TPdfPrintJob&) = delete;
    TPdfPrintJob& operator=(const TPdfPrintJob&) = delete;

    // Stops after the page being printed; nothing reaches the file.
    void Cancel() { m_cancel.store(true); }
    bool Done() const { return m_done.load(); }
    int PagesPrinted() const { return m_printed.load(); }
    // The pages the job prints.
    int Pages() const { return static_cast<int>(m_sequence.size()); }
    // Once Done: why the print failed, "" when it printed every page or was
    // stopped.
    std::string Error() const;
    bool Cancelled() const { return m_cancel.load(); }
    // Once Done: what the user should know of a job the printer took but
    // does not print now (a stopped printer), "" otherwise.
    std::string Notice() const;
    // Once Done: the number the print system gave the job, 0 when no job
    // reached a printer's queue.
    int QueueJob() const { return m_queueJob.load(); }

private:
    void Run(int fd);
    void Fail(const std::string& error);

    const std::string m_password;
    const TPdfPrintSettings m_settings;
    const std::vector<int> m_sequence;
    const std::function<void()> m_progressed;
    std::atomic<bool> m_cancel {false};
    std::atomic<bool> m_done {false};
    std::atomic<int> m_printed {0};
    std::atomic<int> m_queueJob {0};
    mutable std::mutex m_lock;
    std::string m_error;
    std::string m_notice;
    std::thread m_worker;
};
