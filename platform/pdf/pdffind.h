// Searching a PDF document for a text on a worker thread, so that the window
// answers while a long document is searched (a word absent from a
// 400-page manual reads every page).
#pragma once

#include "pdfdocument.h"

#include <QRectF>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A place found: its page (from 0, -1 for none), its number among the
// page's places and its rectangle in page points.
struct TPdfFindPlace {
    int Page = -1;
    int Index = -1;
    QRectF Rect;
};

class TPdfFindJob {
public:
    // Searches, case ignored, the document of a former search or, when
    // there is none, the one read from fd (the job's own descriptor, which
    // it closes) with its password: from page start, whose places up to
    // skip are passed over (the place found last), through the pages after
    // it round the end to the start page again from its top. finished runs
    // on the worker when the search has ended.
    TPdfFindJob(std::shared_ptr<TLoadedDocument> document, int fd, std::string password, QString text, int start,
        int skip, std::function<void()> finished);
    // Stops a search still running (after the page being read) and waits.
    ~TPdfFindJob();
    TPdfFindJob(const TPdfFindJob&) = delete;
    TPdfFindJob& operator=(const TPdfFindJob&) = delete;

    void Stop() { m_stop.store(true); }
    // Waits for the search to end.
    void Wait();
    bool Done() const { return m_done.load(); }
    // Once Done: the place found (Page -1 when the text is nowhere), and the
    // document searched, for the next search of the same document.
    TPdfFindPlace Found() const;
    std::shared_ptr<TLoadedDocument> Document() const;

private:
    void Run(int fd, const std::string& password, const QString& text, int start, int skip);

    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_done {false};
    mutable std::mutex m_lock;
    std::shared_ptr<TLoadedDocument> m_document;
    TPdfFindPlace m_found;
    std::thread m_worker;
};
