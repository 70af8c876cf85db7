/*
 * Runs one search on a worker thread that the constructor starts. The worker reuses the document
 * an earlier search loaded, or loads its own from the given descriptor, then goes round the pages
 * from the start page and records the first place after the skipped ones. The lock guards the
 * document and the place found, which the window's thread reads through Document and Found. m_done
 * is set only after Run returns, so a caller that sees Done can read both. The destructor sets the
 * stop flag and joins, so finished has run before the job is gone.
 */
#include "pdffind.h"

#include <unistd.h>

TPdfFindJob::TPdfFindJob(std::shared_ptr<TLoadedDocument> document, int fd, std::string password, QString text,
    int start, int skip, std::function<void()> finished)
    : m_document(std::move(document))
{
    m_worker = std::thread([this, fd, password = std::move(password), text = std::move(text), start, skip,
                               finished = std::move(finished)] {
        Run(fd, password, text, start, skip);
        m_done.store(true);
        if (finished)
            finished();
    });
}

TPdfFindJob::~TPdfFindJob()
{
    Stop();
    if (m_worker.joinable())
        m_worker.join();
}

void TPdfFindJob::Wait()
{
    if (m_worker.joinable())
        m_worker.join();
}

TPdfFindPlace TPdfFindJob::Found() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_found;
}

std::shared_ptr<TLoadedDocument> TPdfFindJob::Document() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_document;
}

void TPdfFindJob::Run(int fd, const std::string& password, const QString& text, int start, int skip)
{
    std::shared_ptr<TLoadedDocument> document = Document();
    if (!document) {
        // A document of the search's own: Poppler's documents are not
        // shared between threads, and the view goes on painting its own.
        auto loaded = std::make_shared<TLoadedDocument>(LoadDocument(fd, password, password, nullptr));
        // A failed load leaves m_found at Page -1 and m_document null, so the next search loads
        // again.
        if (loaded->Result != TPdfViewerOcx::kOpened)
            return;
        document = loaded;
        std::lock_guard<std::mutex> hold(m_lock);
        m_document = document;
    } else if (fd >= 0) {
        ::close(fd);
    }
    Poppler::Document& doc = *document->Doc;
    const int n = doc.numPages();
    if (n <= 0)
        return;
    // k runs to n inclusive, so the start page is read twice: first past the places up to skip,
    // then at k = n from its top. With start 2 and n 5, the pages read are 2, 3, 4, 0, 1, 2.
    for (int k = 0; k <= n && !m_stop.load(); ++k) {
        const int i = (start + k) % n;
        const std::unique_ptr<Poppler::Page> page = doc.page(i);
        if (!page)
            continue;
        const QList<QRectF> places = page->search(text, Poppler::Page::IgnoreCase);
        // Only for k 0: a skip of -1 gives from 0, and a skip of 2 gives from 3, which passes over
        // the place found last.
        const int from = k == 0 ? skip + 1 : 0;
        if (from >= places.size())
            continue;
        std::lock_guard<std::mutex> hold(m_lock);
        m_found = TPdfFindPlace {i, from, places[from]};
        return;
    }
}
