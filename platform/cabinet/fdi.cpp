/*
 * Adapts libmspack's cabinet decompressor to the FDI calls. FDICreate builds a Context whose first
 * member is an mspack_system table of the Sys functions, which route every file operation
 * libmspack makes to the caller's callbacks. FDICopy opens the cabinet with libmspack and also
 * reads the stored folder index of each file entry itself, because those indexes tell which files
 * continue across cabinets. It then walks the file list, notifying the caller and joining later
 * cabinets when a folder runs on. Output files reach libmspack as prefixed names that carry the
 * caller's handle, so SysOpen wraps that handle instead of opening anything.
 */
#include "fdi.h"

#include "win/dynlib.h"

#include <mspack.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

namespace {

// libmspack's two entry points; everything else it offers is reached
// through the decompressor they make.
struct TLibmspack {
    decltype(&::mspack_create_cab_decompressor) mspack_create_cab_decompressor = nullptr;
    decltype(&::mspack_destroy_cab_decompressor) mspack_destroy_cab_decompressor = nullptr;
};

// Its entry slots are bound by the library object built in Libmspack(). FDICreate calls
// Libmspack() through FDILibraryAvailable before any pointer here is used.
TLibmspack g_libmspack;

TOptionalLibrary& Libmspack()
{
    TLibmspack& api = g_libmspack;
    // A function-local static, so it is built once, on the first call, whichever of the functions
    // below makes that call.
    static TOptionalLibrary library(
        "libmspack.so.0", "libmspack0",
        {
            {"mspack_create_cab_decompressor", EntrySlot(api.mspack_create_cab_decompressor)},
            {"mspack_destroy_cab_decompressor", EntrySlot(api.mspack_destroy_cab_decompressor)},
        });
    return library;
}

// These are the values a file entry's folder index holds in place of a folder number.
// kContinuedBoth counts for FromPrevious and for ToNext alike.
constexpr std::uint16_t kContinuedFromPrev = 0xFFFD;
constexpr std::uint16_t kContinuedToNext = 0xFFFE;
constexpr std::uint16_t kContinuedBoth = 0xFFFF;

// Output files are named to libmspack by the caller's handle, behind a
// prefix no real path starts with.
constexpr char kOutputPrefix[] = "\x01" "fdi-output:";

// There is one Context per HFDI, and the HFDI handed out is a pointer to it. It holds the caller's
// callbacks and error record, and the decompressor made over sys.
struct Context {
    mspack_system sys;  // first: libmspack hands it back as its "self"
    PFNALLOC alloc;
    PFNFREE free;
    PFNOPEN open;
    PFNREAD read;
    PFNWRITE write;
    PFNCLOSE close;
    PFNSEEK seek;
    ERF* erf;
    mscab_decompressor* cabd = nullptr;
};

// This is what libmspack holds as an mspack_file. When output is true, hf is the caller's handle
// from fdintCOPY_FILE, and nothing here opened it.
struct File {
    Context* ctx;
    INT_PTR hf;
    bool output;
};

Context* Of(mspack_system* self) { return reinterpret_cast<Context*>(self); }

// A name made of kOutputPrefix and a decimal handle, such as the prefix followed by "7", gives an
// output File for handle 7. Any other name is opened through the caller's open, and a -1 from it
// gives null, which libmspack takes as a failed open.
mspack_file* SysOpen(mspack_system* self, const char* name, int mode)
{
    Context* c = Of(self);
    const size_t prefix = sizeof kOutputPrefix - 1;
    if (std::strncmp(name, kOutputPrefix, prefix) == 0) {
        const auto hf = static_cast<INT_PTR>(std::strtoll(name + prefix, nullptr, 10));
        return reinterpret_cast<mspack_file*>(new File{c, hf, true});
    }
    int oflag = _O_BINARY;
    switch (mode) {
    case MSPACK_SYS_OPEN_READ: oflag |= _O_RDONLY; break;
    case MSPACK_SYS_OPEN_WRITE: oflag |= _O_WRONLY | _O_CREAT; break;
    default: oflag |= _O_RDWR; break;
    }
    // The const_cast is needed only because PFNOPEN takes a non-const char*.
    const INT_PTR hf = c->open(const_cast<char*>(name), oflag, 0);
    if (hf == -1)
        return nullptr;
    return reinterpret_cast<mspack_file*>(new File{c, hf, false});
}

void SysClose(mspack_file* f)
{
    auto* file = reinterpret_cast<File*>(f);
    // An output belongs to the caller, who closes it after fdintCLOSE_FILE_INFO.
    if (!file->output)
        file->ctx->close(file->hf);
    delete file;
}

int SysRead(mspack_file* f, void* buf, int n)
{
    auto* file = reinterpret_cast<File*>(f);
    const UINT got = file->ctx->read(file->hf, buf, static_cast<UINT>(n));
    // The caller's read reports failure as (UINT)-1, and this turns that into libmspack's -1.
    // SysWrite does the same for writes.
    return got == static_cast<UINT>(-1) ? -1 : static_cast<int>(got);
}

int SysWrite(mspack_file* f, void* buf, int n)
{
    auto* file = reinterpret_cast<File*>(f);
    const UINT put = file->ctx->write(file->hf, buf, static_cast<UINT>(n));
    return put == static_cast<UINT>(-1) ? -1 : static_cast<int>(put);
}

// libmspack wants 0 on success and nonzero on failure, while the caller's seek answers the new
// position, negative on failure. The mode is passed on unchanged. An absolute seek that lands
// anywhere other than offset also counts as a failure.
int SysSeek(mspack_file* f, off_t offset, int mode)
{
    auto* file = reinterpret_cast<File*>(f);
    const long at = file->ctx->seek(file->hf, static_cast<long>(offset), mode);
    if (at < 0)
        return 1;
    return (mode == MSPACK_SYS_SEEK_START && at != offset) ? 1 : 0;
}

off_t SysTell(mspack_file* f)
{
    auto* file = reinterpret_cast<File*>(f);
    // A relative seek by 0 moves nothing and answers the current position.
    return static_cast<off_t>(file->ctx->seek(file->hf, 0, MSPACK_SYS_SEEK_CUR));
}

// libmspack's messages are dropped.
void SysMessage(mspack_file*, const char*, ...) {}

// libmspack frees without naming its system, so its memory is always
// malloc's (the caller's allocator is kept for nothing else).
void* SysAlloc(mspack_system*, size_t n) { return std::malloc(n); }
void SysFree(void* p) { std::free(p); }
// libmspack's copy names the source first, so the arguments are swapped for memmove, which also
// allows the ranges to overlap.
void SysCopy(void* src, void* dst, size_t n) { std::memmove(dst, src, n); }

// With no error record this does nothing. fError is set only for a nonzero error, so FDICopy's
// opening SetError(c, FDIERROR_NONE) clears an earlier failure.
void SetError(Context* c, FDIERROR e, FDIDAMAGE damage = FDIDAMAGE_NONE)
{
    if (!c->erf)
        return;
    c->erf->erfOper = e;
    c->erf->erfType = damage;
    c->erf->fError = e != FDIERROR_NONE;
}

// Codes not listed here, such as checksum, decrunch and read errors, become
// FDIERROR_CORRUPT_CABINET, and DamageOf then gives the detail.
FDIERROR FromMspack(int err)
{
    switch (err) {
    case MSPACK_ERR_OK: return FDIERROR_NONE;
    case MSPACK_ERR_OPEN: return FDIERROR_CABINET_NOT_FOUND;
    case MSPACK_ERR_SIGNATURE: return FDIERROR_NOT_A_CABINET;
    case MSPACK_ERR_NOMEMORY: return FDIERROR_ALLOC_FAIL;
    case MSPACK_ERR_WRITE: return FDIERROR_TARGET_FILE;
    default: return FDIERROR_CORRUPT_CABINET;
    }
}

// OK, and the codes that FromMspack maps to their own FDIERROR, give FDIDAMAGE_NONE.
FDIDAMAGE DamageOf(int err)
{
    switch (err) {
    case MSPACK_ERR_CHECKSUM: return FDIDAMAGE_CHECKSUM;
    case MSPACK_ERR_DECRUNCH: return FDIDAMAGE_UNDECODABLE;
    case MSPACK_ERR_DATAFORMAT: return FDIDAMAGE_MALFORMED;
    case MSPACK_ERR_READ: return FDIDAMAGE_CUT_OFF;
    case MSPACK_ERR_SEEK: return FDIDAMAGE_OUT_OF_RANGE;
    default: return FDIDAMAGE_NONE;
    }
}

// The folder index of every file entry of a cabinet, as stored (libmspack
// does not keep the marks of files that continue into a neighbour).
std::vector<std::uint16_t> RawFolderIndexes(Context* c, const std::string& path)
{
    // The result is empty when the file does not open or lacks the signature. It is cut short at
    // the first failed seek or read, which FDICopy detects because the count then differs from
    // libmspack's.
    std::vector<std::uint16_t> result;
    mspack_file* f = SysOpen(&c->sys, path.c_str(), MSPACK_SYS_OPEN_READ);
    if (!f)
        return result;
    std::uint8_t h[36];
    if (SysRead(f, h, 36) == 36 && std::memcmp(h, "MSCF", 4) == 0) {
        // Offset 16 holds the position of the first file entry and offset 28 the entry count. The
        // top byte is widened first so that shifting it by 24 cannot overflow int.
        const std::uint32_t filesAt = h[16] | (h[17] << 8) | (h[18] << 16) | (static_cast<std::uint32_t>(h[19]) << 24);
        const int count = h[28] | (h[29] << 8);
        off_t pos = filesAt;
        for (int i = 0; i < count; ++i) {
            std::uint8_t e[16];
            if (SysSeek(f, pos, MSPACK_SYS_SEEK_START) != 0 || SysRead(f, e, 16) != 16)
                break;
            // Each entry has 16 fixed bytes, with the folder index at bytes 8 and 9, followed by
            // its zero-terminated name.
            result.push_back(static_cast<std::uint16_t>(e[8] | (e[9] << 8)));
            // The name runs to its zero byte, at most 256 bytes on.
            char name[257];
            const int n = SysRead(f, name, sizeof name);
            const void* zero = n > 0 ? std::memchr(name, 0, static_cast<size_t>(n)) : nullptr;
            if (!zero)
                break;
            // For example, an entry at 100 named "a.txt" has its zero at 5, so the next entry
            // starts at 100 + 16 + 6 = 122.
            pos += 16 + (static_cast<const char*>(zero) - name) + 1;
        }
    }
    SysClose(f);
    return result;
}

bool FromPrevious(std::uint16_t i) { return i == kContinuedFromPrev || i == kContinuedBoth; }
bool ToNext(std::uint16_t i) { return i == kContinuedToNext || i == kContinuedBoth; }

USHORT DosDate(const mscabd_file* f)
{
    return static_cast<USHORT>(((f->date_y - 1980) << 9) | (f->date_m << 5) | f->date_d);
}

// Hours go in bits 11 to 15, minutes in bits 5 to 10 and halved seconds in bits 0 to 4. For
// example, 13:45:30 gives (13<<11)|(45<<5)|15 = 28079. DosDate packs the year minus 1980, the
// month and the day the same way.
USHORT DosTime(const mscabd_file* f) { return static_cast<USHORT>((f->time_h << 11) | (f->time_m << 5) | (f->time_s / 2)); }

// No separator is added, so dir must already end with one. A null part counts as empty.
std::string Path(const char* dir, const char* name) { return std::string(dir ? dir : "") + (name ? name : ""); }

// The cabinets of one FDICopy, closed together.
struct OpenSet {
    mscab_decompressor* cabd;
    mscabd_cabinet* first = nullptr;
    // These are cabinets that opened but could not be appended. They are not reachable from first,
    // so they are closed one by one.
    std::vector<mscabd_cabinet*> unjoined;
    // libmspack keeps the name it opened a cabinet by, to open it again.
    std::list<std::string> names;
    // The destructor runs on every return from FDICopy, so every cabinet opened there is closed.
    // names is a list because adding an entry never moves the strings already kept.
    ~OpenSet()
    {
        // A set is closed through its first cabinet.
        if (first)
            cabd->close(cabd, first);
        for (mscabd_cabinet* c : unjoined)
            cabd->close(cabd, c);
    }
};

}  // namespace

bool FDILibraryAvailable() { return Libmspack().Available(); }
const char* FDILibraryFile() { return Libmspack().Soname().c_str(); }
const char* FDILibraryPackage() { return Libmspack().Package().c_str(); }
std::string FDILibraryReason() { return Libmspack().Reason(); }

// cpuType is ignored. Without the library, the error record gets FDIERROR_ALLOC_FAIL and no
// context is made.
HFDI FDICreate(PFNALLOC alloc, PFNFREE free, PFNOPEN open, PFNREAD read, PFNWRITE write, PFNCLOSE close,
               PFNSEEK seek, int, ERF* perf)
{
    if (!FDILibraryAvailable()) {
        if (perf)
            *perf = ERF{FDIERROR_ALLOC_FAIL, 0, TRUE};
        return nullptr;
    }
    auto* c = new Context{};
    c->sys = mspack_system{SysOpen, SysClose, SysRead, SysWrite, SysSeek, SysTell, SysMessage, SysAlloc, SysFree,
                           SysCopy, nullptr};
    c->alloc = alloc;
    c->free = free;
    c->open = open;
    c->read = read;
    c->write = write;
    c->close = close;
    c->seek = seek;
    c->erf = perf;
    // The decompressor is made over c->sys, so each of its calls comes back with that address,
    // which Of turns back into c.
    c->cabd = g_libmspack.mspack_create_cab_decompressor(&c->sys);
    if (!c->cabd) {
        SetError(c, FDIERROR_ALLOC_FAIL);
        delete c;
        return nullptr;
    }
    return c;
}

BOOL FDIDestroy(HFDI hfdi)
{
    auto* c = static_cast<Context*>(hfdi);
    if (!c)
        return FALSE;
    g_libmspack.mspack_destroy_cab_decompressor(c->cabd);
    delete c;
    return TRUE;
}

// This reads the header straight through the caller's callbacks, so "start" means offset 0 as the
// caller's seek sees it. The seek must answer 0 there.
BOOL FDIIsCabinet(HFDI hfdi, INT_PTR hf, FDICABINETINFO* info)
{
    auto* c = static_cast<Context*>(hfdi);
    if (!c)
        return FALSE;
    std::uint8_t h[36];
    if (c->seek(hf, 0, MSPACK_SYS_SEEK_START) != 0 || c->read(hf, h, 36) != 36 || std::memcmp(h, "MSCF", 4) != 0)
        return FALSE;
    if (info) {
        // Flag bit 1 means a previous cabinet, bit 2 a next cabinet and bit 4 reserved areas.
        // Offsets 8, 26, 28, 32 and 34 hold the size, the folder count, the file count, the set id
        // and the index within the set.
        const WORD flags = static_cast<WORD>(h[30] | (h[31] << 8));
        info->cbCabinet = static_cast<long>(h[8] | (h[9] << 8) | (h[10] << 16) | (static_cast<std::uint32_t>(h[11]) << 24));
        info->cFolders = static_cast<USHORT>(h[26] | (h[27] << 8));
        info->cFiles = static_cast<USHORT>(h[28] | (h[29] << 8));
        info->setID = static_cast<USHORT>(h[32] | (h[33] << 8));
        info->iCabinet = static_cast<USHORT>(h[34] | (h[35] << 8));
        info->fReserve = (flags & 0x04) != 0;
        info->hasprev = (flags & 0x01) != 0;
        info->hasnext = (flags & 0x02) != 0;
    }
    return TRUE;
}

BOOL FDICopy(HFDI hfdi, const char* pszCabinet, const char* pszCabPath, int, PFNFDINOTIFY notify, void*, void* pvUser)
{
    auto* c = static_cast<Context*>(hfdi);
    if (!c || !notify)
        return FALSE;
    SetError(c, FDIERROR_NONE);
    mscab_decompressor* cabd = c->cabd;
    std::string dir = pszCabPath ? pszCabPath : "";
    const std::string path = Path(dir.c_str(), pszCabinet);
    OpenSet set{cabd, nullptr, {}, {}};
    set.first = cabd->open(cabd, path.c_str());
    if (!set.first) {
        const int err = cabd->last_error(cabd);
        SetError(c, FromMspack(err), DamageOf(err));
        return FALSE;
    }
    mscabd_cabinet* cab = set.first;
    // The raw indexes come from a separate read through SysOpen, because libmspack's list does not
    // keep the continuation marks.
    const std::vector<std::uint16_t> raw = RawFolderIndexes(c, path);

    auto abort = [&]() {
        SetError(c, FDIERROR_USER_ABORT);
        return FALSE;
    };
    FDINOTIFICATION info{};
    info.pv = pvUser;
    info.psz1 = const_cast<char*>(cab->nextname ? cab->nextname : "");
    info.psz2 = const_cast<char*>(cab->nextinfo ? cab->nextinfo : "");
    info.psz3 = const_cast<char*>(dir.c_str());
    info.setID = cab->set_id;
    info.iCabinet = cab->set_index;
    if (notify(fdintCABINET_INFO, &info) == -1)
        return abort();

    // This cabinet's own files, as libmspack lists them before any join;
    // with the stored marks where the two lists agree.
    int ownCount = 0;
    for (mscabd_file* f = cab->files; f; f = f->next)
        ++ownCount;
    // Marks are used only when both lists agree in length; otherwise every mark reads as 0.
    const bool marked = static_cast<int>(raw.size()) == ownCount;
    bool firstFolderContinued = false;
    bool spansOn = false;
    for (std::uint16_t i : raw) {
        firstFolderContinued = firstFolderContinued || FromPrevious(i);
        spansOn = spansOn || ToNext(i);
    }

    // A folder that goes on in the next cabinet needs it joined before any
    // of its files is decoded; the files after the one that runs over then
    // come with this cabinet.
    mscabd_folder* sharedFolder = nullptr;
    // Only the last folder of a cabinet can run on, so that folder is the one that may be shared
    // with the next cabinet.
    for (mscabd_folder* fo = cab->folders; fo; fo = fo->next)
        sharedFolder = fo;
    mscabd_cabinet* last = cab;
    auto join = [&]() -> bool {
        // After the first join, the loop goes on only while the newly joined cabinet holds a
        // kContinuedBoth entry. That entry means the folder passes through that whole cabinet. An
        // entry of kContinuedToNext there starts a folder of its own.
        while (spansOn && last->nextname && (last->flags & MSCAB_HDR_NEXTCAB)) {
            // The names are copied into buffers of the sizes the header promises, so the caller
            // may rewrite them. snprintf cuts anything longer at 255 characters.
            char name[CB_MAX_CABINET_NAME] = {};
            char cabPath[CB_MAX_CAB_PATH] = {};
            std::snprintf(name, sizeof name, "%s", last->nextname);
            std::snprintf(cabPath, sizeof cabPath, "%s", dir.c_str());
            FDINOTIFICATION next{};
            next.pv = pvUser;
            next.psz1 = name;
            next.psz2 = const_cast<char*>(last->nextinfo ? last->nextinfo : "");
            next.psz3 = cabPath;
            next.setID = cab->set_id;
            next.iCabinet = static_cast<USHORT>(last->set_index + 1);
            if (notify(fdintNEXT_CABINET, &next) == -1) {
                SetError(c, FDIERROR_USER_ABORT);
                return false;
            }
            // The next path is built from whatever the caller left in the buffers.
            const std::string& nextPath = set.names.emplace_back(Path(cabPath, name));
            mscabd_cabinet* nextCab = cabd->open(cabd, nextPath.c_str());
            if (!nextCab) {
                SetError(c, FDIERROR_CABINET_NOT_FOUND);
                return false;
            }
            if (cabd->append(cabd, last, nextCab) != MSPACK_ERR_OK) {
                // The cabinet is not linked in, so it is kept here for OpenSet to close.
                set.unjoined.push_back(nextCab);
                SetError(c, FDIERROR_WRONG_CABINET);
                return false;
            }
            spansOn = false;
            for (std::uint16_t i : RawFolderIndexes(c, nextPath))
                spansOn = spansOn || i == kContinuedBoth;
            last = nextCab;
        }
        return true;
    };
    // A join re-links the file list: files are found again by their place.
    auto fileAt = [&](int index) {
        mscabd_file* f = cab->files;
        for (int i = 0; f && i < index; ++i)
            f = f->next;
        return f;
    };

    for (int index = 0;; ++index) {
        mscabd_file* f = fileAt(index);
        if (!f)
            break;
        // Indexes from ownCount on are files that a join appended from later cabinets.
        const bool own = index < ownCount;
        const std::uint16_t mark = own && marked ? raw[static_cast<size_t>(index)] : 0;
        // A file is announced here when its mark says it continues from earlier, or when its
        // folder index is 0 and the first folder continued. For example, marks FFFD, 0, 1 announce
        // the first two files and copy the third.
        if (own && marked && (FromPrevious(mark) || (firstFolderContinued && mark == 0))) {
            // Decoded with the cabinet its folder starts in: announced, so
            // that a caller who has not read that cabinet can say so.
            FDINOTIFICATION partial{};
            partial.pv = pvUser;
            partial.cb = static_cast<long>(f->length);
            partial.psz1 = f->filename;
            partial.psz2 = const_cast<char*>(cab->prevname ? cab->prevname : "");
            partial.psz3 = const_cast<char*>(cab->previnfo ? cab->previnfo : "");
            partial.date = DosDate(f);
            partial.time = DosTime(f);
            partial.attribs = static_cast<USHORT>(f->attribs);
            partial.iFolder = mark;
            if (notify(fdintPARTIAL_FILE, &partial) == -1)
                return abort();
            continue;
        }
        // An appended file is offered only after a join, and only when it decodes from the folder
        // this cabinet began. Any other appended file is left to its own cabinet's FDICopy.
        if (!own && (last == cab || f->folder != sharedFolder))
            continue;
        FDINOTIFICATION copy{};
        copy.pv = pvUser;
        copy.cb = static_cast<long>(f->length);
        copy.psz1 = f->filename;
        copy.date = DosDate(f);
        copy.time = DosTime(f);
        copy.attribs = static_cast<USHORT>(f->attribs);
        copy.iFolder = mark;
        // The caller answers -1 to stop, 0 to pass over the file, or the handle to write the file
        // to.
        const INT_PTR hf = notify(fdintCOPY_FILE, &copy);
        if (hf == -1)
            return abort();
        if (hf == 0)
            continue;
        int err = MSPACK_ERR_OK;
        // The shared folder's data runs on into the next cabinet, so every
        // file in it needs the next cabinet joined before it is decoded.
        if (own && spansOn && f->folder == sharedFolder && last == cab) {
            if (!join()) {
                // The caller still gets its handle back so that it can close it. fdie comes from
                // the error record that join filled in, or is FDIERROR_CABINET_NOT_FOUND without a
                // record.
                FDINOTIFICATION done = copy;
                done.hf = hf;
                done.fdie = static_cast<FDIERROR>(c->erf ? c->erf->erfOper : FDIERROR_CABINET_NOT_FOUND);
                notify(fdintCLOSE_FILE_INFO, &done);
                return FALSE;
            }
            // Joining re-links the list, so the file is found again by its index.
            f = fileAt(index);
        }
        // SysOpen reads this name back into the handle, so libmspack writes the output through the
        // caller's write callback.
        const std::string target = kOutputPrefix + std::to_string(hf);
        err = cabd->extract(cabd, f, target.c_str());
        FDINOTIFICATION done = copy;
        done.psz1 = f->filename;
        done.hf = hf;
        done.cb = 0;
        done.fdie = FromMspack(err);
        done.damage = DamageOf(err);
        done.typeCompress = f->folder ? static_cast<USHORT>(f->folder->comp_type) : 0;
        // A 0 from the caller here stops the copy with FDIERROR_USER_ABORT.
        if (notify(fdintCLOSE_FILE_INFO, &done) == 0)
            return abort();
    }
    // The copy succeeds even when some files failed, because each such file's fdie already
    // reported it.
    return TRUE;
}
