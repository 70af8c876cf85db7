// The folder an extraction writes into, held open by descriptor, with what
// the run has made below it.
//
// Paths below the folder are relative, '/'-separated and clean: no ".", ".."
// or empty components. Every folder on a path is opened relative to the one
// above it with O_NOFOLLOW, and every file and link is made relative to its
// folder the same way, so no symbolic link on the way is ever followed,
// whoever made it, and nothing is written through one. The descriptors of
// the folders of the last path walked stay open, down to 64 folders and the
// one deepest: the entries of one folder cost no walk, and a name of any
// depth holds few descriptors.
//
// The run's own work is remembered: the folders it made (which hold only
// what the run put there, so a name in one needs no look-up on disk), the
// files it wrote (by path, and by identity, so that a second name of the
// same file on a file system that folds case is recognised too) and the
// links it made.
//
// A file takes its name only once it is whole (Commit): a run that stops,
// fails or is killed never leaves a cut file under a real name. Where the
// name is free the file is made without one (O_TMPFILE) and linked in, so
// that a killed run leaves nothing at all; elsewhere (a file system without
// such files, or something standing at the name) it is written under a
// hidden name of its own in its folder and renamed into place, so that the
// file it replaces stays whole until then and another name of that file (a
// hard link to it from elsewhere) keeps its bytes. Only a kill that gives
// no chance to clean up leaves such a hidden file (partfiles.h); the next
// run that writes a file into that folder removes it once its process is
// gone.
#pragma once

#include "kernel/kernel.h"
#include "kernel/pathtree.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TTargetFolder {
public:
    // The folder need not exist yet: it is made with the first file or
    // folder made in it.
    explicit TTargetFolder(std::string root);
    ~TTargetFolder();
    TTargetFolder(const TTargetFolder&) = delete;
    TTargetFolder& operator=(const TTargetFolder&) = delete;

    const std::string& Root() const { return m_root; }

    // What stands at a path, as an entry about to be written there meets it.
    enum class TState {
        Free,     // nothing, or a file that was there before the run
        Folder,   // a folder
        Written,  // a file the run wrote or a link it made, at the path or on the way to it
        RunLink,  // the path passes through a link the run made
        Link,     // the path is or passes through a symbolic link that was there before the run
    };
    struct TLookup {
        TState State = TState::Free;
        std::string At;  // the path of the link or of the written file met
    };
    // In a folder the run made only the run's own names are looked up (no
    // call on disk); another name the file system gives one of its files
    // (folding case) is found out when that name is created.
    TLookup Look(std::string_view rel);

    // Makes the folder rel and every folder above it that is missing. False
    // (with the last error set) when a link or a file stands in the way.
    bool MakeFolder(std::string_view rel);
    // Creates the file rel for writing (and reading), making the folders
    // above it, without a name or under a hidden one until Commit gives it
    // rel: what stands at rel stays whole until then. With nameFree (the
    // caller found nothing at rel and asked nobody), whatever stands there
    // now was put there since and is kept: refused with ERROR_FILE_EXISTS.
    // A file that was there
    // before the run is replaced, if the share locks allow it now; the new
    // file takes its permission bits and, where the system lets it, its
    // owner and group. Refused with ERROR_ALREADY_EXISTS when the run has
    // written that file already (under this name or, on a file system that
    // folds case, another; in a folder the run made, where nothing is
    // looked up, Commit finds that out), with ERROR_ACCESS_DENIED for a folder, a link
    // or anything that is no regular file. With replace (the user agreed to
    // replace what stands at rel), a file or link the run made there, or a
    // link that was there before, is replaced too, the link itself and
    // never what it names. The replaced file is never written: what else
    // shares it (a hard link from elsewhere or one the run made) keeps its
    // content. The handle is the caller's to close; mode, when given, gets
    // the file's permission bits (all twelve) as it was opened.
    HANDLE CreateFile(std::string_view rel, std::int32_t* mode = nullptr, bool replace = false,
                      bool nameFree = false);
    // Gives the file CreateFile made for rel its name, with its content,
    // times and mode as they stand (its handle may be closed): it replaces
    // what stood at rel when it was created, and nothing else. A file put
    // at rel since is kept: ERROR_ALREADY_EXISTS when it is a file the run
    // wrote (under another name), ERROR_FILE_EXISTS otherwise. On failure
    // the file is removed, with the last error set.
    bool Commit(std::string_view rel);
    // Whether Commit of the file CreateFile made for rel would replace what
    // stood at rel when it was created (a file, or a link the user agreed
    // to replace); false when the name was free or no such file is open.
    bool WouldReplace(std::string_view rel) const;
    // Makes rel a symbolic link holding target as it stands, dated when
    // seconds is given (the link itself, never what it names). A file that
    // was there before the run is replaced; a folder, a link or anything the
    // run made is not (ERROR_ALREADY_EXISTS, ERROR_ACCESS_DENIED), unless
    // replace allows it as for CreateFile.
    bool MakeLink(std::string_view rel, const std::string& target, const std::int64_t* seconds = nullptr,
                  std::int32_t nanoseconds = 0, bool replace = false);
    // Makes rel a second name (a hard link) of the file at existing, which
    // this run wrote: never of a file that was there before the run, never
    // through or to a link. What stands at rel is treated as by CreateFile
    // (replace included). False, with the last error set, when existing is
    // no file this run wrote (ERROR_FILE_NOT_FOUND) or the file system
    // refuses a second name; the caller then writes a copy.
    bool MakeHardLink(std::string_view rel, std::string_view existing, bool replace = false);
    // Whether the run wrote a file at rel (not a link).
    bool WroteFile(std::string_view rel) const { return m_names.MarksOf(rel).Written; }
    // Opens the folder rel for reading, to be dated or given its mode
    // (SetFolderStamp): never through a link, on the way or at its end,
    // and never through what the run wrote or linked. The handle is the
    // caller's to close; INVALID_HANDLE_VALUE when no folder is there so.
    HANDLE OpenFolder(std::string_view rel);
    // Removes a file the run wrote that did not become complete (one not
    // committed yet leaves the name as it was); the path is free again.
    bool Remove(std::string_view rel);
    // Removes every file created and not committed (the destructor does it
    // too), so that the folders hold only what the run finished.
    void RemoveUnfinished();
    // Whether the run made the folder rel ("" for the target folder).
    bool MadeFolder(std::string_view rel) const
    {
        return rel.empty() ? m_rootMade : m_names.MarksOf(rel).MadeFolder;
    }

    // A path that opens the very file a handle of CreateFile has open (its
    // entry in /proc/self/fd), for a library that writes a file only by its
    // path: no name is looked up again, so the library writes the hidden
    // file, never one put at a name meanwhile or a link on the way.
    static std::string PathOfOpenFile(HANDLE handle);

    // The same for a path the user chose outside any target folder: a link
    // at path, replacing a regular file there.
    static bool MakeLinkAtPath(const std::string& path, const std::string& target, const std::int64_t* seconds,
                               std::int32_t nanoseconds);

private:
    struct TOpenFolder {
        std::string Name;
        int Fd = -1;
    };
    // Closes a folder descriptor of the walk, unless a file being written
    // there still uses it: that file then holds it (one dup for each
    // further file in the same folder) until it is renamed or removed.
    void CloseFolder(int fd);
    // The descriptor of the folder holding the last component of rel and
    // that component. With make, missing folders are made. -1 when a folder
    // is missing (without make; m_missing is set) or the walk failed (why
    // says how, the last error is set).
    int Parent(std::string_view rel, bool make, std::string_view& name, TLookup* why);
    int RootFd(bool make);
    void CloseChain(size_t from);
    // Whether the folder that holds rel (whose last part is name) was made
    // by the run.
    bool InFolderRunMade(std::string_view rel, std::string_view name) const;
    void RecordWritten(const std::string& rel, std::uint64_t dev, std::uint64_t ino);
    // Clears the name in dir for a new file or link: what the run made
    // there, or a link (with replace), is removed; a file that was there
    // before the run stays for the caller. False, with the last error set,
    // when the name must not be taken.
    bool ClearName(int dir, const std::string& key, const std::string& name, bool replace);
    void ForgetWritten(const std::string& key);
    void ForgetLink(const std::string& key);
    // The folder (its descriptor, made when missing) and the last component
    // (leaf) of rel, for a new file or link there: refused (-1, the last
    // error set) when the run made something at rel and replace is not
    // given, else the name cleared as ClearName does.
    // Without clear, the name is left as it stands.
    int NewName(std::string_view rel, bool replace, std::string& leaf, bool clear = true);

    // A file being written: its folder (the walk's descriptor, held by the
    // file once the walk moves on, until the file is named or removed), the
    // file itself while it has no name, else its hidden name there, the
    // name it takes, whether it replaces what stood there when it was
    // created, and its identity, recorded as written once it has its name.
    struct TUnfinished {
        int Dir = -1;
        bool OwnsDir = false;
        int File = -1;  // a descriptor of a file made without a name, linked in by Commit
        std::string Hidden;
        std::string Leaf;
        bool Replaces = false;
        std::pair<std::uint64_t, std::uint64_t> Id;  // device, inode
    };
    // The new file for rel where something (there) stands at its name n:
    // under a hidden name (hidden) beside it, taking the permission bits,
    // owner and group of a file it replaces. -1, with the last error set,
    // where what stands there must not be replaced.
    int CreateBeside(int dir, const std::string& key, const std::string& n, bool replace, const struct stat& there,
                     std::string& hidden);
    // Drops an unfinished file, removed (from its hidden name, or from its
    // own while that is still the file) when unlink.
    void Drop(std::map<std::string, TUnfinished>::iterator it, bool unlink);

    std::string m_root;
    int m_rootFd = -1;
    bool m_rootMade = false;
    bool m_missing = false;
    std::vector<TOpenFolder> m_chain;  // the folders of the last path walked, from the root down
    int m_deep = -1;                   // the folder a walk stands in below what the chain keeps
    std::string m_chainPath;           // the relative path the chain stands for
    // The folders the run made, the links it made and the files it wrote,
    // with the number of names each written file has (its identity).
    TPathTree m_names;
    std::map<TPathTree::TId, int> m_writtenIds;
    std::map<std::string, TUnfinished> m_unfinished;  // by path
    // The folders of the user's where the hidden files of killed runs have
    // been looked for (device, inode).
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_swept;
};
