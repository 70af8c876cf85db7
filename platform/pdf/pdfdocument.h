// A PDF document's file as Poppler reads it, through a descriptor of ours,
// and the loading of a document from it on any thread.
#pragma once

#include "pdfviewer.h"

#include <poppler-qt6.h>

#include <QIODevice>
#include <QSizeF>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

// The document's file as the library reads it: our own descriptor, read
// with pread wherever the library seeks. A read fails once the open that
// started it is abandoned, so a library that reads a huge file whole ends
// soon after. Each read also looks whether the file changed since it was
// opened (another size or modification time).
class TDocumentFile : public QIODevice {
public:
    TDocumentFile(int fd, std::shared_ptr<std::atomic<bool>> stop) : m_fd(fd), m_stop(std::move(stop))
    {
        struct stat st {};
        if (::fstat(fd, &st) == 0)
            m_opened = st;
    }
    ~TDocumentFile() override
    {
        QIODevice::close();
        ::close(m_fd);
    }

    // The descriptor read, which stays the file opened whatever becomes of
    // its name.
    int Descriptor() const { return m_fd; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return static_cast<qint64>(m_opened.st_size); }
    bool seek(qint64 pos) override
    {
        if (pos < 0)
            return false;
        m_offset = pos;
        return QIODevice::seek(pos);
    }

    // The file is not as it was when it was opened (or cannot be looked at).
    bool Changed()
    {
        if (m_changed)
            return true;
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || st.st_size != m_opened.st_size || st.st_mtim.tv_sec != m_opened.st_mtim.tv_sec
            || st.st_mtim.tv_nsec != m_opened.st_mtim.tv_nsec)
            m_changed = true;
        return m_changed;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (m_stop && m_stop->load())
            return -1;
        Changed();
        qint64 done = 0;
        while (done < maxSize) {
            const ssize_t n = ::pread(m_fd, data + done, static_cast<size_t>(maxSize - done), m_offset + done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                m_changed = m_changed || done == 0;
                return done > 0 ? done : -1;
            }
            if (n == 0)
                break;
            done += n;
        }
        // Less than the file had when it was opened: it was cut short.
        if (done < maxSize && m_offset + done < size())
            m_changed = true;
        m_offset += done;
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    int m_fd;
    std::shared_ptr<std::atomic<bool>> m_stop;
    struct stat m_opened {};
    qint64 m_offset = 0;
    bool m_changed = false;
};

// A document as the library loaded it, with its page sizes; Result is
// Open's answer.
struct TLoadedDocument {
    int Result = TPdfViewerOcx::kCannotRead;
    std::unique_ptr<TDocumentFile> Device;
    std::unique_ptr<Poppler::Document> Doc;
    std::vector<QSizeF> Sizes;
};

// Loads a document on any thread. The device has no thread of its own
// (it sends no signals), so the window's thread may use what a worker loaded.
TLoadedDocument LoadDocument(
    int fd, const std::string& owner, const std::string& user, const std::shared_ptr<std::atomic<bool>>& stop);

// Poppler's rotation of a turn in degrees clockwise.
inline Poppler::Page::Rotation RotationOf(int degrees)
{
    switch (degrees) {
    case 90: return Poppler::Page::Rotate90;
    case 180: return Poppler::Page::Rotate180;
    case 270: return Poppler::Page::Rotate270;
    default: return Poppler::Page::Rotate0;
    }
}
