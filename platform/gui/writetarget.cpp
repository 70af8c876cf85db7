/*
 * Decides whether a command may write a file under a chosen name, and holds a free name by
 * creating an empty file there, remembering its device and inode. Ask or AskLeavingFree sets the
 * target and gives back any name held before. Written keeps what was written, and Agreed takes a
 * name without a question. Release, also run by the destructor, removes the empty file only while
 * it is still that same empty regular file.
 */
#include "writetarget.h"

#include "forms.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TWriteTarget::~TWriteTarget() { Release(); }

void TWriteTarget::Release()
{
    // Only a file AskFor made and no Written has claimed is given back. Clearing the flag first
    // makes a second call do nothing.
    if (!m_reserved)
        return;
    m_reserved = false;
    // Only the empty file this target made goes: a write that happened
    // (a new file renamed over it) or another program's file stays.
    struct stat st {};
    // lstat does not follow links, so a symbolic link now standing under the name is seen as a
    // link and left alone.
    if (::lstat(m_fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0
        && static_cast<std::uint64_t>(st.st_dev) == m_device && static_cast<std::uint64_t>(st.st_ino) == m_inode)
        ::unlink(m_fileName.c_str());
}

void TWriteTarget::Written() { m_reserved = false; }

void TWriteTarget::Agreed(const std::string& fileName)
{
    // Any empty file held for an earlier name is given back before the new name is taken, and
    // nothing is created for it.
    Release();
    m_fileName = fileName;
}

int TWriteTarget::Ask(const std::string& fileName, const std::string& caption, bool more)
{
    return AskFor(fileName, caption, more, true);
}

int TWriteTarget::AskLeavingFree(const std::string& fileName, const std::string& caption, bool more)
{
    return AskFor(fileName, caption, more, false);
}

int TWriteTarget::AskFor(const std::string& fileName, const std::string& caption, bool more, bool take)
{
    Release();
    m_fileName = fileName;
    // Reset so that ExistedWhenAsked speaks only of this question.
    m_existed = false;
    for (;;) {
        struct stat st {};
        if (::lstat(fileName.c_str(), &st) != 0) {
            // AskLeavingFree stops here: the name stays free and nothing is created.
            if (!take)
                return IDYES;
            // O_CREAT with O_EXCL fails when anything is already under the name, so a file that is
            // made is a new one.
            const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                struct stat made {};
                // If fstat fails, the file stays but is not marked as reserved, so Release will
                // not remove it.
                if (::fstat(fd, &made) == 0) {
                    m_reserved = true;
                    m_device = static_cast<std::uint64_t>(made.st_dev);
                    m_inode = static_cast<std::uint64_t>(made.st_ino);
                }
                ::close(fd);
                return IDYES;
            }
            // Something came under the name since it was looked at: it is
            // asked about as any file that is there.
            if (errno == EEXIST)
                continue;
            // Any failure other than EEXIST, such as a missing folder or no permission, still
            // answers IDYES, and the write reports its own reason.
            return IDYES;
        }
        struct stat target {};
        // A link is followed only to learn whether it leads to a folder. A link to a file, or one
        // that leads nowhere, is asked about as a file.
        if (S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && ::stat(fileName.c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
            Application->MessageBox(
                "\"" + fileName + "\" is a folder: no file can be written under its name.", caption, MB_OK | MB_ICONWARNING);
            return IDNO;
        }
        const int answer = Application->MessageBox("\"" + fileName + "\" already exists.\nDo you want to replace it?",
            caption, (more ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONWARNING | MB_DEFBUTTON2);
        if (answer == IDYES) {
            m_existed = true;
            return IDYES;
        }
        // Without more, any answer but Yes is IDNO. With more, Cancel is passed on so the command
        // can stop.
        return more && answer == IDCANCEL ? IDCANCEL : IDNO;
    }
}
