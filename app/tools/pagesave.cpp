#include "pagesave.h"

#include "commonfunc.h"
#include "place.h"

#include "imaging/vxfile.h"
#include "imaging/vximage.h"
#include "rtl/filesave.h"
#include "rtl/threads.h"
#include "gui/comctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "rtl/sysutils.h"
#include "gui/writetarget.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>

namespace {

constexpr const char* kCaption = "Save pages to files";

// What the worker is doing with the page under way.
enum class TStage { Reading, Writing, Done };

// The page file under way, as the image classes write it: the save's
// temporary file, which libtiff writes in strips and patches in place (its
// header last). Once the save is to stop every write fails, so the encoder
// gives up at its next strip.
std::mutex g_hookLock;
TPageSaveWriteHook g_writeHook;

class TPageFileStream : public VxFile {
public:
    TPageFileStream(TStream& out, int page, const std::atomic<bool>& stop,
        const std::function<void(std::uint64_t)>& wrote)
        : m_out(out), m_page(page), m_stop(stop), m_wrote(wrote)
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        m_hook = g_writeHook;
    }
    bool Close() override { return true; }
    std::size_t Read(void*, std::size_t, std::size_t) override { return 0; }
    std::size_t Write(const void* buffer, std::size_t size, std::size_t count) override
    {
        std::size_t n = 0;
        if (!buffer || __builtin_mul_overflow(size, count, &n) || n == 0)
            return 0;
        if (m_hook)
            m_hook(m_page, m_written, m_stop);
        if (m_stop.load())
            return 0;
        if (m_out.Write(buffer, static_cast<std::int64_t>(n)) != static_cast<std::int64_t>(n))
            return 0;
        m_written += n;
        m_wrote(n);
        return count;
    }
    bool Seek(std::int32_t offset, std::int32_t origin) override { return Seek64(offset, origin); }
    std::int32_t Tell() override { return Narrow(Tell64()); }
    std::int32_t Size() override { return Narrow(Size64()); }
    bool Seek64(std::int64_t offset, std::int32_t origin) override
    {
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? m_out.Position() : origin == 2 ? m_out.Size() : -1;
        if (base < 0 || base + offset < 0)
            return false;
        m_out.Seek(base + offset, soBeginning);
        return true;
    }
    std::int64_t Tell64() override { return m_out.Position(); }
    std::int64_t Size64() override { return m_out.Size(); }
    bool Flush() override { return true; }
    bool Eof() override { return true; }
    std::int32_t Error() override { return 0; }
    std::int32_t GetC() override { return -1; }

private:
    static std::int32_t Narrow(std::int64_t v) { return v > INT32_MAX ? -1 : static_cast<std::int32_t>(v); }

    TStream& m_out;
    const int m_page;
    const std::atomic<bool>& m_stop;
    const std::function<void(std::uint64_t)>& m_wrote;
    TPageSaveWriteHook m_hook;
    std::uint64_t m_written = 0;
};

// The pages a TIFF file holds; 0 with the reader's reason when it holds
// none it can read. The reader counts the pages whichever it is asked for,
// and stops at once when asked for none.
int CountPages(std::FILE* stream, std::string& reason)
{
    VxImage probe(0);
    probe.SetFrame(-1);
    if (!stream || std::fseek(stream, 0, SEEK_SET) != 0) {
        reason = "The file cannot be read.";
        return 0;
    }
    probe.Decode(stream, VXFMT_TIF);
    reason = probe.GetLastError();
    return probe.GetFrameCount();
}

std::string MegabytesText(std::uint64_t bytes)
{
    return Format("%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

} // namespace

// The pages read and written one after another on a thread of their own.
// The window hears of the progress through calls queued for its thread
// (changed), and the worker waits for it only for the question whether to
// replace a file that is there.
class TPageSaveJob : public TThread {
public:
    TPageSaveJob(std::shared_ptr<TShownDocument> document, int pages, std::string names,
        std::function<void()> changed, std::function<void()> ended)
        : TThread(true), m_document(std::move(document)), m_pages(pages), m_names(std::move(names)),
          m_changed(std::move(changed)), m_ended(std::move(ended))
    {
    }
    ~TPageSaveJob() override
    {
        m_stop = true;
        EndAndWait();
    }

    void Cancel()
    {
        m_stop = true;
        m_cancelled = true;
    }
    bool Stopping() const { return m_stop.load(); }
    int Page() const { return m_page.load(); }
    int Pages() const { return m_pages; }
    TStage Stage() const { return m_stage.load(); }
    std::uint64_t Written() const { return m_written.load(); }
    std::string PageFileName(int page) const { return Format("%s%d%s", m_names.c_str(), page + 1, ".tif"); }

    // Once the thread has ended: what the save did, as the message at the
    // end says it.
    std::string Report() const
    {
        std::string text = IntToStr(m_saved) + " files saved!";
        if (m_kept > 0)
            text += "\n" + IntToStr(m_kept)
                + (m_kept == 1 ? " page was not saved: the file already there was kept."
                               : " pages were not saved: the files already there were kept.");
        text += m_failures;
        if (m_cancelled && m_stoppedAt >= 0)
            text += "\nThe save was stopped at page " + IntToStr(m_stoppedAt + 1)
                + ": it and the pages after it were not saved.";
        return text;
    }

protected:
    void Execute() override
    {
        try {
            SavePages();
        } catch (const Exception& e) {
            m_failures += "\n" + e.Message();
        }
        if (m_stop && m_stoppedAt < 0 && m_page.load() < m_pages)
            m_stoppedAt = m_page.load();
        m_stage = TStage::Done;
        m_ended();
    }

private:
    void Changed()
    {
        if (m_changed)
            m_changed();
    }

    void SavePages()
    {
        std::FILE* source = m_document && m_document->Stream ? m_document->Stream.get() : nullptr;
        const std::function<void(std::uint64_t)> wrote = [this](std::uint64_t n) {
            m_written += n;
            Changed();
        };
        for (int i = 0; i < m_pages; ++i) {
            m_page = i;
            m_stage = TStage::Reading;
            m_written = 0;
            Changed();
            if (m_stop) {
                m_stoppedAt = i;
                return;
            }
            const std::string target = PageFileName(i);
            std::unique_ptr<TAtomicFileWriter> out;
            std::string failure;
            const int answer = Claim(target, i + 1 < m_pages, out, failure);
            if (answer == IDCANCEL)
                return;
            if (!failure.empty()) {
                m_failures += "\nPage " + IntToStr(i + 1) + " could not be written: " + failure;
                continue;
            }
            if (answer != IDYES) {
                ++m_kept;
                continue;
            }
            // The page is read from the document shown, whatever its name
            // holds now.
            VxImage image(0);
            image.SetFrame(i);
            image.SetStopFlag(&m_stop);
            const bool loaded = source && std::fseek(source, 0, SEEK_SET) == 0 && image.Decode(source, VXFMT_TIF);
            image.SetStopFlag(nullptr);
            if (m_stop) {
                m_stoppedAt = i;
                return;
            }
            // A page that cannot be read ends the walk: the pages after a
            // damaged one are not reached.
            if (!loaded) {
                m_failures += "\nPage " + IntToStr(i + 1) + " could not be read: "
                    + (source ? std::string(image.GetLastError()) : std::string("the file cannot be opened."));
                return;
            }
            m_stage = TStage::Writing;
            Changed();
            TPageFileStream stream(out->Stream(), i, m_stop, wrote);
            const bool encoded = image.Encode(&stream, VXFMT_TIF);
            if (m_stop) {
                m_stoppedAt = i;
                return;
            }
            try {
                // A write that failed (a full disk) is said with the
                // system's reason rather than as a page the encoder refused.
                out->CheckWritten();
                if (!encoded) {
                    m_failures += "\nPage " + IntToStr(i + 1) + " could not be encoded.";
                    continue;
                }
                out->Commit();
                ++m_saved;
            } catch (const Exception& e) {
                m_failures += "\nPage " + IntToStr(i + 1) + " could not be written: " + e.Message();
            }
        }
    }

    // Whether the page's file may be written: a free name is written without
    // a question, a file there only on the user's Yes (asked on the window's
    // thread, as every question). On IDYES out holds the page's writer; a
    // writer that cannot be made leaves its reason in failure.
    int Claim(const std::string& target, bool more, std::unique_ptr<TAtomicFileWriter>& out, std::string& failure)
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            int answer = IDCANCEL;
            bool existed = false;
            Synchronize([&] {
                // A save being stopped asks nothing more.
                if (m_stop)
                    return;
                TWriteTarget question;
                answer = question.AskLeavingFree(target, kCaption, more);
                existed = question.ExistedWhenAsked();
            });
            if (answer != IDYES)
                return answer;
            try {
                out = std::make_unique<TAtomicFileWriter>(target);
            } catch (const Exception& e) {
                failure = e.Message();
                return IDYES;
            }
            // A file another program put under a name found free is asked
            // about as any file there.
            if (existed || !out->TargetExists())
                return IDYES;
            out.reset();
        }
        failure = "Cannot create file \"" + target + "\". Other programs keep writing files of its name.";
        return IDYES;
    }

    const std::shared_ptr<TShownDocument> m_document;
    const int m_pages;
    const std::string m_names;  // the folder and the page files' names up to the page's number
    const std::function<void()> m_changed;
    const std::function<void()> m_ended;
    std::atomic<bool> m_stop {false};
    std::atomic<bool> m_cancelled {false};
    std::atomic<int> m_page {0};
    std::atomic<TStage> m_stage {TStage::Reading};
    std::atomic<std::uint64_t> m_written {0};
    // Read once the thread has ended.
    int m_saved = 0;
    int m_kept = 0;
    int m_stoppedAt = -1;
    std::string m_failures;
};

std::unique_ptr<TPageSave> TPageSave::Start(const std::string& path, int pageCount,
    std::shared_ptr<TShownDocument> shown)
{
    // The pages of the document shown; a file written since it was shown
    // holds other pages, which are saved only when the user says so.
    std::shared_ptr<TShownDocument> document = shown;
    bool asNow = !shown || !shown->Stream;
    if (!asNow) {
        FileStamp now;
        if (!StampOfStream(shown->Stream.get(), now) || !(now == shown->Stamp)) {
            const std::string question = "The file " + path
                + " has been changed since it was shown.\nSave the pages of the file as it is now?";
            if (Application->MessageBox(question, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
                return nullptr;
            asNow = true;
            document.reset();
        }
    }
    if (asNow) {
        document = std::make_shared<TShownDocument>(OpenShownDocument(path));
        // Written since it was shown: its pages are counted again.
        if (shown && shown->Stream) {
            std::string reason;
            pageCount = CountPages(document->Stream.get(), reason);
            if (pageCount <= 0) {
                ShowMessage("0 files saved!\n" + reason);
                return nullptr;
            }
        }
    }
    std::string folder;
    if (!ChooseFolder("Select a directory to save the files:", folder))
        return nullptr;

    std::unique_ptr<TPageSave> save(new TPageSave);
    save->CreateWindow(path);
    TPageSave* self = save.get();
    const std::weak_ptr<int> alive = save->m_alive;
    auto refreshQueued = std::make_shared<std::atomic<bool>>(false);
    // The window is brought up to date by one queued call at a time, however
    // often the worker moves on meanwhile.
    auto changed = [self, alive, refreshQueued] {
        if (refreshQueued->exchange(true))
            return;
        QueueOnMainThread([self, alive, refreshQueued] {
            refreshQueued->store(false);
            if (alive.lock())
                self->Refresh();
        });
    };
    auto ended = [self, alive] {
        QueueOnMainThread([self, alive] {
            if (alive.lock())
                self->Ended();
        });
    };
    const std::string names = folder + ChangeFileExt(ExtractFileName(path), "") + "_page_";
    save->m_job = std::make_unique<TPageSaveJob>(document, pageCount, names, changed, ended);
    save->m_running = true;
    save->Refresh();
    save->m_window->Show();
    save->m_job->Start();
    return save;
}

TPageSave::~TPageSave()
{
    // Nothing is reported of a save the program ends.
    m_alive.reset();
    m_job.reset();
    delete m_window;
}

void TPageSave::CreateWindow(const std::string& path)
{
    constexpr int kWidth = 440, kMargin = 12;
    m_window = new TForm(nullptr);
    m_window->SetName("PageSaveProgress");
    m_window->SetCaption(std::string(kCaption) + " - " + ExtractFileName(path));
    m_window->SetBorderStyle(TFormBorderStyle::bsDialog);
    m_window->Position = TPosition::poMainFormCenter;
    // It stays above the main window, whose clicks it leaves alone.
    m_window->PopupParent = Application->MainForm();
    m_window->SetClientSize(kWidth, 118);
    m_pageLabel = Place<TLabel>(m_window, m_window, kMargin, 12, kWidth - 2 * kMargin, 16, "", "PageLabel");
    m_stageLabel = Place<TLabel>(m_window, m_window, kMargin, 32, kWidth - 2 * kMargin, 16, "", "StageLabel");
    for (TLabel* label : {m_pageLabel, m_stageLabel})
        label->SetShowAccelChar(false);
    m_bar = Place<TProgressBar>(m_window, m_window, kMargin, 54, kWidth - 2 * kMargin, 18, "", "PageBar");
    m_cancel = Place<TButton>(m_window, m_window, kWidth - kMargin - 82, 82, 82, 26, "Cancel", "CancelButton");
    // Escape and the close box stop the save too; the window goes when the
    // worker has ended.
    m_cancel->Cancel = true;
    m_cancel->OnClick = [this](TObject*) { Cancel(); };
    m_window->OnCloseQuery = [this](TObject*, bool& canClose) {
        canClose = !m_running;
        if (m_running)
            Cancel();
    };
}

void TPageSave::Refresh()
{
    if (!m_job || !m_running)
        return;
    const int page = m_job->Page(), pages = m_job->Pages();
    const TStage stage = m_job->Stage();
    m_pageLabel->SetCaption("Page " + IntToStr(page + 1) + " of " + IntToStr(pages) + ": "
        + ExtractFileName(m_job->PageFileName(page)));
    std::string words;
    if (m_job->Stopping())
        words = "Stopping...";
    else if (stage == TStage::Reading)
        words = "Reading the page...";
    else
        words = "Writing the page: " + MegabytesText(m_job->Written());
    m_stageLabel->SetCaption(words);
    // Each page counts twice on the bar: read, then written.
    m_bar->SetRange(0, 2 * std::max(pages, 1));
    m_bar->SetPosition(2 * page + (stage == TStage::Reading ? 0 : 1));
}

void TPageSave::Cancel()
{
    if (!m_job || !m_running)
        return;
    m_job->Cancel();
    m_cancel->SetEnabled(false);
    Refresh();
}

void TPageSave::ShowWindow()
{
    if (m_running)
        m_window->Show();
}

void TPageSave::Ended()
{
    if (!m_running)
        return;
    m_job->WaitFor();
    m_running = false;
    m_window->Hide();
    ShowMessage(m_job->Report());
}

void TPageSave::Finish()
{
    const std::weak_ptr<int> alive = m_alive;
    while (!alive.expired() && m_running && !Application->Terminated())
        Application->HandleMessage();
}

void SetPageSaveWriteHook(TPageSaveWriteHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_writeHook = std::move(hook);
}

void SaveTiffPages(const std::string& path, int pageCount, std::shared_ptr<TShownDocument> shown)
{
    if (std::unique_ptr<TPageSave> save = TPageSave::Start(path, pageCount, std::move(shown)))
        save->Finish();
}
