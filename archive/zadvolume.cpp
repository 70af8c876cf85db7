/*
 * Names, asks for and opens the further volumes of archives in several files, and reads a split or
 * spanned ZIP as one stream. The name builders only compute strings. The askers pass such a name
 * to OnNextVolume with the timer suspended and, when the handler is assigned, repeat it until the
 * file exists or the user cancels; then they open it and update VolumeName, ArchiveSize and the
 * volume counters. A failure either ends the header walk (NextHeaderOffset set to EndOffset) or
 * cancels or stops the run. TDiskSpannObj asks for spanned disks in the order last, first, next
 * until CheckDisk accepts one. TZipSetReader keeps one buffered part open and moves into the next
 * while the span set by FollowUntil goes on.
 */
#include "archive/zadvolume.h"

#include "archive/zadaes.h"
#include "archive/zadgbls.h"
#include "rtl/findfile.h"
#include "rtl/sysutils.h"

#include <algorithm>
#include <cctype>

namespace {

// An empty string is not all digits, so a bare ".part" with nothing after it is never taken for a
// numbered part.
bool AllDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A name split into its folder (with its '/'), its stem and its extension
// (from the file name's last '.', kept whole).
struct NameParts {
    std::string folder, stem, ext;
    explicit NameParts(const std::string& name) : folder(ExtractFilePath(name))
    {
        const std::string file = name.substr(folder.size());
        // The last '.' is searched in the file part only, so a dot in a folder name never splits
        // it: "dir/arc.tar.gz" gives stem "arc.tar" and ext ".gz".
        const size_t dot = file.rfind('.');
        stem = dot == std::string::npos ? file : file.substr(0, dot);
        ext = dot == std::string::npos ? std::string() : file.substr(dot);
    }
};

// The time spent in the user's handlers is not the operation's.
struct SuspendTimer {
    TZipTimer& t;
    // The destructor resumes the timer even when the handler throws.
    explicit SuspendTimer(TZipTimer& timer) : t(timer) { t.Suspend(); }
    ~SuspendTimer() { t.Resume(); }
};

constexpr std::uint32_t kSpanSignature = 0x08074B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;

}  // namespace

// ---- names ------------------------------------------------------------------------------

std::string GetNextVolName(const std::string& name, int number, TNextVolumeName mode, bool longNames)
{
    if (name.empty() || number < 0 || number > 999)
        return {};
    const std::string digits = std::to_string(number);
    const size_t n = digits.size();
    const NameParts p(name);
    if (mode == nvChangeExt) {
        if (p.ext.empty())
            return p.folder + p.stem + digits;
        // Keeps the dot and 3 - n characters of the extension, so a longer one is cut too: ".jpeg"
        // with 5 gives ".jp5", and with 100 only the dot is kept, giving ".100".
        return p.folder + p.stem + p.ext.substr(0, 1 + 3 - n) + digits;
    }
    if (p.ext.empty())
        return {};
    if (longNames)
        return p.folder + p.stem.substr(0, 8 - n) + digits + p.ext;
    // The digits overwrite the stem's last n characters; a stem no longer than n is dropped, so
    // "ab.uue" with 123 gives "123.uue".
    return p.folder + p.stem.substr(0, p.stem.size() > n ? p.stem.size() - n : 0) + digits + p.ext;
}

namespace {

// The file of folder whose name is file's in another case: the first in
// name order when there are several; empty when there is none.
std::string NameInOtherCase(const std::string& folder, const std::string& file)
{
    std::string found;
    TSearchRec f;
    if (FindFirst(folder + "*", faAnyFile & ~faDirectory, f) != 0)
        return found;
    do {
        // Folders are passed over here as well; among several case variants the smallest in plain
        // byte order wins, so "ARC.Z01" beats "arc.z01".
        if (!(f.Attr & faDirectory) && SameText(f.Name, file) && (found.empty() || f.Name < found))
            found = f.Name;
    } while (FindNext(f) == 0);
    FindClose(f);
    return found;
}

}  // namespace

std::string HeaderVolumeName(const std::string& archiveFile, const std::string& headerName)
{
    // Only the part after the last '/', '\' or ':' is kept: "..\other\arc.z01" and "C:arc.z01"
    // both give "arc.z01".
    const size_t cut = headerName.find_last_of("/\\:");
    const std::string file = cut == std::string::npos ? headerName : headerName.substr(cut + 1);
    if (file.empty() || file == "." || file == "..")
        return {};
    const std::string folder = ExtractFilePath(archiveFile);
    // Writers on systems that ignore case store names in whatever case they
    // were typed; the set may lie beside in another (copied from a disc).
    if (!FileExists(folder + file)) {
        // The other-case search runs only when the exact name is missing; when neither exists the
        // exact name is still returned and the caller's existence check decides.
        const std::string other = NameInOtherCase(folder, file);
        if (!other.empty())
            return folder + other;
    }
    return folder + file;
}

std::string TZipCommon::GetNextVolumeName(const std::string& name, int number)
{
    if (name.empty() || number < 0)
        return {};
    const NameParts p(name);
    if (ArcType == atRar || ArcType == atRarExe) {
        // arc.part1.rar, arc.part01.rar ...: the number after ".part" steps
        // at the width it is written in.
        const size_t dot = p.stem.rfind('.');
        if (dot != std::string::npos) {
            const std::string part = p.stem.substr(dot);
            const std::string written = part.size() > 5 ? part.substr(5) : std::string();
            if (AllDigits(written) && LowerCase(part.substr(0, 5)) == ".part") {
                // Steps by number + 2, keeping the written width and the case of ".part":
                // "arc.Part01.rar" with 3 gives "arc.Part05.rar"; 98 widens it to "100". The
                // extension is always written ".rar".
                std::string next = std::to_string(number + 2);
                if (next.size() < written.size())
                    next.insert(0, written.size() - next.size(), '0');
                return p.folder + p.stem.substr(0, dot) + part.substr(0, 5) + next + ".rar";
            }
        }
        // Without a ".partN" stem the number cycles 0 to 99 and each wrap to 0 advances
        // VolumeLetter: after RestartVolumeNames set 'q', 0 gives ".r00" and 100 gives ".s00".
        number %= 100;
        if (number == 0)
            ++VolumeLetter;
    }
    // The stem loses its extension: an ARJ set with VolumeLetter 'a' and number 1 gives "arc.a01";
    // outside RAR a number above 99 gives an extension such as ".123" with no letter.
    std::string ext;
    if (number <= 9)
        ext = std::string(".") + VolumeLetter + "0" + std::to_string(number);
    else if (number <= 99)
        ext = std::string(".") + VolumeLetter + std::to_string(number);
    else
        ext = "." + std::to_string(number);
    return p.folder + p.stem + ext;
}

void TZipCommon::RestartVolumeNames(const std::string& first)
{
    // A RAR set's first volume is arc.rar, whose next is arc.r00 (the letter
    // before 'r' steps to it); an ARJ set's arc.arj, whose next is arc.a01.
    const std::string ext = LowerCase(NameParts(first).ext);
    // Comparing the lowered extension's second character with the original's tells the case:
    // "arc.RAR" sets 'Q', so the next is "arc.R00". Other extensions leave VolumeLetter as it was.
    if (ext == ".rar")
        VolumeLetter = ext[1] == NameParts(first).ext[1] ? 'q' : 'Q';
    else if (ext == ".arj")
        VolumeLetter = NameParts(first).ext[1];
}

std::string TZipCommon::GetNextVolumeName(const std::string& name, int& number, int total, bool lastIsName)
{
    // The caller's number is advanced before naming. With lastIsName a number reaching total gives
    // the name itself; otherwise 1 gives ".z01" and 100 gives ".z100", as only one-digit numbers
    // are padded.
    ++number;
    if (lastIsName && number >= total)
        return name;
    std::string digits = std::to_string(number);
    if (digits.size() < 2)
        digits.insert(0, 1, '0');
    return ChangeFileExt(name, ".z" + digits);
}

// ---- asking -------------------------------------------------------------------------------

bool TZipCommon::GetNextVolume(std::string& name, int volumeID, bool nameFromHeader)
{
    bool result = false;
    if (volumeID > kMaxVolumes) {
        RaiseErrorStr(ArchiveFile(), "", name, E_MAXVOLUMES);
    } else {
        if (nameFromHeader)
            name = HeaderVolumeName(ArchiveFile(), name);
        if (name.empty()) {
            RaiseErrorStr(ArchiveFile(), "", name, E_INVALIDFILENAME);
        } else {
            // A name without a folder is placed in the current directory, so FileExists and the
            // handler see a full path.
            if (ExtractFilePath(name).empty())
                name = IncludeTrailingPathDelimiter(_GetCurrentDir()) + name;
            bool exists = FileExists(name);
            if (OnNextVolume) {
                SuspendTimer suspended(Timer);
                // The handler is called again while the file named is missing after it returns; a
                // cancel stops the loop and cancels the run.
                for (;;) {
                    bool cancel = false;
                    OnNextVolume(this, name, volumeID, exists, cancel);
                    if (cancel) {
                        SetCancel(true);
                        break;
                    }
                    exists = FileExists(name);
                    if (exists) {
                        result = true;
                        break;
                    }
                }
            } else if (exists) {
                result = true;
            } else {
                RaiseErrorStr(ArchiveFile(), "OnNextVolume", name, E_REQUIREDEVENT);
            }
        }
    }
    if (result && VolumeNumberRef)
        ++*VolumeNumberRef;
    // Any failure, reported or cancelled, ends the header walk by moving the next header to
    // EndOffset.
    if (!result)
        NextHeaderOffset = EndOffset;
    return result;
}

bool TZipCommon::doGetNextVolume(TStream32*& stream, std::string& name)
{
    // Without a handler or a volume counter no next volume is sought, and nothing is reported.
    if (!OnNextVolume || !VolumeNumberRef)
        return false;
    const int number = *VolumeNumberRef;
    name = GetNextVolumeName(name, number);
    if (!GetNextVolume(name, number))
        return false;
    // The old stream is freed before the next opens, so on every later failure the caller is left
    // with null.
    delete stream;
    stream = nullptr;
    auto* f = new TFileStream32(name, fmOpenRead | fmShareDenyWrite);
    if (!f->Valid()) {
        // A volume that was there but does not open ends the walk.
        delete f;
        RaiseErrorStr(Filename, "", name, E_OPENERR);
        ArchiveSize = 0;
        NextHeaderOffset = EndOffset;
        return false;
    }
    ArchiveSize = f->Size();
    VolumeName = name;
    stream = f;
    return true;
}

bool TZipCommon::GetNextZipVolume(TStream32*& stream, int number, int total)
{
    // number is this call's copy, advanced by the name builder, so the volume asked for and stored
    // in VolumeNumber is number + 1, or + 2 when the archive's own name is passed over.
    VolumeName = GetNextVolumeName(ArchiveFile(), number, total, true);
    if (!OnNextVolume) {
        RaiseErrorStr(Filename, "OnNextVolume", VolumeName, E_REQUIREDEVENT);
        StopRun();
        return false;
    }
    TStream32* const old = stream;
    // Only pointer identity is checked, so it is taken before the delete; the AES input then
    // follows whatever stream the caller ends with.
    const bool aesReadsOld = old && AesInputStream() == old;
    delete stream;
    stream = nullptr;
    // A set written with local headers only has no .zip part of its own in
    // the numbering: it is passed over.
    if (HeadFlag == THeaderTypeState{htLocal} && SameText(VolumeName, ArchiveFile()))
        VolumeName = GetNextVolumeName(ArchiveFile(), number, total, true);
    bool cancel = false;
    bool found = false;
    {
        SuspendTimer suspended(Timer);
        do {
            cancel = false;
            OnNextVolume(this, VolumeName, number, FileExists(VolumeName), cancel);
            found = !cancel && FileExists(VolumeName);
        } while (!found && !cancel);
    }
    TStream32* opened = nullptr;
    if (found) {
        auto* f = new TFileStream32(VolumeName, fmOpenRead | fmShareDenyWrite);
        if (f->Valid()) {
            VolumeNumber = number;
            opened = f;
        } else {
            delete f;
        }
    }
    if (!opened) {
        // The caller is never left with the freed stream: it gets the
        // archive file again.
        auto* again = new TFileStream32(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
        if (again->Valid()) {
            stream = again;
        } else {
            delete again;
        }
        // A part refused while it is there is a cancel; one that is not
        // there, or does not open, ends the run for what it is.
        if (cancel && FileExists(VolumeName)) {
            SetCancel(true);
        } else {
            // A cancel is the only way out of the loop without the file, so no cancel here means
            // the file was found but did not open.
            if (cancel)
                RaiseErrorStr(Filename, "the part " + ExtractFileName(VolumeName) + " of the set is not there", VolumeName,
                              E_BROKENCHAIN);
            else
                RaiseErrorStr(Filename, "", VolumeName, E_OPENERR);
            StopRun();
        }
    } else {
        stream = opened;
    }
    if (aesReadsOld)
        SetAesInputStream(stream);
    return opened != nullptr;
}

bool TZipCommon::OpenNextZipVolume(TTempFileStream*& stream, int& number, int total)
{
    // ArchiveSize stays 0 until a part opens; here number is the caller's and stays advanced even
    // on failure.
    ArchiveSize = 0;
    VolumeName = GetNextVolumeName(ArchiveFile(), number, total, true);
    if (!OnNextVolume) {
        // Reported before the run is cancelled, which would report a cancel
        // in its place.
        RaiseErrorStr(Filename, "OnNextVolume", VolumeName, E_REQUIREDEVENT);
        SetCancel(true);
        return false;
    }
    delete stream;
    stream = nullptr;
    // A set written with local headers only has no .zip part of its own in
    // the numbering: it is passed over.
    if (HeadFlag == THeaderTypeState{htLocal} && SameText(VolumeName, ArchiveFile()))
        VolumeName = GetNextVolumeName(ArchiveFile(), number, total, true);
    bool cancel = false;
    bool found = false;
    {
        SuspendTimer suspended(Timer);
        do {
            cancel = false;
            OnNextVolume(this, VolumeName, number + 1, FileExists(VolumeName), cancel);
            found = !cancel && FileExists(VolumeName);
        } while (!found && !cancel);
    }
    if (found) {
        auto* f = new TTempFileStream(this, VolumeName, "", fmOpenRead | fmShareDenyWrite);
        if (f->Valid()) {
            ArchiveSize = f->Size();
            if (VolumeNumberRef)
                *VolumeNumberRef = number;
            VolumeNumber = number;
            stream = f;
            return true;
        }
        delete f;
    }
    if (cancel) {
        SetCancel(true);
    } else {
        RaiseErrorStr(Filename, "", VolumeName, E_OPENERR);
        *CancelRef = true;
    }
    return false;
}

TOnDiskError TZipCommon::InsertDiskQuestion()
{
    if (!OnInsertDisk)
        return nullptr;
    // The callable captures this, so it must not outlive the component; it suspends the timer
    // while OnInsertDisk runs.
    return [this](TObject*, bool& abort) {
        SuspendTimer suspended(Timer);
        OnInsertDisk(this, abort);
    };
}

// ---- spanned disks ----------------------------------------------------------------------

void TDiskSpannObj::Init(TZipCommon* owner)
{
    Owner = owner;
    DiskNumber = 0;
}

bool TDiskSpannObj::Ask(int which, bool& cancel)
{
    TZipCommon& o = *Owner;
    static const char* const kNames[] = {"OnGetZipLastDisk", "OnGetZipFirstDisk", "OnGetZipNextDisk"};
    // Any which of 2 or more selects OnGetZipNextDisk, which receives the number as text (3 gives
    // "3").
    const int kind = std::min(which, 2);
    const bool assigned = kind == 0 ? static_cast<bool>(o.OnGetZipLastDisk)
                                    : kind == 1 ? static_cast<bool>(o.OnGetZipFirstDisk) : static_cast<bool>(o.OnGetZipNextDisk);
    if (!assigned) {
        o.RaiseErrorStr(o.ArchiveFile(), kNames[kind], o.VolumeName, E_REQUIREDEVENT);
        *o.CancelRef = true;
        return false;
    }
    // Preset to true, so a handler that leaves cancel untouched counts as a refusal and cancels
    // the run.
    cancel = true;
    {
        SuspendTimer suspended(o.Timer);
        if (kind == 0)
            o.OnGetZipLastDisk(&o, cancel);
        else if (kind == 1)
            o.OnGetZipFirstDisk(&o, cancel);
        else
            o.OnGetZipNextDisk(&o, std::to_string(which), cancel);
    }
    if (cancel)
        o.SetCancel(true);
    return !cancel;
}

bool TDiskSpannObj::CheckDisk(std::int64_t offset)
{
    TZipCommon& o = *Owner;
    // Any exception in the drive query or the reading fails the check, so GetDisk asks again
    // rather than ending.
    try {
        const std::string file = o.ArchiveFile();
        auto report = [&o](const std::string& f, const std::string& m, const std::string& v, int code) {
            o.RaiseErrorStr(f, m, v, code);
        };
        if (!o.DiskManager.GetDriveInfo(file, nullptr, report, nullptr, o.InsertDiskQuestion(), true))
            return false;
        TFileStream32 f(file, fmOpenRead | fmShareDenyWrite);
        if (!f.Valid()) {
            o.RaiseErrorStr(file, "", o.VolumeName, E_OPENERR);
            return false;
        }
        const bool spanned = o.ArcType == atZipDS;
        const WORD labelled = o.DiskManager.ZipDiskNumber;
        // A disk whose label names another number is another disk, even
        // when a record happens to stand at the offset.
        if (spanned && labelled != 0 && labelled != DiskNumber)
            return false;
        // With offset negative or fewer than 30 bytes before the end, no signature is read: a
        // spanned disk passes only when its label names DiskNumber, a multi-volume set always
        // passes, other types fail.
        if (offset < 0 || offset > f.Size() - 30)
            return spanned ? labelled == DiskNumber : o.ArcType == atZipMV;
        std::uint8_t sig[4];
        if (f.Seek(offset, soBeginning) != offset || f.Read(sig, 4) != 4)
            return false;
        const std::uint32_t s = LoadLe32(sig);
        return s == kSpanSignature || s == kLocalSignature || s == kCentralSignature;
    } catch (...) {
        return false;
    }
}

bool TDiskSpannObj::GetDisk(TStream32*& stream, std::int64_t offset)
{
    TZipCommon& o = *Owner;
    delete stream;
    stream = nullptr;
    const std::string file = o.ArchiveFile();
    bool cancel = false;
    if (DiskNumber == 0) {
        // The last disk holds the central directory: detection must find
        // the end record on it.
        auto detect = [&] {
            // ArcType and HeadFlag are cleared before each detection so what an earlier disk
            // showed cannot carry over.
            o.ArcType = atNA;
            o.HeadFlag.Clear();
            o.SetArchiveFile(file);
        };
        detect();
        // The last disk is asked for until detection finds the ending record; offset plays no part
        // for it.
        while (!o.HeadFlag.Has(htEnding)) {
            if (!Ask(0, cancel))
                return false;
            detect();
        }
        if (!TRegisterVirOV::IsArcValid(o.ArcType)) {
            o.RaiseErrorStr(file, "", o.VolumeName, E_UNSUPPORTEDTYPE);
            *o.CancelRef = true;
            return false;
        }
        DiskNumber = 1;
    } else if (DiskNumber == 1) {
        while (!CheckDisk(offset))
            if (!Ask(1, cancel))
                return false;
        DiskNumber = 2;
    } else {
        while (!CheckDisk(offset))
            if (!Ask(DiskNumber, cancel))
                return false;
        ++DiskNumber;
    }
    auto* f = new TFileStream32(file, fmOpenRead | fmShareDenyWrite);
    if (!f->Valid()) {
        delete f;
        o.RaiseErrorStr(file, "", o.VolumeName, E_OPENERR);
        *o.CancelRef = true;
        return false;
    }
    o.ArchiveSize = f->Size();
    stream = f;
    return true;
}

// ---- the set reader -----------------------------------------------------------------------

TZipSetReader::TZipSetReader(TStream32* part, bool owned, int disk, TOpenPart open) : m_disk(disk), m_open(std::move(open))
{
    Adopt(part, owned);
}

TZipSetReader::~TZipSetReader()
{
    // The buffered stream reads from the part, so it must go first.
    m_buffered.reset();
    if (m_owned)
        delete m_part;
}

void TZipSetReader::Adopt(TStream32* part, bool owned)
{
    m_part = part;
    m_owned = owned;
    // A null part leaves size 0 and no buffered stream: Read gives 0 and Seek -1 until another
    // part opens.
    m_partSize = part ? part->Size() : 0;
    m_buffered = part ? std::make_unique<TBufferedReadStream32>(part) : nullptr;
    if (part)
        SetPartSize(m_disk, m_partSize);
}

std::int64_t TZipSetReader::PartSize(int disk) const
{
    return disk >= 0 && static_cast<size_t>(disk) < m_sizes.size() ? m_sizes[static_cast<size_t>(disk)] : -1;
}

void TZipSetReader::SetPartSize(int disk, std::int64_t size)
{
    if (disk < 0)
        return;
    // Growing fills the gap with -1: recording disk 3 in a list of one gives [s, -1, -1, size].
    if (m_sizes.size() <= static_cast<size_t>(disk))
        m_sizes.resize(static_cast<size_t>(disk) + 1, -1);
    m_sizes[static_cast<size_t>(disk)] = size;
}

bool TZipSetReader::Open(int disk, std::int64_t offset)
{
    m_buffered.reset();
    // A stream the reader was lent is never freed by it.
    TStream32* part = m_owned ? m_part : nullptr;
    m_part = nullptr;
    // An owned part is handed to the callback, which returns the new one through part; a lent part
    // is handed over as null so it stays with its owner.
    const bool ok = m_open && m_open(disk, offset, part);
    if (!ok) {
        // m_disk becomes -1 so the next SelectDisk opens again whatever disk it names.
        delete part;
        m_disk = -1;
        Adopt(nullptr, true);
        return false;
    }
    m_disk = disk;
    Adopt(part, true);
    return part != nullptr;
}

bool TZipSetReader::SelectDisk(int disk, std::int64_t offset)
{
    // Each selection starts a fresh span: base 0 and no span end, so reads stay in this part until
    // FollowUntil.
    m_partMissing = false;
    m_base = 0;
    m_spanEnd = 0;
    // The part already open is reused when it is the disk asked for; it is only rewound.
    if ((disk != m_disk || !m_buffered) && !Open(disk, offset)) {
        m_partMissing = true;
        return false;
    }
    return m_buffered->Seek(0, soBeginning) == 0;
}

std::int64_t TZipSetReader::Read(void* buffer, std::int64_t count)
{
    auto* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    while (done < count && m_buffered) {
        const std::int64_t n = m_buffered->Read(out + done, count - done);
        if (n > 0) {
            done += n;
            continue;
        }
        // The end of the part: the span goes on in the next one.
        const std::int64_t end = m_base + m_partSize;
        // A zero read before the part's end, or a span already covered, ends the read short rather
        // than changing part.
        if (m_buffered->Position() < m_partSize || end >= m_spanEnd)
            break;
        // offset tells the disk check how many bytes of the span remain: a part of 1000 bytes with
        // span end 1500 opens the next disk with 500, and its byte 0 becomes position 1000.
        if (!Open(m_disk + 1, m_spanEnd - end)) {
            m_partMissing = true;
            break;
        }
        m_base = end;
    }
    return done;
}

std::int64_t TZipSetReader::Seek(std::int64_t offset, TSeekOrigin origin)
{
    if (!m_buffered)
        return -1;
    std::int64_t p = offset;
    if (origin == soCurrent)
        p = m_base + m_buffered->Position() + offset;
    else if (origin == soEnd)
        p = Size() + offset;
    // Seeks outside the open part fail without moving: with base 1000 and part size 500, Seek(900)
    // gives -1 and Seek(1200) moves to byte 200 of the part.
    if (p < m_base || p > m_base + m_partSize)
        return -1;
    m_buffered->Seek(p - m_base, soBeginning);
    return p;
}

// Base 0, part 1000 and span end 1500 give 1500, so a seek from the end can land beyond the part
// and fail.
std::int64_t TZipSetReader::Size() { return std::max(m_base + m_partSize, m_spanEnd); }
