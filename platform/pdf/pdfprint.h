// Printing a PDF document's pages on a worker thread, so that the window
// goes on answering, shows how far it got and can stop it: into a printer,
// or into a PDF file that is written whole at the end (a print stopped or
// failed leaves the file as it was).
//
// Poppler's painter draws the pages as vector paths, their glyphs too: Qt's
// PDF writer keeps text as text only in fonts it has as files, and Poppler
// hands it fonts from memory. Where the document lets its text be copied,
// each page therefore gets the text Poppler reads on it as an invisible
// layer in place, so that the printed file can be searched and its text
// copied as the document's can.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct TPdfPrintSettings {
    std::string Title;
    std::string OutputFile;  // a PDF file to print into, or "" for the printer
    std::string PrinterName;
    int Copies = 1;
    int FromPage = 1;        // counted from 1, both included
    int ToPage = 1;
    int Rotation = 0;        // degrees clockwise: 0, 90, 180 or 270
};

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
    int Pages() const { return m_settings.ToPage - m_settings.FromPage + 1; }
    // Once Done: why the print failed, "" when it printed every page or was
    // stopped.
    std::string Error() const;
    bool Cancelled() const { return m_cancel.load(); }

private:
    void Run(int fd);
    void Fail(const std::string& error);

    const std::string m_password;
    const TPdfPrintSettings m_settings;
    const std::function<void()> m_progressed;
    std::atomic<bool> m_cancel {false};
    std::atomic<bool> m_done {false};
    std::atomic<int> m_printed {0};
    mutable std::mutex m_lock;
    std::string m_error;
    std::thread m_worker;
};
