/*
 * Loads shared libraries by name through dlopen, maps failures to Win32-style error codes and
 * keeps the loader's message per thread. TOptionalLibrary::Available loads its library once per
 * redirection generation and fills each entry's slot from dlsym. It stores a reason when the
 * library or a required entry is missing. Tests redirect a soname to another file, and each
 * redirection steps the generation so that every optional library reloads at its next Available.
 */
#include "win/dynlib.h"

#include <dlfcn.h>

#include <atomic>
#include <map>

namespace {

// Maps each soname to the file actually loaded in its place; it is read and written only under
// g_redirectLock.
std::mutex g_redirectLock;
std::map<std::string, std::string> g_redirects;
// Stepped by every redirection, so that optional libraries load again.
std::atomic<unsigned> g_generation{1};

// Kept per thread, so a failure on one thread does not overwrite another thread's message.
thread_local std::string t_lastError;

std::string Redirected(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_redirectLock);
    const auto it = g_redirects.find(name);
    return it == g_redirects.end() ? name : it->second;
}

}  // namespace

HMODULE LoadLibraryA(const std::string& name)
{
    const std::string file = Redirected(name);
    // RTLD_NOW resolves all symbols at load time, so a library with unresolved symbols fails here
    // instead of at a later call.
    void* module = file.empty() ? nullptr : ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        t_lastError = why ? why : file + ": cannot be loaded";
        SetLastError(ERROR_MOD_NOT_FOUND);
    }
    return module;
}

void* GetProcAddress(HMODULE module, const char* name)
{
    if (!module || !name) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ::dlerror();
    // The dlerror call just before clears any pending error, so the dlerror below describes this
    // lookup only.
    void* entry = ::dlsym(module, name);
    if (!entry) {
        const char* why = ::dlerror();
        t_lastError = why ? why : std::string(name) + ": not found";
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return entry;
}

BOOL FreeLibrary(HMODULE module)
{
    if (!module || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HMODULE MyLoadLibrary(const std::string& name) { return LoadLibraryA(name); }

std::string LastLoadError() { return t_lastError; }

TOptionalLibrary::TOptionalLibrary(std::string soname, std::string package, std::vector<TEntry> entries)
    : m_soname(std::move(soname)), m_package(std::move(package)), m_entries(std::move(entries))
{
}

void TOptionalLibrary::Load()
{
    // Slots, availability and reason are reset first, so a failed reload after a redirection keeps
    // nothing from the earlier load.
    for (const TEntry& e : m_entries)
        *e.Slot = nullptr;
    m_available = false;
    m_module = nullptr;
    m_reason.clear();
    // Never unloaded: its code may be on a stack while the process runs,
    // and a library loaded once is loaded again for nothing.
    HMODULE module = MyLoadLibrary(m_soname);
    if (!module) {
        m_reason = LastLoadError();
        return;
    }
    for (const TEntry& e : m_entries) {
        *e.Slot = GetProcAddress(module, e.Name);
        if (!*e.Slot && e.Required) {
            m_reason = m_soname + " has no " + e.Name;
            // Optional entries already filled are cleared as well, keeping every slot null while
            // the library counts as absent.
            for (const TEntry& clear : m_entries)
                *clear.Slot = nullptr;
            return;
        }
    }
    m_module = module;
    m_available = true;
}

bool TOptionalLibrary::Available()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // m_loadedFor starts at 0 and the generation at 1, so the first call always loads; each
    // redirection steps the generation and forces a reload.
    const unsigned now = g_generation.load();
    if (m_loadedFor != now) {
        Load();
        m_loadedFor = now;
    }
    return m_available;
}

std::string TOptionalLibrary::Reason()
{
    // Available takes m_lock itself, so it runs before the lock here: one thread cannot lock a
    // std::mutex twice.
    Available();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reason;
}

HMODULE TOptionalLibrary::Module()
{
    Available();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_module;
}

void RedirectLibraryForTesting(const std::string& soname, const std::string& loaded)
{
    {
        std::lock_guard<std::mutex> lock(g_redirectLock);
        if (loaded.empty())
            g_redirects.erase(soname);
        else
            g_redirects[soname] = loaded;
    }
    // Stepped after the map is updated, so a reload triggered by the new generation sees the new
    // redirection.
    ++g_generation;
}
