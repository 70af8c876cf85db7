// Shared libraries loaded while the program runs rather than when it
// starts: a library that is not installed leaves the program working
// without what that library gives (the RAR and cabinet decoders).
#pragma once

#include "win/wintypes.h"

#include <mutex>
#include <string>
#include <vector>

using HMODULE = void*;

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;

// Loads the shared library named (a file name alone, such as a soname, is
// looked for along the system's library path), its symbols kept to itself;
// nullptr with ERROR_MOD_NOT_FOUND when it does not load.
HMODULE LoadLibraryA(const std::string& name);
// An entry point of a loaded library; nullptr with ERROR_PROC_NOT_FOUND.
void* GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);
// The way the archive library loads its optional libraries. No system
// error box exists here to be kept quiet, so it is LoadLibraryA.
HMODULE MyLoadLibrary(const std::string& name);
// The loader's words about the last library or entry point that did not
// load on this thread ("" when there are none).
std::string LastLoadError();

// An optional library with the entry points its users call, loaded at its
// first use and then kept for the life of the process. It counts as absent
// when the library does not load or lacks an entry point marked required;
// the entry points are then all null, so none is called by mistake.
class TOptionalLibrary {
public:
    struct TEntry {
        const char* Name;
        void** Slot;  // where the entry point's address goes
        bool Required = true;
    };

    TOptionalLibrary(std::string soname, std::string package, std::vector<TEntry> entries);
    TOptionalLibrary(const TOptionalLibrary&) = delete;
    TOptionalLibrary& operator=(const TOptionalLibrary&) = delete;

    // Loads the library on the first call (and again after a test redirected
    // it); whether it and every required entry point are there.
    bool Available();
    // The library's file name ("libarchive.so.13") and the Debian package
    // that installs it ("libarchive13"), for the messages that name them.
    const std::string& Soname() const { return m_soname; }
    const std::string& Package() const { return m_package; }
    // Why the library is absent, in the loader's words; "" while it is there.
    std::string Reason();
    // The loaded library (Available first); nullptr while it is absent.
    HMODULE Module();

private:
    void Load();

    const std::string m_soname;
    const std::string m_package;
    const std::vector<TEntry> m_entries;
    std::mutex m_lock;
    unsigned m_loadedFor = 0;  // the redirection generation loaded for; 0: never
    HMODULE m_module = nullptr;
    bool m_available = false;
    std::string m_reason;
};

// For tests: loads `loaded` wherever `soname` is asked for (a name that does
// not exist makes the library absent); an empty `loaded` ends it. Optional
// libraries look for their library again at their next use.
void RedirectLibraryForTesting(const std::string& soname, const std::string& loaded);

// A function pointer slot as TOptionalLibrary::TEntry takes it.
template <class F>
void** EntrySlot(F& slot)
{
    return reinterpret_cast<void**>(&slot);
}
