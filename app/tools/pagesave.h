// "Save pages to files": a multi-page TIFF file split into one file a page,
// on a thread of its own while the window goes on answering.
//
// A page of a scanned document or a large photo takes hundreds of
// megabytes and seconds to read and write, so the pages are read and
// written on a worker, with a window that says which page is under way and
// a Cancel button. Each page is written straight into a file of its own
// beside its name, without a name until it is whole (TFileSave), and only
// then takes the page's name: a save stopped, failed or killed leaves no
// page file cut short or empty under a real name, and a file the user said
// to replace stays whole until its page is. A file of a page's name that is
// there is replaced only when the user says so, asked when that page's turn
// comes.
#pragma once

#include "imagefunc.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TForm;
class TButton;
class TLabel;
class TProgressBar;
class TPageSaveJob;

class TPageSave {
public:
    // Asks what the command asks before it writes: whether to save the file
    // as it is now when it was written since it was shown (shown: the
    // document the pane read, null when it has none), then the folder. Then
    // starts the save with its progress window and answers it; null when
    // the user chose to save nothing.
    static std::unique_ptr<TPageSave> Start(const std::string& path, int pageCount,
        std::shared_ptr<TShownDocument> shown);
    // A save still running is stopped (nothing is reported then), and its
    // thread is waited for.
    ~TPageSave();
    TPageSave(const TPageSave&) = delete;
    TPageSave& operator=(const TPageSave&) = delete;

    // The pages are still being saved (the report not yet shown).
    bool Running() const { return m_running; }
    // As the window's Cancel button: the page under way is dropped, the
    // report says how far the save came.
    void Cancel();
    // Brings the progress window to the front.
    void ShowWindow();
    // Handles the window's messages until the save has ended and its report
    // has been shown.
    void Finish();

    // The progress window, its words and its Cancel button.
    TForm* Window() const { return m_window; }
    TLabel* PageLabel() const { return m_pageLabel; }
    TLabel* StageLabel() const { return m_stageLabel; }
    TProgressBar* Bar() const { return m_bar; }
    TButton* CancelButton() const { return m_cancel; }

private:
    TPageSave() = default;
    void CreateWindow(const std::string& path);
    void Refresh();
    void Ended();

    std::unique_ptr<TPageSaveJob> m_job;
    TForm* m_window = nullptr;
    TLabel* m_pageLabel = nullptr;
    TLabel* m_stageLabel = nullptr;
    TProgressBar* m_bar = nullptr;
    TButton* m_cancel = nullptr;
    bool m_running = false;
    // Held while the object lives: the worker's calls to the window's
    // thread find it gone otherwise.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Tests: called on the worker before each write into a page's file, with
// the page (from 0), the bytes written to it so far and the save's stop
// flag, so that a test can hold a save in the middle of a page (empty:
// none).
using TPageSaveWriteHook = std::function<void(int page, std::uint64_t written, const std::atomic<bool>& stop)>;
void SetPageSaveWriteHook(TPageSaveWriteHook hook);

// Saves the pages as TPageSave does and returns once the save has ended
// and its report has been shown; the window answers meanwhile.
void SaveTiffPages(const std::string& path, int pageCount, std::shared_ptr<TShownDocument> shown = nullptr);
