/*
 * Opens the file descriptor as a device, loads a PDF from it with Poppler and measures every page.
 * The device and the document are handed out together only when Result is kOpened. A set stop flag
 * ends the measuring early without either of them.
 */
#include "pdfdocument.h"

TLoadedDocument LoadDocument(
    int fd, const std::string& owner, const std::string& user, const std::shared_ptr<std::atomic<bool>>& stop)
{
    TLoadedDocument out;
    auto file = std::make_unique<TDocumentFile>(fd, stop);
    // Detaches the device from the loading thread, so that another thread can take it over.
    file->moveToThread(nullptr);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return out;
    std::unique_ptr<Poppler::Document> loaded = Poppler::Document::load(file.get(),
        QByteArray(owner.data(), static_cast<qsizetype>(owner.size())),
        QByteArray(user.data(), static_cast<qsizetype>(user.size())));
    if (!loaded) {
        out.Result = TPdfViewerOcx::kDamaged;
        return out;
    }
    if (loaded->isLocked()) {
        out.Result = TPdfViewerOcx::kLocked;
        return out;
    }
    const int count = loaded->numPages();
    if (count <= 0) {
        out.Result = TPdfViewerOcx::kDamaged;
        return out;
    }
    loaded->setRenderHint(Poppler::Document::Antialiasing, true);
    loaded->setRenderHint(Poppler::Document::TextAntialiasing, true);
    out.Sizes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (stop && stop->load())
            return out;
        const std::unique_ptr<Poppler::Page> page = loaded->page(i);
        // A page Poppler cannot give has no size and falls to the letter size below; the test also
        // rejects NaN and sizes of a million points or more.
        QSizeF s = page ? page->pageSizeF() : QSizeF();
        // A page without a usable size takes the letter size, so that it
        // still has a place in the layout.
        if (!(s.width() >= 1 && s.height() >= 1 && s.width() < 1e6 && s.height() < 1e6))
            s = QSizeF(612, 792);
        out.Sizes.push_back(s);
    }
    out.Result = TPdfViewerOcx::kOpened;
    out.Device = std::move(file);
    out.Doc = std::move(loaded);
    return out;
}

