/*
 * Runs the extraction shared by the LZH-family extractors: a header walk builds the selected
 * entries, then each entry is decoded in order. _Extract clears the entry list and calls
 * BuildHeadArray. That calls the subclass's Walk, which hands each header to Select to be named,
 * filtered and added to the totals. ProcessHeaders then sets the per-entry state and calls
 * OpenAndExtractFile. It treats folders, links and methods without a decoder apart, and sends data
 * entries to DecodeEntry. DecodeEntry picks the decoder by codec and feeds it packed bytes through
 * a source bounded by the entry's packed size. The written data pass through ExtractWriteProc,
 * which keeps the CRC of the width CrcWidth gives. m_entries, Current and m_inflater last one
 * _Extract and are reset at its end.
 */
#include "zadunlzhbase.h"

#include "archive/zadlarc.h"

#include "archive/zadcrc.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadlh1.h"
#include "archive/zadlzhmacbinary.h"
#include "archive/zadzlib.h"

#include <algorithm>
#include <optional>

namespace {

// The unit of every buffer here: no source read asks for more than 32768 bytes.
constexpr int kBlock = 32768;

// The entry's packed bytes in, its decoded bytes out, for the LZW
// decoder's byte interfaces.
class TEntryPipe : public TLzwSource, public TLzwSink {
public:
    // Only references to the source and sink are held, so the pipe must not outlive them;
    // DecodeEntry keeps it inside the one case that uses it.
    TEntryPipe(const TLzhSource& read, const TLzhSink& write) : m_read(read), m_write(write) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t cap) override
    {
        // The request is capped at kBlock so that it fits the int32 count; a cap of 100000 asks
        // for 32768.
        return static_cast<std::size_t>(m_read(buffer, static_cast<std::int32_t>(std::min<std::size_t>(cap, kBlock))));
    }
    bool Write(const std::uint8_t* data, std::size_t count) override
    {
        return m_write(data, static_cast<std::int32_t>(count));
    }

private:
    const TLzhSource& m_read;
    const TLzhSink& m_write;
};

// Stored data: the declared size is copied; data that ends first fails.
bool Copy(std::int64_t size, const TLzhSource& source, const TLzhSink& sink)
{
    std::vector<std::uint8_t> buf(kBlock);
    while (size > 0) {
        // For a size of 40000 the first request is 32768 and the second 7232.
        const std::int32_t got = source(buf.data(), static_cast<std::int32_t>(std::min<std::int64_t>(size, kBlock)));
        // A source that gives 0 or less before the size is reached, or a sink that refuses, ends
        // the copy as failed.
        if (got <= 0 || !sink(buf.data(), got))
            return false;
        size -= got;
    }
    return true;
}

}  // namespace

TUnLzhBase::TUnLzhBase(TComponent* owner) : TUnBase(owner) {}

TUnLzhBase::~TUnLzhBase() = default;

void TUnLzhBase::_Extract(TStream32*& inStream, TStream32* outStream)
{
    m_entries.clear();
    try {
        // Headers are processed only when at least one entry was selected.
        if (BuildHeadArray(inStream) > 0)
            ProcessHeaders(inStream, outStream);
    } catch (...) {
        // The counts and events carry the outcome.
    }
    // Clearing after the run, together with resetting Current, leaves no pointer into the freed
    // list and drops the reused inflater.
    m_entries.clear();
    m_inflater.reset();
    Current = nullptr;
}

int TUnLzhBase::BuildHeadArray(TStream32* in)
{
    Timer.Suspend();
    // The name bookkeeping starts afresh so that nothing of an earlier archive carries into this
    // walk.
    m_names = {};
    Walk(in);
    Timer.Resume();
    return static_cast<int>(m_entries.size());
}

void TUnLzhBase::Select(TLzhEntry e)
{
    // The name passes through m_names before it is matched, so the masks see the adjusted name.
    // NameRemark keeps what ProcessHeaders reports about it.
    e.StoredName = m_names.Of(std::move(e.StoredName), e.IsDirectory, e.NameRemark);
    if (!CheckWildCard2(this, e.StoredName, FileSpec, RecurseDirs, &ExcludeSpec))
        return;
    // Only selected entries add to the totals. The unsigned casts below keep a date of 2044 or
    // later, whose year field sets the top bit, above earlier dates instead of below them.
    TotalPackedSize += e.PackedSize;
    TotalUnpackedSize += e.UnpackedSize;
    // Dates compare in the DOS order: the date in the high word.
    if (static_cast<std::uint32_t>(e.DosDateTime) > static_cast<std::uint32_t>(MaxFileDate))
        MaxFileDate = e.DosDateTime;
    m_entries.push_back(std::move(e));
}

void TUnLzhBase::WalkEnded(TLzhRead how, const std::string& damage)
{
    // Only a damaged header is reported, with the walker's description; the entries read before it
    // stay selected.
    if (how == TLzhRead::Bad)
        RaiseErrorStr(ArchiveFile(), damage, VolumeName, E_BADHEADR);
}

// This base answers false, so an encrypted entry takes the failing branch in OpenAndExtractFile.
bool TUnLzhBase::Unlock(TStream32*, const TLzhEntry&) { return false; }

void TUnLzhBase::ProcessHeaders(TStream32* in, TStream32* out)
{
    // Each write then subtracts from this, clamped so it never goes below 0.
    RemainingUnpackedSize = TotalUnpackedSize;
    for (const TLzhEntry& e : m_entries) {
        if (GetCancel())
            break;
        // Current points into m_entries for the length of one entry, so the list must not change
        // during this loop.
        Current = &e;
        EntryDosDate = e.DosDateTime;
        FileDate = ConvertDate(e.DosDateTime);
        StoredName = e.StoredName;
        SetFilename(StoredName);
        // The remark is reported under the output name when extracting to files, otherwise under
        // the stored name.
        if (!e.NameRemark.empty())
            RaiseErrorStr(FileAccessMethod == faFile && !Filename.empty() ? Filename : StoredName, e.NameRemark,
                          VolumeName, E_INVALIDFILENAME);
        // InflateRec is rebuilt for every entry, so no field of the previous entry carries over.
        InflateRec = TInflateRec{};
        InflateRec.BitFlag = e.Flags;
        InflateRec.CompressMethod = static_cast<std::uint32_t>(e.Method);
        InflateRec.PackedSize = e.PackedSize;
        InflateRec.UnpackedSize = e.UnpackedSize;
        InflateRec.ProgressTotal = TotalUnpackedSize;
        OpenAndExtractFile(in, out, e);
    }
    Current = nullptr;
}

bool TUnLzhBase::Inflate(TStream32* in, TStream32*& out, const TLzhEntry& e)
{
    // The inflater is made at the first deflate entry and reused through Restart for the rest of
    // the run.
    if (!m_inflater)
        m_inflater = std::make_unique<TDecompressStream>(nullptr, emNone, -15);
    TDecompressStream& ds = *m_inflater;
    // Restart bounds the input to the entry's packed size.
    ds.Restart(in, e.Encrypted ? emZIP_v2 : emNone, e.PackedSize);
    ds.CancelRef = CancelRef;
    std::vector<std::uint8_t> buf(kBlock);
    bool ok = true;
    while (!GetCancel()) {
        ProcessMessages();
        const std::uint64_t before = ds.TotalOut();
        const std::int32_t n = ds.Read(buf.data(), kZadTransferSize, kBlock);
        // Output is counted from TotalOut, not from n, so the bytes decoded in a round that ends
        // in an error are still written.
        const auto got = static_cast<std::int32_t>(ds.TotalOut() - before);
        if (got > 0) {
            ExtractWriteProc(out, buf.data(), false, CrcWidth(), got, dtData);
            RemainingUnpackedSize -= std::min<std::int64_t>(got, RemainingUnpackedSize);
            if (EntryWriteFailed)
                break;
        }
        doBranchProgress(std::min(EntryWritten, e.UnpackedSize), e.UnpackedSize, TotalUnpackedSize);
        // A negative read means damaged data; the caller then reports it.
        if (n < 0) {
            ok = false;
            break;
        }
        // Stopping when a round yields nothing keeps a truncated stream from looping forever.
        if (ds.StreamEnd() || got == 0)
            break;
    }
    // Detaching the input leaves the reused inflater holding no stream between entries.
    ds.Restart(nullptr, emNone, -1);
    return ok;
}

bool TUnLzhBase::PassOver(const std::uint8_t* data, std::int32_t count)
{
    // A negative limit means none. With a limit of 1000, 900 bytes already written and a count of
    // 200, the count passes the 100 left, so the entry is refused.
    if (EntryLimit >= 0 && count > EntryLimit - EntryWritten) {
        EntryTooLong = EntryWriteFailed = true;
        return false;
    }
    // Bytes the MacBinary cut passes over are not written, but they still enter the CRC and the
    // written count, so the check covers all the decoded data.
    UpdateCrcBuffer(CrcWidth(), data, count);
    EntryWritten += count;
    RemainingUnpackedSize -= std::min<std::int64_t>(count, RemainingUnpackedSize);
    return !GetCancel();
}

bool TUnLzhBase::DecodeEntry(TStream32* in, TStream32*& outStream, const TLzhEntry& e)
{
    const TLzhCodec codec = e.Codec.Codec;
    // Deflate reads the input itself through the inflater, not through the source and sink below.
    if (codec == TLzhCodec::Deflate) {
        if (!Inflate(in, outStream, e)) {
            RaiseErrorStr(StoredName, "damaged deflate data", VolumeName, E_BADBLOCK);
            return false;
        }
        return EntrySizeAgrees(true);
    }
    std::int64_t left = e.PackedSize;
    const std::int64_t total = e.UnpackedSize;
    const TLzhSource source = [&](std::uint8_t* buf, std::int32_t count) -> std::int32_t {
        // With 5000 packed bytes left and a request of 32768, 5000 are read. The next call returns
        // 0, which the decoders take as the end of input.
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(std::min(count, kBlock), left));
        if (want <= 0)
            return 0;
        const std::int32_t got = std::max(ReadProc(in, nullptr, buf, e.Encrypted, 0, want, dtData), 0);
        left -= got;
        return got;
    };
    // Answering false on a write failure or a cancel stops the decoder.
    const TLzhSink write = [&](const std::uint8_t* buf, std::int32_t count) {
        ExtractWriteProc(outStream, const_cast<std::uint8_t*>(buf), false, CrcWidth(), count, dtData);
        RemainingUnpackedSize -= std::min<std::int64_t>(count, RemainingUnpackedSize);
        doBranchProgress(std::min(EntryWritten, total), total, TotalUnpackedSize);
        ProcessMessages();
        return !EntryWriteFailed && !GetCancel();
    };
    std::optional<TMacBinaryCut> mac;
    // A Mac file's data go to the cut first, which writes part of them through write and passes
    // the rest to PassOver.
    if (e.MacFile)
        mac.emplace(total, write, [this](const std::uint8_t* buf, std::int32_t count) { return PassOver(buf, count); });
    const TLzhSink sink = mac ? TLzhSink([&mac](const std::uint8_t* buf, std::int32_t count) { return mac->Feed(buf, count); })
                              : write;
    bool good = false;
    switch (codec) {
    case TLzhCodec::Stored: good = Copy(total, source, sink); break;
    case TLzhCodec::ZooLzw: {
        TEntryPipe pipe(source, sink);
        // m_lzw holds the LZW buffers and is reused from entry to entry.
        good = DecodeZooLzw(pipe, pipe, m_lzw) == TLzwResult::Ok;
        break;
    }
    case TLzhCodec::Dynamic: good = Lh1Decode(total, source, sink) == TLzhResult::Ok; break;
    case TLzhCodec::Static:
        // The dictionary and position bits are the ones MethodOf chose from the method id.
        good = m_lzh.Decode(TLzhParams{e.Codec.DicBits, e.Codec.PBits, e.Codec.Codes}, total, source, sink) == TLzhResult::Ok;
        break;
    case TLzhCodec::LArcLzs: good = LArcLzsDecode(total, source, sink) == TLzhResult::Ok; break;
    case TLzhCodec::LArcLz5: good = LArcLz5Decode(total, source, sink) == TLzhResult::Ok; break;
    default: break;
    }
    // The cut is finished only after a good decode.
    if (good && mac)
        good = mac->Finish();
    if (good)
        return EntrySizeAgrees(true);
    // A write failure or a cancel ends the entry without calling the data damaged.
    if (EntryWriteFailed || GetCancel())
        return false;
    if (codec == TLzhCodec::Stored)
        EntrySizeAgrees(true);  // the data ended before the declared size: 25193
    else
        RaiseErrorStr(StoredName, "damaged packed data", VolumeName, E_BADBLOCK);
    return false;
}

bool TUnLzhBase::OpenAndExtractFile(TStream32* in, TStream32* out, const TLzhEntry& e)
{
    const BYTE width = CrcWidth();
    if (FilenameRefused) {
        AdjustProgress(InflateRec);
        ForceCrcFail = true;
        return doOnEnd(width, e.Crc);
    }
    if (!doOnBegin(e.IsDirectory)) {
        AdjustProgress(InflateRec);
        return false;
    }
    TStream32* outStream = out;
    try {
        // Both CRCs start afresh because CrcWidth decides at the end which one counts.
        Crc16Val = 0;
        Crc32Val = CRC_MASK;
        Encrypted = !e.IsDirectory && e.Encrypted;
        SetEncryptionMethod(Encrypted ? emZIP_v2 : emNone);
        if (e.IsDirectory) {
            NoteFolderStamp(Filename, e.Stamp, e.DosDateTime);
            // A folder is created only when extracting to files with CreateStoredDirs set; failing
            // to create it fails the entry.
            if (FileAccessMethod == faFile && CreateStoredDirs && !MakeEntryFolder(Filename))
                ForceCrcFail = true;
            // The stored CRC is copied into the computed one, so the check of an entry without
            // data agrees.
            Crc16Val = static_cast<std::uint16_t>(e.Crc);
            Crc32Val = e.Crc;
        } else if (e.IsLink && FileAccessMethod == faFile) {
            // The header's CRC is of no data: the link is the entry.
            if (e.LinkTarget.size() > static_cast<size_t>(kMaxLinkText)) {
                // A target longer than kMaxLinkText is refused before any link is made.
                RaiseErrorStr(Filename, kLinkTooLong, VolumeName, E_WRITE);
                FailEntry(InflateRec);
            } else if (!MakeEntryLink(e.LinkTarget, e.Stamp, e.DosDateTime)) {
                FailEntry(InflateRec);
            } else {
                AdjustProgress(InflateRec);
            }
            Crc16Val = static_cast<std::uint16_t>(e.Crc);
            Crc32Val = e.Crc;
        } else if (e.IsLink) {
            // Other targets than files get the link's text as its data.
            if (!RoomForEntry(e.UnpackedSize) || !Open_OutFile(outStream, Filename, StoredName)) {
                if (!FilenameRefused && FileAccessMethod == faFile)
                    ReportOpenFailure(Filename);
                FailEntry(InflateRec);
            } else {
                BeginEntryOutput(e.UnpackedSize);
                ExtractWriteProc(outStream, const_cast<char*>(e.LinkTarget.data()), false, width,
                                 static_cast<std::int32_t>(e.LinkTarget.size()), dtData);
                RemainingUnpackedSize -= std::min<std::int64_t>(e.UnpackedSize, std::max<std::int64_t>(RemainingUnpackedSize, 0));
                if (EntryWriteFailed || DiskFull || GetCancel()) {
                    FailEntry(InflateRec);
                    DiscardOutput(outStream, Filename);
                } else {
                    CloseAndSetDate(outStream, Filename, e.DosDateTime, 0x20, e.Stamp);
                }
                // The header's CRC is of no data: the text written is the entry.
                Crc16Val = static_cast<std::uint16_t>(e.Crc);
                Crc32Val = e.Crc;
            }
        } else if (e.Codec.Codec == TLzhCodec::Unsupported) {
            // Nothing is created for a method without a decoder.
            RaiseErrorStr(StoredName, e.MethodName.empty() ? "" : "method " + e.MethodName, VolumeName,
                          E_UNSUPPORTEDMETHOD);
            FailEntry(InflateRec);
        } else if (in->Seek(e.DataOffset, soBeginning) != e.DataOffset ||
                   (Encrypted && !Unlock(in, e))) {
            FailEntry(InflateRec);
            Filename = StoredName;
        } else if (!RoomForEntry(e.UnpackedSize)) {
            FailEntry(InflateRec);
        } else if (!Open_OutFile(outStream, Filename, StoredName)) {
            ReportOpenFailure(Filename);
            FailEntry(InflateRec);
        } else {
            BeginEntryOutput(e.UnpackedSize);
            const bool decoded = DecodeEntry(in, outStream, e);
            // Any of the four conditions fails the entry and discards the partial output.
            if (!decoded || EntryWriteFailed || DiskFull || GetCancel()) {
                FailEntry(InflateRec);
                DiscardOutput(outStream, Filename);
            } else {
                CloseAndSetDate(outStream, Filename, e.DosDateTime, RestoreFileAttr ? e.Attributes : 0x20, e.Stamp);
            }
        }
    } catch (...) {
        ForceCrcFail = true;
        EndEntryOutput(outStream, out, true);
    }
    EndEntryOutput(outStream, out, false);
    // Data without a stored check are taken as they came, whole.
    const std::uint32_t computed = width == 16 ? Crc16Val : Crc32Val;
    return doOnEnd(width, e.HasCrc ? e.Crc : computed);
}
