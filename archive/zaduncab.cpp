#include "zaduncab.h"

#include "archive/zadcabgbls.h"
#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadrecords.h"
#include "archive/zadvolume.h"
#include "cabinet/fdi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

constexpr int E_CORRUPTINPUT = 25140;
constexpr int E_CABINETERROR = 25116;
constexpr int E_CLOSEERR = 25138;
constexpr int E_NOCABLIBRARY = 25261;

// The components inside a library call (the callbacks serve the top one).
std::vector<TUnCab*> g_stack;

struct Pushed {
    explicit Pushed(TUnCab* c) { g_stack.push_back(c); }
    ~Pushed() { g_stack.pop_back(); }
};

TUnCab* Top() { return g_stack.empty() ? nullptr : g_stack.back(); }

// The place of a cabinet in its set by its header, the first being 1 (1 when
// the header does not tell one a set can have).
int CabinetPlace(const std::string& cabinet, std::int64_t start)
{
    TFileStream32 file(cabinet, fmOpenRead | fmShareDenyWrite);
    TCabinetSetInfo info;
    if (!file.Valid() || !ReadCabinetSetInfo(file, start, file.Size(), info) || info.Index >= kMaxVolumes)
        return 1;
    return info.Index + 1;
}

TStreamCabinetFileHandler& Handler() { return CabinetFileHandler(); }

// What the library found wrong with a file it did not decode, in words.
std::string DamageWords(FDIDAMAGE damage, const std::string& method)
{
    switch (damage) {
    case FDIDAMAGE_CHECKSUM: return "a checksum of its data does not hold";
    case FDIDAMAGE_UNDECODABLE: return "its compressed data (" + method + ") do not decode";
    case FDIDAMAGE_MALFORMED: return "a data block of its folder is malformed";
    case FDIDAMAGE_CUT_OFF: return "the cabinet ends before its data do";
    case FDIDAMAGE_OUT_OF_RANGE: return "its folder's data lie outside the cabinet";
    default: return "the cabinet library could not decode it";
    }
}

}  // namespace

struct TUnCab::TState {
    HFDI Context = nullptr;
    ERF Error;
    TStream32* Out = nullptr;
    // How the library sees each cabinet it opened: where it starts in its
    // file (one that follows a stub is read as if it started at the stub's
    // end), and its file entries where the library looks for them.
    struct TView {
        std::int64_t Base = 0;
        TCabinetEntriesMove Move;
    };
    std::map<INT_PTR, TView> Views;
    // Kept from the first cabinet-information notification of a pass.
    bool KeepInfo = false;
    std::string NextCabinet, NextDisk, CabinetPath;
    bool Counting = false;
    // Whether the extraction pass came to this cabinet from the one before
    // it, which then decoded the files this one continues.
    bool CameFromPrevious = false;
    // The place in its set of the cabinet being read, the first being 1,
    // and the cabinet the library joined for a folder that runs on.
    int Place = 1;
    std::string JoinedAsked, Joined;
    // The next cabinet, when it is not there (no refusal of the user's).
    std::string Missing;
    // The selected files of the cabinet being read, in the order both
    // passes meet them, and how many of them the extraction reached.
    std::vector<std::string> Selected;
    size_t Reached = 0;
    std::int64_t EntrySize = 0;
    std::int32_t EntryDate = 0;
    bool Decoding = false;
    // The cabinet a pass is reading, and what the library found wrong with
    // the last file it did not decode.
    std::string Reading;
    FDIDAMAGE Damage = FDIDAMAGE_NONE;
    WORD DamageMethod = 0;
};

namespace {

// The view of the cabinet open as hf; none for a handle this run does not know.
const TUnCab::TState::TView* ViewOf(INT_PTR hf)
{
    TUnCab* c = Top();
    if (!c)
        return nullptr;
    auto it = c->State->Views.find(hf);
    return it == c->State->Views.end() ? nullptr : &it->second;
}

// Reads n bytes at the current position of a cabinet whose file entries
// the view moves: the moved ones come from where the header puts them, the
// header's offset of them says where they now are, and every other byte is
// the file's. The position ends after what was read, as a plain read leaves it.
UINT ReadMoved(INT_PTR hf, const TUnCab::TState::TView& view, void* buf, UINT n)
{
    int err = 0;
    const std::int32_t at = Handler().Seek(hf, 0, 1, err);
    if (err != 0)
        return static_cast<UINT>(-1);
    const std::int64_t logical = at - view.Base;
    const TCabinetEntriesMove& m = view.Move;
    auto* out = static_cast<std::uint8_t*>(buf);
    std::int64_t done = 0;
    while (done < n) {
        const std::int64_t p = logical + done;
        const bool moved = p >= m.To && p < m.To + m.Length;
        const std::int64_t from = moved ? m.From + (p - m.To) : p;
        const std::int64_t room = moved ? m.To + m.Length - p : (p < m.To ? m.To - p : INT32_MAX);
        const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(room, n - done));
        if (Handler().Seek(hf, static_cast<std::int32_t>(view.Base + from), 0, err) < 0 || err != 0)
            return static_cast<UINT>(-1);
        const std::int32_t got = Handler().Read(hf, out + done, want, err);
        if (got < 0 || err != 0)
            return static_cast<UINT>(-1);
        done += got;
        if (static_cast<std::uint32_t>(got) < want)
            break;
    }
    // CFHEADER's coffFiles, at 16.
    for (int i = 0; i < 4; ++i) {
        const std::int64_t q = 16 + i - logical;
        if (q >= 0 && q < done)
            out[q] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(m.To) >> (8 * i));
    }
    Handler().Seek(hf, static_cast<std::int32_t>(at + done), 0, err);
    return err != 0 ? static_cast<UINT>(-1) : static_cast<UINT>(done);
}

void* FdiAlloc(ULONG n) { return StdFciAlloc(n); }
void FdiFree(void* p) { StdFciFree(p); }

INT_PTR FdiOpen(char* name, int oflag, int pmode)
{
    TUnCab* c = Top();
    if (!c)
        return -1;
    int err = 0;
    const INT_PTR hf = Handler().Open(name, oflag, 0, err, pmode);
    if (hf == -1 || err != 0)
        return -1;
    // Only the archive itself sits behind a stub; the other cabinets of a
    // set start at their first byte.
    const std::int64_t base = SameText(name, c->ArchiveFile()) ? std::max<std::int64_t>(c->ArchiveStartOffset, 0) : 0;
    if (Handler().Seek(hf, static_cast<std::int32_t>(base), 0, err) != base || err != 0) {
        Handler().Close(hf, err);
        return -1;
    }
    TUnCab::TState::TView& view = c->State->Views[hf];
    view.Base = base;
    // libmspack reads the file entries right after the folder entries
    // whatever the header's offset of them says.
    if ((oflag & (_O_WRONLY | _O_RDWR)) == 0) {
        TFileStream32 file(name, fmOpenRead | fmShareDenyWrite);
        if (file.Valid())
            view.Move = CabinetEntriesMove(file, base, file.Size());
    }
    return hf;
}

UINT FdiRead(INT_PTR hf, void* buf, UINT n)
{
    const TUnCab::TState::TView* view = ViewOf(hf);
    if (!view)
        return static_cast<UINT>(-1);
    if (view->Move.Length > 0)
        return ReadMoved(hf, *view, buf, n);
    int err = 0;
    return static_cast<UINT>(Handler().Read(hf, buf, n, err));
}

UINT FdiWrite(INT_PTR, void* buf, UINT n)
{
    TUnCab* c = Top();
    if (!c || !c->State->Decoding)
        return static_cast<UINT>(-1);
    const std::int64_t before = c->EntryWritten;
    c->ExtractWriteProc(c->State->Out, buf, false, 32, static_cast<std::int32_t>(n), dtData);
    const std::int64_t put = c->EntryWritten - before;
    c->RemainingUnpackedSize -= std::min<std::int64_t>(put, c->RemainingUnpackedSize);
    c->doBranchProgress(std::min(c->EntryWritten, c->State->EntrySize), c->State->EntrySize, c->TotalUnpackedSize);
    ProcessMessages();
    if (c->EntryWriteFailed || c->GetCancel())
        return static_cast<UINT>(-1);
    return n;
}

int FdiClose(INT_PTR hf)
{
    TUnCab* c = Top();
    if (!c || !c->State->Views.erase(hf))
        return -1;
    int err = 0;
    Handler().Close(hf, err);
    return err;
}

// Positions are the cabinet's own: an absolute one is moved past the stub.
long FdiSeek(INT_PTR hf, long dist, int type)
{
    const TUnCab::TState::TView* view = ViewOf(hf);
    if (!view)
        return -1;
    const std::int64_t base = view->Base;
    const std::int64_t target = type == 0 ? base + dist : dist;
    if (target < INT32_MIN || target > INT32_MAX)
        return -1;
    int err = 0;
    const std::int32_t at = Handler().Seek(hf, static_cast<std::int32_t>(target), type, err);
    return err != 0 || at < base ? -1 : static_cast<long>(at - base);
}

std::string NameOf(const TUnCab& c, const char* raw, WORD attributes)
{
    return CabinetEntryName(c, raw ? raw : "", attributes);
}

INT_PTR Notify(FDINOTIFICATIONTYPE type, FDINOTIFICATION* n)
{
    auto* c = static_cast<TUnCab*>(n->pv);
    if (!c)
        return -1;
    Pushed pushed(c);
    TUnCab::TState& s = *c->State;
    bool abort = false;
    if (s.Counting) {
        if (c->GetCancel())
            return -1;
        // A file continued from the cabinet before is counted there.
        if (type == fdintCOPY_FILE) {
            const std::string name = NameOf(*c, n->psz1, n->attribs);
            if (CheckWildCard2(c, name, c->FileSpec, c->RecurseDirs, &c->ExcludeSpec)) {
                if (!CabinetEntryIsFolder(n->attribs, n->cb))
                    s.Selected.push_back(name);
                c->TotalPackedSize += n->cb;
                c->TotalUnpackedSize += n->cb;
                const std::int32_t dos = static_cast<std::int32_t>((static_cast<std::uint32_t>(n->date) << 16) | n->time);
                if (static_cast<std::uint32_t>(dos) > static_cast<std::uint32_t>(c->MaxFileDate))
                    c->MaxFileDate = dos;
            }
        }
        return 0;
    }
    switch (type) {
    case fdintCABINET_INFO:
        c->DoCabinetInfo(n->psz1 ? n->psz1 : "", n->psz2 ? n->psz2 : "", n->psz3 ? n->psz3 : "", n->setID, n->iCabinet, abort);
        break;
    case fdintPARTIAL_FILE:
        if (!s.CameFromPrevious)
            c->FailContinuedFile(NameOf(*c, n->psz1, n->attribs), n->psz2 ? n->psz2 : "");
        break;
    case fdintCOPY_FILE:
        if (c->GetCancel())
            return -1;
        return c->DoExtractFile(NameOf(*c, n->psz1, n->attribs), n->cb, n->date, n->time, n->attribs) ? 1 : 0;
    case fdintCLOSE_FILE_INFO:
        s.Damage = n->damage;
        s.DamageMethod = n->typeCompress;
        c->DoCloseOutFile(n->fdie == FDIERROR_NONE, n->date, n->time, n->attribs, abort);
        return abort ? 0 : 1;
    case fdintNEXT_CABINET: {
        std::string name = n->psz1 ? n->psz1 : "";
        std::string path = n->psz3 ? n->psz3 : "";
        c->DoNextCabinet(name, path, abort);
        if (!abort) {
            std::snprintf(n->psz1, CB_MAX_CABINET_NAME, "%s", name.c_str());
            std::snprintf(n->psz3, CB_MAX_CAB_PATH, "%s", path.c_str());
        }
        break;
    }
    default: break;
    }
    return (abort || c->GetCancel()) ? -1 : 0;
}

}  // namespace

TStreamCabinetFileHandler& CabinetFileHandler()
{
    // The files the library opens, for every cabinet extraction of the process.
    static TStreamCabinetFileHandler handler;
    return handler;
}

TUnCab::TUnCab(TComponent* owner) : TUnBase(owner), State(std::make_unique<TState>()) {}

TUnCab::~TUnCab()
{
    if (State->Context)
        FDIDestroy(State->Context);
}

bool IsUNCABDLLAvailable() { return FDILibraryAvailable(); }

std::string CabinetLibraryRemedy()
{
    return std::string("install the package ") + FDILibraryPackage() + " (" + FDILibraryFile() + ")";
}

bool TUnCab::SupportsType(TArcType type) const { return type == atCab || type == atCabExe; }

bool TUnCab::ContextNeeded()
{
    if (!State->Context) {
        Pushed pushed(this);
        State->Context = FDICreate(FdiAlloc, FdiFree, FdiOpen, FdiRead, FdiWrite, FdiClose, FdiSeek,
                                   static_cast<int>(CpuType) - 1, &State->Error);
    }
    return CabCheck(State->Context != nullptr);
}

bool TUnCab::CabCheck(bool ok)
{
    if (ok || !State->Error.fError)
        return ok;
    switch (State->Error.erfOper) {
    case FDIERROR_USER_ABORT: break;  // the user's own stop
    case FDIERROR_CORRUPT_CABINET:
    case FDIERROR_NOT_A_CABINET: FailUnreadableCabinet(); break;
    case FDIERROR_CABINET_NOT_FOUND: RaiseErrorStr(VolumeName, "", VolumeName, E_OPENERR); break;
    default: {
        // Said before it ends the run, which no one would hear of otherwise.
        const ECabinetError error(State->Error.erfOper, State->Error.erfType);
        RaiseErrorStr(ArchiveFile(), error.Message(), VolumeName, E_CABINETERROR);
        RaiseCabinetError(State->Error.erfOper, State->Error.erfType);
    }
    }
    return false;
}

bool TUnCab::IsCabinet(const std::string& fileName)
{
    if (!ContextNeeded())
        return false;
    Pushed pushed(this);
    const INT_PTR hf = FdiOpen(const_cast<char*>(fileName.c_str()), _O_BINARY, 0);
    if (hf == -1) {
        RaiseErrorStr(fileName, "", VolumeName, E_OPENERR);
        return false;
    }
    FDICABINETINFO info;
    bool result = false;
    try {
        result = FDIIsCabinet(State->Context, hf, &info);
    } catch (...) {
        FdiClose(hf);
        throw;
    }
    if (FdiClose(hf) != 0) {
        RaiseErrorStr(fileName, "", VolumeName, E_CLOSEERR);
        return false;
    }
    return result;
}

bool TUnCab::BuildRecoveryHeadArray(const std::string& cabinetFile)
{
    State->Counting = true;
    State->Reading = cabinetFile;
    State->KeepInfo = false;
    State->Selected.clear();
    State->Reached = 0;
    Pushed pushed(this);
    const BOOL ok = FDICopy(State->Context, ExtractFileName(cabinetFile).c_str(), ExtractFilePath(cabinetFile).c_str(), 0,
                            Notify, nullptr, this);
    State->Counting = false;
    RemainingUnpackedSize = TotalUnpackedSize;
    return CabCheck(ok);
}

std::string TUnCab::FirstCabinetOfSet(const std::string& cabinet)
{
    const TCabinetSetStart set =
        CabinetSetBeginning(cabinet, cabinet == ArchiveFile() ? std::max<std::int64_t>(ArchiveStartOffset, 0) : 0);
    // Files that begin in a missing part cannot be decoded: said once.
    if (set.Code != 0)
        RaiseErrorStr(set.Code == E_FIRSTCABINET ? ArchiveFile() : set.File, set.Remark, VolumeName, set.Code);
    return set.First;
}

void TUnCab::_Extract(TStream32*&, TStream32*)
{
    if (!IsUNCABDLLAvailable()) {
        RaiseError(ArchiveFile(), CabinetLibraryRemedy(), "0", E_NOCABLIBRARY);
        return;  // a cancelled run reports without raising
    }
    Crc32Val = 0xFFFFFFFFu;
    if (!FileExists(ArchiveFile()) || !IsCabinet(ArchiveFile()))
        return;
    // A cabinet that continues an earlier one of its set is extracted from
    // the set's first cabinet, as the files that run into it begin there.
    std::string cabinet = FirstCabinetOfSet(ArchiveFile());
    // Counted from the set's first when the run begins there.
    State->Place = cabinet == ArchiveFile() ? CabinetPlace(cabinet, std::max<std::int64_t>(ArchiveStartOffset, 0)) : 1;
    State->JoinedAsked.clear();
    State->Missing.clear();
    State->CameFromPrevious = false;
    // A cabinet the library cannot read is reported once, by this pass.
    if (!BuildRecoveryHeadArray(cabinet))
        return;
    std::string seen = "|" + ExtractFileName(cabinet) + "|";
    for (;;) {
        State->KeepInfo = true;
        State->NextCabinet.clear();
        VolumeName = cabinet;
        State->Reading = cabinet;
        BOOL ok = FALSE;
        {
            Pushed pushed(this);
            ok = FDICopy(State->Context, ExtractFileName(cabinet).c_str(), ExtractFilePath(cabinet).c_str(), 0, Notify,
                         nullptr, this);
        }
        CabCheck(ok);
        // A library error ends the run after what it reported, and a cabinet
        // missing from the set ends it where it is needed, said as such:
        // neither is a stop of the user's, which is not reported for them.
        if (!State->Missing.empty())
            ReportUnreached();
        if (GetCancel() || State->Error.fError || !State->Missing.empty() || State->NextCabinet.empty())
            break;
        // Only the file-name part, in the set's folder; a set that names a
        // cabinet twice ends there.
        std::string next = HeaderVolumeName(cabinet, State->NextCabinet);
        if (next.empty() || seen.find("|" + ExtractFileName(next) + "|") != std::string::npos)
            break;
        // A cabinet the library already joined for a folder running on was
        // asked for then: it is not asked for twice.
        if (next == State->JoinedAsked) {
            next = State->Joined;
        } else {
            if (!GetNextVolume(next, State->Place + 1, true)) {
                if (!GetCancel())
                    State->Missing = next;
                break;
            }
            ++State->Place;
        }
        State->JoinedAsked.clear();
        seen += ExtractFileName(next) + "|";
        cabinet = next;
        State->CameFromPrevious = true;
        TotalPackedSize = TotalUnpackedSize = 0;
        if (!BuildRecoveryHeadArray(cabinet))
            break;
    }
}

void TUnCab::FailUndecoded(const std::string& name, const std::string& why, int code)
{
    FailUnbegun(name, why, VolumeName, code);
}

void TUnCab::ReportUnreached()
{
    // The selected files of the cabinet that the run stopped before, at the
    // missing cabinet, are named and end as failed: none is lost in silence.
    const std::string why = "the run stopped before it at " + ExtractFileName(State->Missing) + ", which is not there";
    for (size_t i = State->Reached; i < State->Selected.size(); ++i)
        FailUndecoded(State->Selected[i], why, E_BROKENCHAIN);
    State->Reached = State->Selected.size();
}

void TUnCab::FailContinuedFile(const std::string& name, const std::string& previous)
{
    if (GetCancel() || !CheckWildCard2(this, name, FileSpec, RecurseDirs, &ExcludeSpec))
        return;
    // Its data begin in a cabinet the run did not read: the one the header
    // names is missing or no part of this set (said once for the set), or
    // the header names none.
    std::string why = "it is continued from the previous cabinet";
    const std::string path = previous.empty() ? std::string() : HeaderVolumeName(VolumeName, previous);
    if (path.empty())
        why += ", which this cabinet does not name";
    else if (!FileExists(path))
        why += ", " + ExtractFileName(path) + ", which is not there";
    else
        why += ", " + ExtractFileName(path) + ", which does not continue into this one";
    FailUndecoded(name, why, E_BROKENCHAIN);
}

void TUnCab::FailUnreadableCabinet()
{
    // The library reads none of the cabinet's files: each selected file its
    // header lists (as the lister shows them) fails by name, with what keeps
    // the library from the header as far as it can be seen.
    const std::string& cabinet = State->Reading;
    const std::int64_t start = cabinet == ArchiveFile() ? std::max<std::int64_t>(ArchiveStartOffset, 0) : 0;
    TFileStream32 file(cabinet, fmOpenRead | fmShareDenyWrite);
    TCabinetSetInfo info;
    std::vector<TCabinetFileEntry> entries;
    std::string fault;
    if (file.Valid() && ReadCabinetSetInfo(file, start, file.Size(), info)) {
        std::int64_t cutAt = -1;
        entries = ReadCabinetFileEntries(file, start, file.Size(), info, cutAt);
        fault = CabinetHeaderFault(info, cutAt);
    }
    if (fault.empty())
        fault = State->Error.erfType == FDIDAMAGE_CUT_OFF ? "the cabinet ends inside its header"
                                                          : "the cabinet library finds its header malformed";
    const std::string why = "the cabinet cannot be read: " + fault;
    bool named = false;
    for (const TCabinetFileEntry& entry : entries) {
        const std::string name = CabinetEntryName(*this, entry.RawName, entry.Attributes);
        // A file begun in the cabinet before was decoded there.
        if (CabinetEntryIsFolder(entry.Attributes, entry.Size) ||
            (State->CameFromPrevious && entry.ContinuedFromPrevious()) || !CheckWildCard2(this, name, FileSpec, RecurseDirs, &ExcludeSpec))
            continue;
        FailUndecoded(name, why, E_CORRUPTINPUT);
        named = true;
    }
    // Said of the cabinet when no file was named, and for the files whose
    // entries are lost with the header's damage.
    const int lost = info.Files - static_cast<int>(entries.size());
    if (lost > 0)
        RaiseErrorStr(cabinet, fault + "; " + std::to_string(lost) + " of its " + std::to_string(info.Files) +
                                   " files cannot be named",
                      VolumeName, E_CORRUPTINPUT);
    else if (!named)
        RaiseErrorStr(cabinet, fault, VolumeName, E_CORRUPTINPUT);
}

void TUnCab::DoCabinetInfo(const std::string& nextCabinet, const std::string& nextDisk, const std::string& cabinetPath,
                           int, int, bool& abort)
{
    if (State->KeepInfo) {
        State->NextCabinet = nextCabinet;
        State->NextDisk = nextDisk;
        State->CabinetPath = cabinetPath;
        State->KeepInfo = false;
    }
    abort = false;
}

bool TUnCab::DoExtractFile(const std::string& storedName, std::int64_t size, WORD date, WORD time, WORD attributes)
{
    StoredName = storedName;
    if (CabinetEntryIsFolder(attributes, size))
        return false;  // folders come into being with their files
    if (!CheckWildCard2(this, StoredName, FileSpec, RecurseDirs, &ExcludeSpec) || GetCancel())
        return false;
    if (State->Reached < State->Selected.size() && State->Selected[State->Reached] == StoredName)
        ++State->Reached;
    State->EntrySize = size;
    InflateRec = TInflateRec{};
    InflateRec.UnpackedSize = size;
    InflateRec.PackedSize = size;
    InflateRec.ProgressTotal = TotalUnpackedSize;
    State->EntryDate = static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time);
    EntryDosDate = State->EntryDate;
    FileDate = ConvertDate(State->EntryDate);
    SetFilename(StoredName);
    if (FilenameRefused) {
        // Reported by SetFilename: this file alone is passed over, and
        // counts as failed.
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        doOnEnd(32, 0);
        return false;
    }
    if (!doOnBegin(false)) {
        AdjustProgress(InflateRec);
        return false;
    }
    State->Out = nullptr;
    if (!Open_OutFile(State->Out, Filename, StoredName)) {
        ReportOpenFailure(Filename);
        FailEntry(InflateRec);
        doOnEnd(32, Crc32Val);
        return false;
    }
    Crc32Val = 0xFFFFFFFFu;
    BeginEntryOutput(size);
    State->Decoding = true;
    return true;
}

void TUnCab::DoCloseOutFile(bool decoded, WORD date, WORD time, WORD attributes, bool& abort)
{
    State->Decoding = false;
    const bool whole = decoded && EntrySizeAgrees(true) && !EntryWriteFailed && !DiskFull && !GetCancel();
    if (!decoded && !GetCancel() && !State->Missing.empty())
        RaiseErrorStr(StoredName, "its data run on into " + ExtractFileName(State->Missing) + ", which is not there",
                      VolumeName, E_BROKENCHAIN);
    else if (!decoded && !GetCancel())
        RaiseErrorStr(StoredName, DamageWords(State->Damage, GetCompressMethodStr(State->DamageMethod, 0)), VolumeName,
                      E_CORRUPTINPUT);
    if (!whole) {
        FailEntry(InflateRec);
        DiscardOutput(State->Out, Filename);
    } else {
        CloseAndSetDate(State->Out, Filename, static_cast<std::int32_t>((static_cast<std::uint32_t>(date) << 16) | time),
                        attributes);
    }
    if (FileAccessMethod == faFile)
        delete State->Out;
    State->Out = nullptr;
    BeginEntryOutput(-1);
    // The library checked the data; the verdict is whether it held.
    doOnEnd(32, Crc32Val);
    abort = GetCancel();
}

void TUnCab::DoNextCabinet(std::string& nextCabinet, std::string& cabinetPath, bool& abort)
{
    std::string name = HeaderVolumeName(ArchiveFile(), nextCabinet);
    const std::string asked = name;
    if (name.empty() || !GetNextVolume(name, State->Place + 1, true)) {
        if (!name.empty() && !GetCancel())
            State->Missing = name;
        abort = true;
        return;
    }
    ++State->Place;
    State->JoinedAsked = asked;
    State->Joined = name;
    VolumeName = name;
    nextCabinet = ExtractFileName(name);
    cabinetPath = ExtractFilePath(name);
    abort = false;
}
