#include "archive/zaduntar.h"

#include "archive/zadcrc.h"
#include "archive/zadentrynames.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"

#include <algorithm>

namespace {

std::int32_t DosDateOf(const TTarEntry& e)
{
    return DateTimeToDosDateTime(UnixTimeToDateTime(UnixTime(e.MTime, e.MTimeNs)));
}

// A member name as a link names it: without "./" in front or '/' behind.
std::string LinkKey(std::string name)
{
    while (name.rfind("./", 0) == 0)
        name.erase(0, 2);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    return name;
}

bool IsSpecialFile(const TTarEntry& e) { return e.Type == '3' || e.Type == '4' || e.Type == '6'; }

const char* SpecialFileKind(const TTarEntry& e)
{
    return e.Type == '3' ? "character device" : e.Type == '4' ? "block device" : "FIFO";
}

// Why an archive that ended cleanly gave nothing to extract: tar takes such
// an archive without a word, but a run that writes nothing says why.
std::string NothingHeldText(const std::string& label, int namelessFolders)
{
    std::string words = label.empty() ? "the archive holds no member"
                                      : "the archive holds its volume label \"" + EscapeInvalidUtf8(label) + "\" and no member";
    if (namelessFolders == 1)
        words += " but a folder without a name, the target folder itself";
    else if (namelessFolders > 1)
        words += " but " + std::to_string(namelessFolders) + " folders without a name, the target folder itself";
    return words + "; nothing is written";
}

} // namespace

bool TUnTar::SupportsType(TArcType type) const { return type == atTar; }

void TUnTar::_Extract(TStream32*& inStream, TStream32* outStream)
{
    if (!inStream)
        return;
    try {
        TBufferedReadStream32 in(inStream);
        HeaderList = std::make_unique<TUnBaseHeaderObj>();
        m_entries.clear();
        m_files.clear();
        m_linked.clear();
        if (BuildHeadArray(&in) > 0)
            ProcessHeaders(&in, outStream);
    } catch (...) {
        // The count so far stands.
    }
    m_entries.clear();
    m_files.clear();
    m_linked.clear();
}

const TTarEntry* TUnTar::ContentOf(const TTarEntry& e) const
{
    const size_t i = static_cast<size_t>(&e - m_entries.data());
    if (!e.IsHardLink())
        return &e;
    const int k = i < m_linked.size() ? m_linked[i] : -1;
    return k >= 0 ? &m_files[static_cast<size_t>(k)] : nullptr;
}

int TUnTar::BuildHeadArray(TStream32* in)
{
    Timer.Suspend();
    TTarReader reader(*in, 0, NameDecoder, TranslateOemChar);
    TUnnamedEntries unnamed;
    TTarEntry e;
    bool damaged = false;
    int namelessFolders = 0;
    for (;;) {
        if (GetCancel())
            break;
        const TTarReader::TStep step = reader.Next(e);
        if (step == TTarReader::TStep::Damaged) {
            // Passed over as tar passes over it; the entries after it extract.
            RaiseErrorStr(ArchiveFile(), reader.Damage(), VolumeName, E_BADHEADR);
            damaged = true;
            continue;
        }
        if (step == TTarReader::TStep::Cut) {
            // The entries before the cut extract; the run says where it is.
            RaiseErrorStr(ArchiveFile(), reader.Damage(), VolumeName, E_BADHEADR);
            damaged = true;
            break;
        }
        if (step != TTarReader::TStep::Entry)
            break;
        // A folder without a name is the target folder itself.
        if (!NameTarEntry(e, unnamed)) {
            ++namelessFolders;
            continue;
        }
        const bool selected = CheckWildCard2(this, e.Name, FileSpec, RecurseDirs, &ExcludeSpec);
        // An entry whose data the archive holds whole, but not the padding
        // after them, extracts; the archive is still cut there, which is
        // said, as is a cut entry that is not selected (a selected one
        // fails with these words).
        if (!e.Cut.empty() && (!e.DataCut || !selected))
            RaiseErrorStr(e.Name, e.Cut, VolumeName, E_BADHEADR);
        if (!e.Listed()) {
            // Devices and FIFOs are not made: the run writes files, folders
            // and links. A selected one is said to be left out.
            if (IsSpecialFile(e) && selected)
                RaiseErrorStr(e.Name, std::string("it is a ") + SpecialFileKind(e) + ", which is not made", VolumeName,
                              E_SKIPPEDFILE);
            continue;
        }
        // A hard link names a member before it, whether or not that one is
        // selected.
        int linked = -1;
        if (e.IsHardLink()) {
            const std::string key = LinkKey(EscapeInvalidUtf8(e.LinkName));
            for (size_t k = m_files.size(); k-- > 0;)
                if (LinkKey(m_files[k].Name) == key) {
                    linked = static_cast<int>(k);
                    break;
                }
        } else if (e.IsFile()) {
            m_files.push_back(e);
        }
        const int ownFile = e.IsFile() && !e.IsHardLink() ? static_cast<int>(m_files.size()) - 1 : -1;
        if (!selected)
            continue;
        TUnBaseFileInfo info;
        info.HeaderOffset = e.HeaderOffset;
        info.ExternalAttr = e.IsDir() ? 16 : 128;
        HeaderList->AddItem(info, nullptr, 0);
        // DOS dates compare as unsigned numbers (from 2044 on the top bit is set).
        if (e.HasMTime && static_cast<std::uint32_t>(DosDateOf(e)) > static_cast<std::uint32_t>(MaxFileDate))
            MaxFileDate = DosDateOf(e);
        std::int64_t size = e.IsDir() ? 0 : e.FileSize();
        if (e.IsHardLink())
            size = linked >= 0 ? m_files[static_cast<size_t>(linked)].FileSize() : 0;
        else if (e.IsLink())
            size = static_cast<std::int64_t>(e.LinkName.size());
        TotalPackedSize = SaturatedAdd(TotalPackedSize, size);
        TotalUnpackedSize = SaturatedAdd(TotalUnpackedSize, size);
        m_entries.push_back(e);
        m_linked.push_back(linked >= 0 ? linked : ownFile);
    }
    if (!damaged && !GetCancel() && reader.Members() == namelessFolders)
        RaiseErrorStr(ArchiveFile(), NothingHeldText(reader.VolumeLabel(), namelessFolders), VolumeName, E_NOTHINGTODO);
    Timer.Resume();
    return HeaderList->Count();
}

void TUnTar::ProcessHeaders(TStream32* in, TStream32* out)
{
    RemainingUnpackedSize = TotalUnpackedSize;
    InflateRec.ProgressTotal = TotalUnpackedSize;
    m_writtenRel.assign(m_files.size(), std::string());
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        if (GetCancel() || DiskFull)
            break;
        const TTarEntry& e = m_entries[static_cast<size_t>(i)];
        CurrentFileInfo = HeaderList->FileLocationData(i);
        StoredName = e.Name;
        if (FileAccessMethod == faFile)
            SetFilename(StoredName);
        else
            Filename = StoredName;
        InflateRec.BitFlag = 0;
        InflateRec.CompressMethod = 0;
        const TTarEntry* content = ContentOf(e);
        InflateRec.PackedSize = InflateRec.UnpackedSize = e.IsDir()                    ? 0
                                                          : e.IsHardLink()              ? (content ? content->FileSize() : 0)
                                                          : e.IsLink()                 ? static_cast<std::int64_t>(e.LinkName.size())
                                                                                        : e.FileSize();
        EntryDosDate = e.HasMTime ? DosDateOf(e) : ArchiveDate;
        OpenAndExtractFile(in, out, e);
    }
}

bool TUnTar::OpenAndExtractFile(TStream32* in, TStream32* out, const TTarEntry& e)
{
    const std::string& where = FileAccessMethod == faFile ? Filename : StoredName;
    // A field that is no number leaves the entry without what it held (its
    // time or mode), as tar extracts it; the report says so, as it says what
    // else its header or the records before it hold that is odd.
    if (!FilenameRefused) {
        for (const auto& [code, words] : e.Remarks)
            RaiseErrorStr(where, words, VolumeName, code);
        if (!e.OddFields.empty())
            RaiseErrorStr(where, TarOddFieldsText(e), VolumeName, E_BADHEADR);
    }
    if (e.IsDir()) {
        if (UseStoredDirs && !FilenameRefused) {
            TEntryStamp stamp;
            if (e.HasMTime)
                stamp.Time = UnixTime(e.MTime, e.MTimeNs);
            stamp.Mode = e.Mode;
            NoteFolderStamp(Filename, stamp);
        }
        // A folder that cannot be made (reported with its reason) fails its
        // entry, as a file that cannot be written does.
        if (FileAccessMethod == faFile && CreateStoredDirs && UseStoredDirs && !FilenameRefused &&
            !MakeEntryFolder(Filename)) {
            ForceCrcFail = true;
            return doOnEnd(32, 0);
        }
        return true;
    }
    if (FilenameRefused) {
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        return doOnEnd(32, 0);
    }
    if (!doOnBegin(false)) {
        AdjustProgress(InflateRec);
        return false;
    }
    if (e.DataCut) {
        // What the archive holds of it is not the file: nothing is written.
        RaiseErrorStr(where, e.Cut, VolumeName, E_BADHEADR);
        FailEntry(InflateRec);
        return doOnEnd(32, 0);
    }
    if (e.IsContinued()) {
        // Its beginning is on a volume this archive is not: the piece alone
        // would be a file cut short at its start.
        RaiseErrorStr(where, "it continues a file begun on an earlier volume of the archive", VolumeName, E_BROKENCHAIN);
        FailEntry(InflateRec);
        return doOnEnd(32, 0);
    }
    if (e.UnknownType)
        RaiseErrorStr(where, std::string("its type '") + e.Type + "' is not one this reader knows; it is extracted as an ordinary file",
                      VolumeName, E_UNKNOWNFILETYPE);
    TEntryStamp stamp;
    if (e.HasMTime)
        stamp.Time = UnixTime(e.MTime, e.MTimeNs);
    if (e.IsLink() && !e.IsHardLink() && FileAccessMethod == faFile) {
        // A symbolic link is made as one, its text as stored.
        if (e.LinkName.size() > static_cast<size_t>(kMaxLinkText)) {
            RaiseErrorStr(Filename, kLinkTooLong, VolumeName, E_WRITE);
            FailEntry(InflateRec);
        } else if (!MakeEntryLink(e.LinkName, stamp)) {
            FailEntry(InflateRec);
        } else {
            AdjustProgress(InflateRec);
        }
        return doOnEnd(32, Crc32Val);
    }
    const TTarEntry* content = ContentOf(e);
    const size_t at = static_cast<size_t>(&e - m_entries.data());
    const int file = at < m_linked.size() ? m_linked[at] : -1;
    std::string* writtenAt = file >= 0 && static_cast<size_t>(file) < m_writtenRel.size() ? &m_writtenRel[static_cast<size_t>(file)] : nullptr;
    // A hard link to a file this run wrote becomes a second name of that
    // file, as tar makes it; to anything else (a member not extracted, a
    // file that was there before) or where the file system refuses, it
    // gets a copy of the member's content.
    if (e.IsHardLink() && FileAccessMethod == faFile && writtenAt && !writtenAt->empty() &&
        MakeEntryHardLink(*writtenAt)) {
        AdjustProgress(InflateRec);
        return doOnEnd(32, Crc32Val);
    }
    if (!content || (content->Sparse && content->SparseBad)) {
        // Nothing to write: a link to no member, or a map that cannot hold.
        if (!content)
            RaiseErrorStr(where, "hard link to " + EscapeInvalidUtf8(e.LinkName) + ", which the archive does not hold before it",
                          VolumeName, E_FILENOTFOUND);
        else
            RaiseErrorStr(where, "its sparse map does not fit its data", VolumeName, E_BADHEADR);
        FailEntry(InflateRec);
        return doOnEnd(32, 0);
    }
    TStream32* outStream = out;
    bool good = false;
    try {
        Crc32Val = CRC_MASK;
        if (!RoomForEntry(InflateRec.UnpackedSize)) {
            FailEntry(InflateRec);
        } else if (!Open_OutFile(outStream, Filename, StoredName)) {
            ReportOpenFailure(Filename);
            FailEntry(InflateRec);
        } else {
            BeginEntryOutput(InflateRec.UnpackedSize);
            std::int64_t left = 0;
            if (e.IsLink() && !e.IsHardLink()) {
                // Other targets than files get a symbolic link's text as its data.
                WriteBlockProc(outStream, const_cast<char*>(e.LinkName.data()), false, 32,
                               static_cast<std::int32_t>(e.LinkName.size()), dtData);
                RemainingUnpackedSize -= std::min<std::int64_t>(static_cast<std::int64_t>(e.LinkName.size()),
                                                                std::max<std::int64_t>(RemainingUnpackedSize, 0));
            } else {
                left = CopyContent(in, outStream, *content);
            }
            good = left == 0 && EntrySizeAgrees(true) && !EntryWriteFailed && !DiskFull && !GetCancel();
            if (good) {
                if (!e.IsLink() || e.IsHardLink())
                    stamp.Mode = e.Mode;
                if (writtenAt && writtenAt->empty())
                    *writtenAt = EntryRel();
                CloseAndSetDate(outStream, Filename, EntryDosDate, 0, stamp);
            } else {
                FailEntry(InflateRec);
                DiscardOutput(outStream, Filename);
            }
        }
    } catch (...) {
        good = false;
        ForceCrcFail = true;
        EndEntryOutput(outStream, out, true);
    }
    EndEntryOutput(outStream, out, false);
    // TAR keeps no CRC of the data: the entry passes when it was copied whole.
    if (!good)
        ForceCrcFail = true;
    return doOnEnd(32, Crc32Val);
}

bool TUnTar::WriteHole(TStream32*& outStream, std::int64_t length)
{
    if (length <= 0)
        return true;
    // A file gets a hole: the position moves on and the file system keeps
    // no blocks for it. Other targets get the zeros.
    if (FileAccessMethod == faFile && outStream && length <= EntryLimit - EntryWritten) {
        const std::int64_t at = outStream->Position();
        if (outStream->Seek(length, soCurrent) == at + length) {
            EntryWritten += length;
            RemainingUnpackedSize -= std::min(length, std::max<std::int64_t>(RemainingUnpackedSize, 0));
            return true;
        }
    }
    static const std::vector<std::uint8_t> zeros(65536, 0);
    while (length > 0 && !EntryWriteFailed && !GetCancel()) {
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(length, static_cast<std::int64_t>(zeros.size())));
        WriteBlockProc(outStream, const_cast<std::uint8_t*>(zeros.data()), false, 32, n, dtData);
        RemainingUnpackedSize -= std::min<std::int64_t>(n, std::max<std::int64_t>(RemainingUnpackedSize, 0));
        length -= n;
    }
    return length == 0;
}

std::int64_t TUnTar::CopyContent(TStream32* in, TStream32*& outStream, const TTarEntry& content)
{
    if (!content.Sparse) {
        if (in->Seek(content.DataOffset, soBeginning) != content.DataOffset)
            return InflateRec.UnpackedSize;
        TInflateRec rec = InflateRec;
        rec.PackedSize = rec.UnpackedSize = content.Size;
        return Unstore(in, outStream, 32, rec);
    }
    // The segments' bytes follow one another in the data; between them and
    // after the last the file has holes up to its real size. An empty
    // segment only marks where the file ends (GNU tar puts one at the real
    // size when the file ends in a hole): it is no data to place.
    std::int64_t at = 0, from = content.SegmentsOffset;
    for (const TTarSegment& seg : content.Segments) {
        if (seg.Size == 0)
            continue;
        if (!WriteHole(outStream, seg.Offset - at) || in->Seek(from, soBeginning) != from)
            return content.RealSize - at;
        TInflateRec rec = InflateRec;
        rec.PackedSize = rec.UnpackedSize = seg.Size;
        const std::int64_t left = Unstore(in, outStream, 32, rec);
        at = seg.Offset + seg.Size - left;
        if (left != 0 || EntryWriteFailed || GetCancel())
            return content.RealSize - at;
        from += seg.Size;
    }
    if (at < content.RealSize) {
        if (!WriteHole(outStream, content.RealSize - at))
            return content.RealSize - at;
        // A hole at the end of a file is only a position until the file is
        // given its length, as tar does, by truncating it to the real size.
        if (FileAccessMethod == faFile && outStream && outStream->Size() < content.RealSize) {
            try {
                outStream->SetSize(content.RealSize);
            } catch (const std::exception&) {
            }
            if (outStream->Size() != content.RealSize) {
                RaiseErrorStr(Filename, "", VolumeName, E_WRITE);
                return content.RealSize - outStream->Size();
            }
        }
    }
    return 0;
}
