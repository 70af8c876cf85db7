/*
 * Shows a PDF document as a column of pages in a scroll area and carries out the control's
 * commands on it. The View holds the open document (its file device and Poppler document), the
 * page sizes and their laid-out tops, a cache of rendered pages, and the selection and search
 * marks; TPdfViewerOcx forwards to it and reads its members directly. Opens and searches run on
 * worker threads and hand their results back to the window's thread through queued calls, which
 * first check that the view still exists and that the job is still the one waited for. Print runs
 * the window's events itself until its job is done. Layout must run after any change of scale,
 * rotation, document or window size, since painting, hit tests and scrolling read the tops and
 * widths it sets.
 */
#include "pdfviewer.h"
#include "pdfdocument.h"
#include "pdffind.h"
#include "pdfprint.h"
#include "printqueue.h"

#include "gui/forms.h"

#include "rtl/sysutils.h"
#include "win/fileops.h"

#include <poppler-qt6.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPointer>
#include <QIODevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressDialog>
#include <QScrollBar>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The scales that ZoomIn and ZoomOut step through, in rising order; SetScale clamps any scale to
// the first and the last.
constexpr double kZoomSteps[] = {0.1, 0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
// Around the pages and between them, in pixels.
constexpr int kMargin = 8;
// At 100 % a point (1/72 inch) takes 96/72 pixels, as on a 96 dpi screen.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// A page above this many pixels (a poster at 400 %, a hostile page size) is
// rendered piece by piece as it shows, never whole.
constexpr qint64 kMaxWholePagePixels = 24LL * 1024 * 1024;
// Rendered pages kept for repainting and scrolling back.
constexpr qint64 kCacheBytes = 192LL * 1024 * 1024;
// Pixels moved by an arrow key and by a scroll bar's single step; a page key moves a window's
// height less this much, so that a strip of the last view shows again.
constexpr int kScrollStep = 40;

QString Utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// An open running on a worker thread.
struct TOpenJob {
    // Passed to Load on the worker, so the device reads with it; AbandonOpen sets it.
    std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
    std::thread Worker;
    // Guards Done and Loaded, which the worker writes and Deliver reads on the window's thread.
    std::mutex Lock;
    bool Done = false;
    TLoadedDocument Loaded;
    std::string Name;
    std::string Password;
    // Called with Open's result once Deliver has taken the loaded document.
    TPdfViewerOcx::TOpenDone OnDone;
};

} // namespace

// The scroll area that draws the pages and keeps all of the control's state.
struct TPdfViewerOcx::View : QAbstractScrollArea {
    View()
    {
        viewport()->setAutoFillBackground(false);
        viewport()->setCursor(Qt::OpenHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // A scroll made by the user moves the current page; the view's own scrolls set
        // programmaticScroll around them, so the page they chose stays current.
        connect(verticalScrollBar(), &QScrollBar::valueChanged, [this](int) {
            if (!programmaticScroll)
                CurrentFromScroll();
        });
    }

    // Every change of the current page goes through here, so the owner
    // hears of each one.
    void SetCurrent(int page)
    {
        if (page == current)
            return;
        current = page;
        if (pageChanged)
            pageChanged();
    }

    // ---- document ---------------------------------------------------------------------

    ~View() override
    {
        // The open's worker is joined, and the search job is released, which stops and joins its
        // worker when the view held the last reference; neither is left running against members
        // about to go.
        AbandonOpen();
        AbandonFind();
        // The jobs handed to printers are followed no longer.
        watches.clear();
    }

    // The Poppler documents are dropped before the device they were read from. SetCurrent(0) tells
    // the owner, and Layout with no pages sets both scroll ranges to 0.
    void Close()
    {
        AbandonOpen();
        AbandonFind();
        searchDoc.reset();
        doc.reset();
        device.reset();
        name.clear();
        password.clear();
        pageSizes.clear();
        tops.clear();
        cache.clear();
        cacheBytes = 0;
        changeTold = false;
        SetCurrent(0);
        selectAll = false;
        selPage = -1;
        resultPage = -1;
        Layout();
        viewport()->update();
    }

    // Loads on the calling thread (the control's own Open, and the worker).
    static TLoadedDocument Load(const std::string& fileName, const std::string& owner, const std::string& user,
        const std::shared_ptr<std::atomic<bool>>& stop)
    {
        // Our own descriptor: names that are not UTF-8 open too, and a FIFO
        // or device is refused without waiting on it.
        const int fd = OpenRegularFile(fileName);
        // An empty TLoadedDocument carries kCannotRead as its Result.
        if (fd < 0)
            return {};
        return LoadDocument(fd, owner, user, stop);
    }

    // Shows what was loaded; answers Open's result.
    int Take(TLoadedDocument loaded, const std::string& fileName, const std::string& user)
    {
        // On failure nothing is taken, and the view stays as empty as Reset left it.
        if (loaded.Result != kOpened)
            return loaded.Result;
        device = std::move(loaded.Device);
        doc = std::move(loaded.Doc);
        pageSizes = std::move(loaded.Sizes);
        name = fileName;
        password = user;
        Layout();
        ScrollToPage(0, 0);
        viewport()->update();
        return kOpened;
    }

    void Reset()
    {
        Close();
        // Unlike Close, Reset also returns the scale and the turn to their defaults, so each open
        // starts at 100 % and unturned.
        scale = 1.0;
        rotation = pendingRotation = 0;
    }

    int Open(const std::string& fileName, const std::string& owner, const std::string& user)
    {
        Reset();
        return Take(Load(fileName, owner, user, nullptr), fileName, user);
    }

    void OpenAsync(const std::string& fileName, const std::string& owner, const std::string& user, TOpenDone done)
    {
        Reset();
        // The queued call below holds the job as well, so it can outlive the view's reference;
        // Deliver then sees it is no longer job and drops it.
        auto j = std::make_shared<TOpenJob>();
        j->Name = fileName;
        j->Password = user;
        j->OnDone = std::move(done);
        job = j;
        QPointer<View> self(this);
        // owner is copied into the thread; the name and the user password are read from the job,
        // which keeps them for Take.
        j->Worker = std::thread([j, owner, self] {
            TLoadedDocument loaded = Load(j->Name, owner, j->Password, j->Stop);
            {
                std::lock_guard<std::mutex> hold(j->Lock);
                j->Loaded = std::move(loaded);
                j->Done = true;
            }
            // To the window's thread; dropped there when the view has gone
            // or the job is no longer the one waited for.
            QMetaObject::invokeMethod(
                qApp, [self, j] {
                    if (self)
                        self->Deliver(j);
                },
                Qt::QueuedConnection);
        });
        viewport()->update();
    }

    // True from OpenAsync until Deliver or AbandonOpen. Meanwhile paintEvent draws only the
    // waiting text.
    bool Opening() const { return job != nullptr; }

    // Waits on the window's thread and takes the result now; the queued call that comes later
    // finds job already reset and does nothing.
    void FinishOpen()
    {
        if (const std::shared_ptr<TOpenJob> j = job) {
            if (j->Worker.joinable())
                j->Worker.join();
            Deliver(j);
        }
    }

    void Deliver(const std::shared_ptr<TOpenJob>& j)
    {
        // A call for a job that was abandoned or already delivered (FinishOpen, then the queued
        // call) does nothing.
        if (j != job)
            return;
        // The worker may still be returning from queuing this call; a std::thread destroyed while
        // still joinable ends the program.
        if (j->Worker.joinable())
            j->Worker.join();
        // Reset before Take, so that Opening is false when the document is painted and when OnDone
        // runs, and OnDone may start another open.
        job.reset();
        TLoadedDocument loaded;
        {
            std::lock_guard<std::mutex> hold(j->Lock);
            loaded = std::move(j->Loaded);
        }
        const int result = Take(std::move(loaded), j->Name, j->Password);
        viewport()->update();
        if (j->OnDone)
            j->OnDone(result);
    }

    // Stops the open in progress: its reads fail from now on, so the worker
    // ends soon; what it loaded is dropped.
    void AbandonOpen()
    {
        const std::shared_ptr<TOpenJob> j = std::move(job);
        job.reset();
        if (!j)
            return;
        // Joining waits for the worker to finish. Its result and its queued call are left for
        // Deliver's check to drop.
        j->Stop->store(true);
        if (j->Worker.joinable())
            j->Worker.join();
    }

    // Tells the owner once that the file changed since it was opened.
    void NoticeChange()
    {
        // Changed calls fstat on each call until it first finds a change. changeTold keeps the
        // owner from hearing more than once for a document; Close clears it.
        if (!device || changeTold || !device->Changed())
            return;
        changeTold = true;
        QPointer<View> self(this);
        // Queued, so the owner's handler runs after the paint or search that noticed the change,
        // and not inside it.
        QMetaObject::invokeMethod(
            this, [self] {
                if (self && self->fileChanged)
                    self->fileChanged();
            },
            Qt::QueuedConnection);
    }

    int PageCount() const { return static_cast<int>(pageSizes.size()); }

    // ---- layout -----------------------------------------------------------------------

    double PixelsPerPoint() const { return scale * kPixelsPerPoint; }
    bool Sideways() const { return rotation == 90 || rotation == 270; }

    // Rounded to whole pixels, at least 1 each way, with the sides swapped when turned sideways. A
    // 612 x 792 point page at scale 1 is 816 x 1056 pixels, or 1056 x 816 at 90 degrees.
    QSize PagePixels(int i) const
    {
        const QSizeF pts = pageSizes[static_cast<size_t>(i)];
        const int w = std::max(1, static_cast<int>(std::lround(pts.width() * PixelsPerPoint())));
        const int h = std::max(1, static_cast<int>(std::lround(pts.height() * PixelsPerPoint())));
        return Sideways() ? QSize(h, w) : QSize(w, h);
    }

    // The window's width, or the widest page plus a margin on each side when that is more; pages
    // are centred in it.
    int DocumentWidth() const { return std::max(viewport()->width(), widest + 2 * kMargin); }

    // The page's place in the document, scrolling not applied.
    QRect PageRect(int i) const
    {
        const QSize s = PagePixels(i);
        // Centred, but never nearer the left edge than kMargin, so a page wider than the window
        // starts at the margin.
        const int x = std::max(kMargin, (DocumentWidth() - s.width()) / 2);
        return QRect(QPoint(x, tops[static_cast<size_t>(i)]), s);
    }

    QRect PageOnScreen(int i) const
    {
        return PageRect(i).translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    }

    // Stacks the pages from kMargin down with kMargin between them, then sets both scroll ranges.
    // Two 1056-pixel pages get tops 8 and 1072, and height becomes 2136. The flag keeps the scroll
    // bars' own valueChanged signals from moving the current page.
    void Layout()
    {
        tops.assign(pageSizes.size(), 0);
        int y = kMargin;
        widest = 0;
        for (int i = 0; i < PageCount(); ++i) {
            const QSize s = PagePixels(i);
            tops[static_cast<size_t>(i)] = y;
            y += s.height() + kMargin;
            widest = std::max(widest, s.width());
        }
        height = y;
        programmaticScroll = true;
        verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        verticalScrollBar()->setSingleStep(kScrollStep);
        horizontalScrollBar()->setRange(0, std::max(0, DocumentWidth() - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        horizontalScrollBar()->setSingleStep(kScrollStep);
        programmaticScroll = false;
    }

    // Shows page i with the given share of its height above the window's top.
    void ScrollToPage(int i, double share)
    {
        // An empty document has no page to show.
        if (PageCount() == 0)
            return;
        SetCurrent(std::clamp(i, 0, PageCount() - 1));
        const QRect r = PageRect(current);
        programmaticScroll = true;
        // A share of 0 puts the page's top margin at the window's top, and 0.5 puts its middle
        // there. The scroll bar clamps the value to its range.
        verticalScrollBar()->setValue(r.top() - kMargin + static_cast<int>(share * r.height()));
        programmaticScroll = false;
        viewport()->update();
    }

    // The current page follows the user's scrolling: the page at the top of
    // the window.
    void CurrentFromScroll()
    {
        // The point a margin below the window's top. upper_bound finds the first page starting
        // below it, so the page before that one is the page there.
        const int y = verticalScrollBar()->value() + kMargin;
        const auto it = std::upper_bound(tops.begin(), tops.end(), y);
        int page = std::max(0, static_cast<int>(it - tops.begin()) - 1);
        // A page that only starts in the window counts once nothing else shows.
        if (page + 1 < PageCount() && PageRect(page).bottom() < verticalScrollBar()->value())
            ++page;
        SetCurrent(page);
    }

    // A new scale, keeping the part of the current page at the window's top.
    void SetScale(double newScale)
    {
        if (PageCount() == 0)
            return;
        // share is the part of the current page's height above the point a margin below the
        // window's top. It is kept in 0..1, so after the new layout the scroll still lands on that
        // page.
        const QRect before = PageRect(current);
        const double share = before.height() > 0
            ? std::clamp((verticalScrollBar()->value() + kMargin - before.top()) / double(before.height()), 0.0, 1.0)
            : 0.0;
        // Clamped to the first and last steps, 0.1 to 8, whatever FitWidth or FitWindow asks.
        scale = std::clamp(newScale, kZoomSteps[0], kZoomSteps[std::size(kZoomSteps) - 1]);
        // The cached images were rendered at the old scale.
        DropCache();
        Layout();
        ScrollToPage(current, share);
    }

    // ---- rendering --------------------------------------------------------------------

    void DropCache()
    {
        cache.clear();
        cacheBytes = 0;
    }

    // A letter page at 100 % (816 x 1056) is far below the limit. A page above it is never cached:
    // paintEvent renders only its visible part, every time.
    bool RendersWhole(int i) const
    {
        const QSize s = PagePixels(i);
        return static_cast<qint64>(s.width()) * s.height() <= kMaxWholePagePixels;
    }

    // Least recently used cache. A hit moves the page to the front. A miss renders the page whole
    // and puts it in front, then drops pages from the back while the total is above kCacheBytes,
    // but never the page just rendered, so a page larger than the limit still shows. A page
    // Poppler cannot give is cached as a null image of zero bytes.
    const QImage& CachedPage(int i)
    {
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->first == i) {
                cache.splice(cache.begin(), cache, it);
                return cache.front().second;
            }
        }
        QImage image;
        if (const std::unique_ptr<Poppler::Page> page = doc->page(i)) {
            // Poppler renders in dots per inch: 72 times the pixels per point, which is 96 at 100
            // %.
            const double dpi = 72.0 * PixelsPerPoint();
            image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, RotationOf(rotation));
        }
        cacheBytes += image.sizeInBytes();
        cache.emplace_front(i, std::move(image));
        while (cacheBytes > kCacheBytes && cache.size() > 1) {
            cacheBytes -= cache.back().second.sizeInBytes();
            cache.pop_back();
        }
        return cache.front().second;
    }

    // Maps page points (unrotated, top-left origin) to window pixels.
    QTransform PageTransform(int i) const
    {
        const QRect r = PageOnScreen(i);
        const QSizeF pts = pageSizes[static_cast<size_t>(i)];
        const double k = PixelsPerPoint();
        QTransform t;
        t.translate(r.x(), r.y());
        // Qt applies the last transform first: points are scaled to pixels, turned about the
        // origin, then moved back into the page's box. At 90 degrees the page's top-left corner
        // goes to the box's top right, the page's height in pixels across.
        switch (rotation) {
        case 90: t.translate(pts.height() * k, 0); t.rotate(90); break;
        case 180: t.translate(pts.width() * k, pts.height() * k); t.rotate(180); break;
        case 270: t.translate(0, pts.width() * k); t.rotate(270); break;
        default: break;
        }
        t.scale(k, k);
        return t;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(0x80, 0x80, 0x80));
        // During an open the former document is already closed by Reset, so only the waiting text
        // is drawn.
        if (job) {
            p.setPen(Qt::white);
            p.drawText(viewport()->rect(), Qt::AlignCenter, QStringLiteral("Opening the document..."));
            return;
        }
        if (!doc)
            return;
        // Each paint checks the file. The check only reports a change; the pages go on being drawn
        // from the descriptor opened earlier.
        NoticeChange();
        const int top = verticalScrollBar()->value();
        const int bottom = top + viewport()->height();
        // Binary search over tops for the last page starting at or above the window's top; the
        // loop stops at the first page starting below the window.
        auto first = std::upper_bound(tops.begin(), tops.end(), top);
        int i = std::max(0, static_cast<int>(first - tops.begin()) - 1);
        for (; i < PageCount() && tops[static_cast<size_t>(i)] < bottom; ++i) {
            const QRect r = PageOnScreen(i);
            // The page found may end above the window, in the gap before the next page.
            if (r.bottom() < 0)
                continue;
            // A shadow 2 pixels down and right, then the page's white paper under its image.
            p.fillRect(r.translated(2, 2), QColor(0x40, 0x40, 0x40));
            p.fillRect(r, Qt::white);
            if (RendersWhole(i)) {
                p.drawImage(r.topLeft(), CachedPage(i));
            } else if (const std::unique_ptr<Poppler::Page> page = doc->page(i)) {
                // Only the part inside the window is rendered, at its offset within the page's
                // full rendering, so a huge page costs no more than the window's pixels.
                const QRect part = r.intersected(viewport()->rect());
                const double dpi = 72.0 * PixelsPerPoint();
                p.drawImage(part.topLeft(), page->renderToImage(dpi, dpi, part.x() - r.x(), part.y() - r.y(),
                                                part.width(), part.height(), RotationOf(rotation)));
            }
            PaintMarks(p, i, r);
        }
    }

    void PaintMarks(QPainter& p, int i, const QRect& onScreen)
    {
        const QColor selection(0x33, 0x66, 0xCC, 0x50);
        // Select all marks every page whole; otherwise only the dragged rectangle, mapped from
        // points. The search result is marked over either.
        if (selectAll)
            p.fillRect(onScreen, selection);
        else if (selPage == i)
            p.fillRect(PageTransform(i).mapRect(selRect), selection);
        if (resultPage == i)
            p.fillRect(PageTransform(i).mapRect(resultRect), QColor(0xFF, 0x99, 0x00, 0x70));
    }

    // ---- input ------------------------------------------------------------------------

    int PageAt(const QPoint& pos) const
    {
        // -1 for a point between pages or beside them.
        for (int i = 0; i < PageCount(); ++i)
            if (PageOnScreen(i).contains(pos))
                return i;
        return -1;
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton || !doc)
            return;
        dragStart = e->position().toPoint();
        // The scroll position at the press: a hand drag scrolls by the distance from the press,
        // not by each move's step.
        dragScroll = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
        dragging = true;
        // Mode 1 selects; in mode 0 the pages are dragged by hand (SetWorkMode keeps only these
        // two).
        if (workMode == 1) {
            selectAll = false;
            // A press outside every page gives -1, and the moves that follow select nothing.
            selPage = PageAt(dragStart);
            selRect = QRectF();
            viewport()->update();
        } else {
            viewport()->setCursor(Qt::ClosedHandCursor);
        }
    }

    void mouseMoveEvent(QMouseEvent* e) override
    {
        if (!dragging)
            return;
        const QPoint pos = e->position().toPoint();
        if (workMode == 1) {
            if (selPage < 0)
                return;
            const QTransform back = PageTransform(selPage).inverted();
            // Both points are taken back into the page's unturned points, so the rectangle is
            // right at any scale and turn. It is cut to the page's box, so dragging past the page
            // selects up to its edge.
            selRect = QRectF(back.map(QPointF(dragStart)), back.map(QPointF(pos))).normalized()
                          .intersected(QRectF(QPointF(0, 0), pageSizes[static_cast<size_t>(selPage)]));
            viewport()->update();
        } else {
            horizontalScrollBar()->setValue(dragScroll.x() - (pos.x() - dragStart.x()));
            verticalScrollBar()->setValue(dragScroll.y() - (pos.y() - dragStart.y()));
        }
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // The release's own position counts as a last move.
        mouseMoveEvent(e);
        dragging = false;
        if (workMode == 0)
            viewport()->setCursor(Qt::OpenHandCursor);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        QScrollBar* v = verticalScrollBar();
        switch (e->key()) {
        // setValue clamps to the range, and the scroll bar's valueChanged then moves the current
        // page.
        case Qt::Key_PageDown: v->setValue(v->value() + viewport()->height() - kScrollStep); break;
        case Qt::Key_PageUp: v->setValue(v->value() - viewport()->height() + kScrollStep); break;
        case Qt::Key_Down: v->setValue(v->value() + kScrollStep); break;
        case Qt::Key_Up: v->setValue(v->value() - kScrollStep); break;
        case Qt::Key_Home: ScrollToPage(0, 0); break;
        // With no pages this asks for page -1, and ScrollToPage returns at once on an empty
        // document.
        case Qt::Key_End: ScrollToPage(PageCount() - 1, 0); break;
        default: QAbstractScrollArea::keyPressEvent(e); return;
        }
    }

    void resizeEvent(QResizeEvent* e) override
    {
        QAbstractScrollArea::resizeEvent(e);
        // The current page and the share above the window's top are kept, as SetScale keeps them:
        // a new width can change DocumentWidth and the ranges, though not the pages' sizes.
        const int keep = current;
        const QRect r = PageCount() ? PageRect(keep) : QRect();
        const double share = r.height() > 0
            ? std::clamp((verticalScrollBar()->value() + kMargin - r.top()) / double(r.height()), 0.0, 1.0)
            : 0.0;
        Layout();
        if (PageCount())
            ScrollToPage(keep, share);
    }

    // ---- find, selection, print ----------------------------------------------------------

    // Starts a search on a worker from the place found last, or from the
    // current page; FindDelivered shows its result.
    void Find(const QString& text, TPdfViewerOcx::TFindDone done)
    {
        AbandonFind();
        if (!doc || text.isEmpty()) {
            if (done)
                done(false);
            return;
        }
        // A search goes on from the place found last. Close and ClearResult set resultPage to -1,
        // so the next search starts at the current page's top.
        const int start = resultPage >= 0 ? resultPage : current;
        // When there is a result, start is its page and skip is its index: after place 2 on page
        // 4, the search resumes on page 4 after place 2.
        const int skip = resultPage == start ? resultIndex : -1;
        // Only a search with no document to reuse gets a descriptor, a duplicate of the view's
        // own, which the job closes; later searches pass -1.
        const int fd = searchDoc ? -1 : ::dup(device->Descriptor());
        if (!searchDoc && fd < 0) {
            if (done)
                done(false);
            return;
        }
        QPointer<View> self(this);
        // Set before the job exists, so a result delivered by the queued call always finds it.
        findDone = std::move(done);
        // FindDelivered checks findJob itself, so a call queued by an abandoned search does
        // nothing unless the current search has also ended.
        findJob = std::make_shared<TPdfFindJob>(searchDoc, fd, password, text, start, skip, [self] {
            // To the window's thread; dropped there when the view has gone.
            QMetaObject::invokeMethod(
                qApp, [self] {
                    if (self)
                        self->FindDelivered();
                },
                Qt::QueuedConnection);
        });
    }

    bool Finding() const { return findJob != nullptr; }

    void FinishFind()
    {
        if (findJob) {
            // Delivered here; the queued call that comes later finds findJob null and does
            // nothing.
            findJob->Wait();
            FindDelivered();
        }
    }

    void FindDelivered()
    {
        if (!findJob || !findJob->Done())
            return;
        const std::shared_ptr<TPdfFindJob> j = std::move(findJob);
        findJob.reset();
        // Kept for the next search, whether it was reused or just loaded. A failed load leaves it
        // null, so the next search loads again.
        searchDoc = j->Document();
        const TPdfFindPlace place = j->Found();
        // A page outside the view's count is not taken as found.
        const bool found = place.Page >= 0 && place.Page < PageCount();
        if (found) {
            resultPage = place.Page;
            resultIndex = place.Index;
            resultRect = place.Rect;
            ShowResult();
        }
        // The file is checked after each search, as after each paint.
        NoticeChange();
        // Moved out and cleared before it runs, so the handler may start the next search.
        const TPdfViewerOcx::TFindDone done = std::move(findDone);
        findDone = nullptr;
        if (done)
            done(found);
    }

    // Stops the search in progress; its result never shows.
    void AbandonFind()
    {
        // Releasing the view's reference ends the job when nothing else holds it. Its destructor
        // sets stop and joins, so this waits for the page being searched.
        findJob.reset();
        findDone = nullptr;
    }

    // Brings the place found into the window, a third of the way in along
    // each direction where it is not in the window already.
    void ShowResult()
    {
        SetCurrent(resultPage);
        QScrollBar* v = verticalScrollBar();
        QScrollBar* h = horizontalScrollBar();
        // The result's rectangle in document pixels: its window pixels plus both scroll values.
        const QRect place = PageTransform(resultPage).mapRect(resultRect).toAlignedRect().translated(h->value(), v->value());
        const int width = viewport()->width();
        const int height = viewport()->height();
        programmaticScroll = true;
        // A direction moves only when the result is not wholly in the window there. The flag keeps
        // the scroll from making another page current.
        if (place.top() < v->value() || place.bottom() > v->value() + height)
            v->setValue(place.top() - height / 3);
        if (place.left() < h->value() || place.right() > h->value() + width)
            h->setValue(place.left() - width / 3);
        programmaticScroll = false;
        viewport()->update();
    }

    QString SelectedText() const
    {
        if (!doc)
            return {};
        // An empty QRectF asks Poppler for a page's whole text; the pages' texts are joined by
        // newlines.
        if (selectAll) {
            QString all;
            for (int i = 0; i < PageCount(); ++i) {
                if (const std::unique_ptr<Poppler::Page> page = doc->page(i)) {
                    if (i)
                        all += '\n';
                    all += page->text(QRectF());
                }
            }
            return all;
        }
        // Nothing dragged, or a drag that began off the pages, gives an empty string.
        if (selPage < 0 || selRect.isEmpty())
            return {};
        const std::unique_ptr<Poppler::Page> page = doc->page(selPage);
        return page ? page->text(selRect) : QString();
    }

    // The document's pages the print dialog chose, first to last, each once,
    // only the odd or the even ones when so asked.
    std::vector<int> ChosenPages(const TPrintChoice& choice) const
    {
        using TPageSet = TPrintChoice::TPageSet;
        const int count = PageCount();
        std::vector<std::pair<int, int>> ranges = choice.PageRanges;
        // With no ranges, the dialog's from and to are used; 0 or less stands for the document's
        // first or last page.
        if (ranges.empty())
            ranges.emplace_back(choice.FromPage > 0 ? choice.FromPage : 1, choice.ToPage > 0 ? choice.ToPage : count);
        std::vector<bool> chosen(static_cast<size_t>(count), false);
        // Each range is cut to 1..count, and a range ending before its start chooses nothing. The
        // flags keep each page once and in document order: ranges 5-7 and 2-6 on a 6-page document
        // give pages 2 to 6.
        for (const auto& [from, to] : ranges)
            for (int page = std::max(from, 1); page <= std::min(to, count); ++page)
                chosen[static_cast<size_t>(page - 1)] = true;
        std::vector<int> pages;
        // Even keeps the pages whose number is even: Odd on pages 2 to 6 gives 3 and 5.
        for (int page = 1; page <= count; ++page)
            if (chosen[static_cast<size_t>(page - 1)] && (choice.PageSet == TPageSet::All
                    || (page % 2 == 1) == (choice.PageSet == TPageSet::Odd)))
                pages.push_back(page);
        return pages;
    }

    void Print()
    {
        if (!doc)
            return;
        // The document's own permission to print, refused before the dialog opens.
        if (!doc->okToPrint()) {
            Application->MessageBox("This document can not be printed.", Application->Title(), MB_OK);
            return;
        }
        TPrintRequest request {ExtractFileName(name), 1, PageCount(), current + 1};
        TPrintChoice choice;
        if (!Application->Prompts().PrintSetup(request, choice))
            return;
        TPdfPrintSettings settings;
        settings.Title = request.Title;
        settings.OutputFile = choice.OutputFile;
        settings.PrinterName = choice.PrinterName;
        settings.Pages = ChosenPages(choice);
        settings.Copies = std::max(1, choice.Copies);
        settings.Collate = choice.Collate;
        settings.Reverse = choice.Reverse;
        settings.Grayscale = choice.Grayscale;
        settings.PrinterOptions = choice.PrinterOptions;
        // Normalised to 0..359; SetRotate already keeps only multiples of 90.
        settings.Rotation = (rotation % 360 + 360) % 360;
        settings.Sheet = choice.Sheet;
        // The message tells a range outside the document apart from a range with no odd or even
        // page, by choosing the same ranges again with every page.
        if (settings.Pages.empty()) {
            TPrintChoice everyPage = choice;
            everyPage.PageSet = TPrintChoice::TPageSet::All;
            const bool inSet = !ChosenPages(everyPage).empty();
            Application->MessageBox(inSet ? std::string("The pages chosen have no ")
                        + (choice.PageSet == TPrintChoice::TPageSet::Odd ? "odd" : "even") + " page."
                    : "The document has none of the pages chosen: it has pages 1 to " + std::to_string(PageCount()) + ".",
                Application->Title(), MB_OK | MB_ICONERROR);
            return;
        }
        // The pages are printed from the file the view reads, whatever has
        // become of its name since.
        const int fd = ::dup(device->Descriptor());
        if (fd < 0) {
            Application->MessageBox("The document can no longer be read.", Application->Title(), MB_OK | MB_ICONERROR);
            return;
        }
        QProgressDialog progress(this);
        progress.setWindowTitle(Utf8(Application->Title()));
        progress.setCancelButtonText("Cancel");
        // Application-modal, so the rest of the program takes no input while the loop below runs
        // the window's events.
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setMinimumDuration(0);
        // The worker wakes the window's loop after each page.
        TPdfPrintJob print(fd, password, settings, [] { QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection); });
        progress.setRange(0, print.Pages());
        // Cancel only asks, so the loop goes on until the worker has ended; the job's destructor
        // then joins a thread that has finished.
        while (!print.Done()) {
            // PagesPrinted counts the pages finished, so the page being printed is one more.
            progress.setLabelText(QString("Printing page %1 of %2...").arg(print.PagesPrinted() + 1).arg(print.Pages()));
            progress.setValue(print.PagesPrinted());
            Application->HandleMessage();
            // Cancel, the dialog's close box or Escape, and the program's end
            // stop the print after the page being printed.
            if (progress.wasCanceled() || Application->Terminated())
                print.Cancel();
        }
        progress.hide();
        if (!print.Error().empty()) {
            Application->MessageBox("The document was not printed. " + print.Error(), Application->Title(), MB_OK | MB_ICONERROR);
            return;
        }
        const int job = print.QueueJob();
        // Zero for a file written, and for a job cancelled or failed before it reached a queue.
        if (job <= 0)
            return;
        // The print system has the job: that is all that is known yet.
        Tell("Sent to \"" + settings.PrinterName + "\" (job " + std::to_string(job) + ").");
        // A stopped printer gets the warning instead of being followed.
        if (!print.Notice().empty()) {
            Application->MessageBox(print.Notice(), Application->Title(), MB_OK | MB_ICONWARNING);
            return;
        }
        Follow(settings.PrinterName, job);
    }

    // Follows a job the print system took until it prints, fails or the
    // following ends, off the window's thread; what became of it is said
    // in the status, and a job that did not print in a message as well.
    void Follow(const std::string& printer, int job)
    {
        // The news comes on the watch's thread and is said on the window's
        // (never, once the view is gone: its queued calls go with it).
        auto watch = std::make_unique<TPrintJobWatch>(printer, job, printFollowing, [this](const TJobNews& news) {
            // The news is copied into the queued call, since it is said later on the window's
            // thread.
            QMetaObject::invokeMethod(this, [this, news] { Told(news); }, Qt::QueuedConnection);
        });
        watches.push_back(std::move(watch));
    }

    void Told(const TJobNews& news)
    {
        // A watch that has said its news is ending.
        watches.remove_if([](const std::unique_ptr<TPrintJobWatch>& w) { return w->Done(); });
        Tell(news.Words);
        if (news.Problem)
            Application->MessageBox(news.Words, Application->Title(), MB_OK | MB_ICONERROR);
    }

    void Tell(const std::string& words)
    {
        // Set by the control to pass the words to OnPrintStatus.
        if (printStatus)
            printStatus(words);
    }

    // Declared before doc, so it is destroyed after the document read from it.
    std::unique_ptr<TDocumentFile> device;
    std::unique_ptr<Poppler::Document> doc;
    std::shared_ptr<TPdfFindJob> findJob;  // the search in progress
    TPdfViewerOcx::TFindDone findDone;
    // The document as the searches read it, loaded by the first search.
    std::shared_ptr<TLoadedDocument> searchDoc;
    std::shared_ptr<TOpenJob> job;  // the open in progress
    std::function<void(const std::string&)> printStatus;
    // The jobs handed to printers that are still followed, and for how long
    // each is.
    std::list<std::unique_ptr<TPrintJobWatch>> watches;
    // printFollowing is handed to each TPrintJobWatch as the time to follow its job.
    std::chrono::milliseconds printFollowing {60000};
    std::function<void()> fileChanged;
    bool changeTold = false;
    std::string name;
    std::string password;
    std::vector<QSizeF> pageSizes; // in points, unrotated
    // Each page's top in document pixels, rising, as Layout leaves them; the binary searches in
    // painting and scrolling depend on that order.
    std::vector<int> tops;
    int widest = 0;
    int height = 0;
    // The current page, counted from 0, changed only through SetCurrent.
    int current = 0;
    std::function<void()> pageChanged;
    double scale = 1.0;
    int rotation = 0;
    // SetRotate stores the turn here and Refresh applies it, so several changes lay the pages out
    // only once.
    int pendingRotation = 0;
    int workMode = 0;
    bool programmaticScroll = false;

    // Page index and its image at the current scale and turn; DropCache empties it when either
    // changes.
    std::list<std::pair<int, QImage>> cache; // most recently used first
    qint64 cacheBytes = 0;

    bool dragging = false;
    QPoint dragStart;
    QPoint dragScroll;
    bool selectAll = false;
    int selPage = -1;
    QRectF selRect; // in page points
    int resultPage = -1;
    // The found place's number among its page's places, passed to the next search as skip.
    int resultIndex = -1;
    QRectF resultRect; // in page points
};

// The view's callbacks forward to the control's events, and each event is called only when it is
// set.
TPdfViewerOcx::TPdfViewerOcx(TComponent* owner) : TWinControl(owner), m_view(new View())
{
    SetWidget(m_view);
    m_view->pageChanged = [this] {
        if (OnPageChange)
            OnPageChange(this);
    };
    m_view->fileChanged = [this] {
        if (OnFileChanged)
            OnFileChanged(this);
    };
    m_view->printStatus = [this](const std::string& words) {
        if (OnPrintStatus)
            OnPrintStatus(words);
    };
}

TPdfViewerOcx::~TPdfViewerOcx() = default;

int TPdfViewerOcx::Open(const std::string& fileName, const std::string& ownerPassword, const std::string& userPassword)
{
    return m_view->Open(fileName, ownerPassword, userPassword);
}

void TPdfViewerOcx::OpenAsync(
    const std::string& fileName, const std::string& ownerPassword, const std::string& userPassword, TOpenDone done)
{
    m_view->OpenAsync(fileName, ownerPassword, userPassword, std::move(done));
}

bool TPdfViewerOcx::Opening() const { return m_view->Opening(); }

void TPdfViewerOcx::FinishOpen() { m_view->FinishOpen(); }

void TPdfViewerOcx::Close() { m_view->Close(); }

// Checks the file again on each call, unlike fileChanged, which is told once per document.
bool TPdfViewerOcx::FileChanged() const { return m_view->device && m_view->device->Changed(); }

void TPdfViewerOcx::GotoFirst() { Goto(1); }
// Goto clamps, so going back from page 1 or on from the last page stays there.
void TPdfViewerOcx::GotoPrev() { Goto(CurrentPageNo() - 1); }
void TPdfViewerOcx::GotoNext() { Goto(CurrentPageNo() + 1); }
void TPdfViewerOcx::GotoLast() { Goto(PageCount()); }

void TPdfViewerOcx::Goto(int page)
{
    if (m_view->PageCount() == 0)
        return;
    // The page number counts from 1, and the view's pages from 0.
    m_view->ScrollToPage(std::clamp(page, 1, m_view->PageCount()) - 1, 0);
}

void TPdfViewerOcx::ZoomIn()
{
    // The next step above the scale; 1e-9 keeps a scale equal to a step from choosing itself. From
    // 1.1 (after a fit), ZoomIn goes to 1.25; at 8 it does nothing.
    for (double step : kZoomSteps)
        if (step > m_view->scale + 1e-9) {
            m_view->SetScale(step);
            return;
        }
}

void TPdfViewerOcx::ZoomOut()
{
    // The next step below the scale, by the same rule; at 0.1 it does nothing.
    for (auto it = std::rbegin(kZoomSteps); it != std::rend(kZoomSteps); ++it)
        if (*it < m_view->scale - 1e-9) {
            m_view->SetScale(*it);
            return;
        }
}

void TPdfViewerOcx::FitActualSize() { m_view->SetScale(1.0); }

void TPdfViewerOcx::FitWidth()
{
    if (m_view->PageCount() == 0)
        return;
    // The current page's size at 100 %, already turned: at scale 2 a page 1632 pixels wide gives
    // 816.
    const QSize at100 = m_view->PagePixels(m_view->current) / m_view->scale;
    const int room = m_view->viewport()->width() - 2 * kMargin;
    // The scale at which the page fills the window's width less the margins: a window 840 wide and
    // a page 816 wide give 824 / 816, about 1.01.
    m_view->SetScale(room / double(std::max(1, at100.width())));
}

void TPdfViewerOcx::FitWindow()
{
    if (m_view->PageCount() == 0)
        return;
    const QSize at100 = m_view->PagePixels(m_view->current) / m_view->scale;
    const double byWidth = (m_view->viewport()->width() - 2 * kMargin) / double(std::max(1, at100.width()));
    const double byHeight = (m_view->viewport()->height() - 2 * kMargin) / double(std::max(1, at100.height()));
    // The smaller of the two, so the whole page fits both ways.
    m_view->SetScale(std::min(byWidth, byHeight));
}

void TPdfViewerOcx::Find(const std::string& text, TFindDone done)
{
    // fromStdString reads the text as UTF-8.
    m_view->Find(QString::fromStdString(text), std::move(done));
}

bool TPdfViewerOcx::Finding() const { return m_view->Finding(); }

void TPdfViewerOcx::FinishFind() { m_view->FinishFind(); }

void TPdfViewerOcx::ClearResult()
{
    // With no result, the next search starts at the current page's top.
    m_view->resultPage = -1;
    m_view->resultIndex = -1;
    m_view->viewport()->update();
}

void TPdfViewerOcx::SetRotate(int angle)
{
    const int normal = ((angle % 360) + 360) % 360;
    // An angle that is not a multiple of 90 is ignored, and -90 becomes 270. The turn shows only
    // on Refresh.
    if (normal % 90 == 0)
        m_view->pendingRotation = normal;
}

void TPdfViewerOcx::Refresh()
{
    // The cached images have the old turn. The view goes to the current page's top, because the
    // pages' heights change.
    if (m_view->rotation != m_view->pendingRotation) {
        m_view->rotation = m_view->pendingRotation;
        m_view->DropCache();
        m_view->Layout();
        m_view->ScrollToPage(m_view->current, 0);
    }
    m_view->viewport()->update();
}

void TPdfViewerOcx::SelectAll()
{
    if (m_view->PageCount() == 0)
        return;
    m_view->selectAll = true;
    m_view->selPage = -1;
    m_view->viewport()->update();
}

void TPdfViewerOcx::ClearSelect()
{
    m_view->selectAll = false;
    m_view->selPage = -1;
    m_view->viewport()->update();
}

int TPdfViewerOcx::CanCopy() const { return m_view->doc && m_view->doc->okToCopy() ? 1 : 0; }

// The name and the password are answered only while a document is open.
std::string TPdfViewerOcx::FileName() const { return m_view->doc ? m_view->name : std::string(); }

std::string TPdfViewerOcx::Password() const { return m_view->doc ? m_view->password : std::string(); }

std::u16string TPdfViewerOcx::GetSelectedText() const
{
    const QString text = m_view->SelectedText();
    // A QString holds UTF-16, so its code units are copied as they are; size counts code units.
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

void TPdfViewerOcx::PrintSetup() { m_view->Print(); }

// Counted from 1, and 0 when no document is open.
int TPdfViewerOcx::CurrentPageNo() const { return m_view->PageCount() ? m_view->current + 1 : 0; }

int TPdfViewerOcx::PageCount() const { return m_view->PageCount(); }

double TPdfViewerOcx::Scale() const { return m_view->scale; }

int TPdfViewerOcx::WorkMode() const { return m_view->workMode; }

void TPdfViewerOcx::SetWorkMode(int mode)
{
    // Any mode other than 1 becomes 0.
    m_view->workMode = mode == 1 ? 1 : 0;
    m_view->viewport()->setCursor(m_view->workMode == 1 ? Qt::IBeamCursor : Qt::OpenHandCursor);
}
