// The one question every command asks before it writes a file under a name
// the user chose (or in a folder the user chose): a file that is there is
// replaced only on Yes. From the answer to the write the name stays held, so
// that a file another program puts there meanwhile is never replaced
// without a question either.
#pragma once

#include <cstdint>
#include <string>

class TWriteTarget {
public:
    TWriteTarget() = default;
    // A name taken for a write that did not happen is given back.
    ~TWriteTarget();
    TWriteTarget(const TWriteTarget&) = delete;
    TWriteTarget& operator=(const TWriteTarget&) = delete;

    // Whether the command may write fileName (any name held before is given
    // back first):
    // - nothing is there: the name is taken at once by an empty file made
    //   for the write, so that nothing else arrives under it before the
    //   command writes; IDYES, without a question;
    // - a folder is there: a message says that no file can be written under
    //   its name; IDNO;
    // - anything else is there: the question "<name> already exists.
    //   Do you want to replace it?" under the caption, with Yes and No, or
    //   with Yes, No and Cancel when more files follow (more), Cancel then
    //   meaning the command is to stop. Escape and the close box answer No
    //   (Cancel with more). The file is left as it is on anything but Yes.
    // When the name cannot be taken (a folder that takes no new file, a
    // folder that is missing), IDYES all the same: the write then fails
    // with its own reason.
    int Ask(const std::string& fileName, const std::string& caption, bool more = false);
    // The same question, but a free name stays free: for a writer that
    // writes the whole file first and then gives it the name by a rename
    // that never replaces (TFileSave), so that nothing stands under the
    // name before the file is whole, not even when the program is killed
    // meanwhile. Such a writer finds the name taken when another file came
    // there since (ExistedWhenAsked tells it whether the user agreed to a
    // replacement).
    int AskLeavingFree(const std::string& fileName, const std::string& caption, bool more = false);
    // The last IDYES was the user's answer to replacing a file that was
    // there, not a free name.
    bool ExistedWhenAsked() const { return m_existed; }
    // The user agreed to have fileName replaced through a question of the
    // command's own, which says as much: nothing more is asked.
    void Agreed(const std::string& fileName);
    // The command wrote the file: the name it took stays taken.
    void Written();
    const std::string& FileName() const { return m_fileName; }

private:
    void Release();
    int AskFor(const std::string& fileName, const std::string& caption, bool more, bool take);

    std::string m_fileName;
    bool m_reserved = false;
    bool m_existed = false;
    std::uint64_t m_device = 0;
    std::uint64_t m_inode = 0;
};
