// The library's streams against memory and temporary files.
#include "archive/zadbase.h"
#include "archive/zadcrc.h"
#include "archive/zadcrypt.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadstreams.h"
#include "test_support/small_disk.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Contents(TMemoryStream32& m) { return std::string(static_cast<char*>(m.Memory()), static_cast<size_t>(m.Size())); }

void Put(TStream32& s, const std::string& text) { s.WriteBuffer(text.data(), static_cast<std::int32_t>(text.size())); }

}  // namespace

TEST(MemoryStream32, GrowsInSteps)
{
    TMemoryStream32 m;
    Put(m, "x");
    EXPECT_EQ(m.Capacity(), 8192);
    m.SetPosition(0);
    Put(m, std::string(8193, 'a'));
    EXPECT_EQ(m.Capacity(), 16384);
    m.SetSize(0);
    EXPECT_EQ(m.Capacity(), 0);
    EXPECT_EQ(m.Memory(), nullptr);
}

TEST(MemoryStream32, SeekPastTheEndThenWrite)
{
    TMemoryStream32 m;
    Put(m, "abc");
    EXPECT_EQ(m.Seek32(5, 0), 5);
    char c;
    EXPECT_EQ(m.Read(&c, 1), 0);
    Put(m, "de");
    EXPECT_EQ(m.Size(), 7);
    EXPECT_EQ(Contents(m).substr(5), "de");
    EXPECT_THROW(m.Seek(std::int64_t{1} << 40, soBeginning), ERangeError);
}

TEST(MemoryStream32, LoadRefusesASourceAboveTwoGigabytes)
{
    TempDir dir;
    {
        TFileStream32 f(dir.Path("big"), fmCreate);
        ASSERT_TRUE(f.Valid());
        f.SetSize((3LL << 30) + 10);  // sparse: nothing is written
    }
    TMemoryStream32 m;
    Put(m, "kept");
    EXPECT_THROW(m.LoadFromFile(dir.Path("big")), EStreamError);
    EXPECT_EQ(Contents(m), "kept");  // not cut to its low 31 bits, not touched
    dir.Write("small", "whole");
    m.LoadFromFile(dir.Path("small"));
    EXPECT_EQ(Contents(m), "whole");
}

TEST(FileStream32, MissingFileGivesAnInvalidHandleAndNoException)
{
    TempDir dir;
    TFileStream32 f(dir.Path("missing"), fmOpenRead | fmShareDenyWrite);
    EXPECT_FALSE(f.Valid());
    char c;
    EXPECT_EQ(f.Read(&c, 1), 0);
    EXPECT_EQ(f.Size(), 0);
}

TEST(FileStream32, SixtyFourBitPositionsOnASparseFile)
{
    TempDir dir;
    const std::int64_t five = 5LL << 30;
    {
        TFileStream32 f(dir.Path("big"), fmCreate);
        ASSERT_TRUE(f.Valid());
        f.SetSize(five);
        EXPECT_EQ(f.Size(), five);
        EXPECT_EQ(f.Seek(five - 4, soBeginning), five - 4);
        Put(f, "tail");
        EXPECT_EQ(f.Seek32(0, 1), -1);  // beyond what a 32-bit seek reports
    }
    TFileStream32 f(dir.Path("big"), fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.Size(), five);
    f.Seek(-4, soEnd);
    char buf[4];
    f.ReadBuffer(buf, 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    EXPECT_THROW(f.ReadBuffer(buf, 1), EReadError);
}

TEST(StreamCopy, CountZeroCopiesTheWholeSourceFromItsStart)
{
    TMemoryStream32 src, dst;
    Put(src, "0123456789");
    src.SetPosition(7);
    EXPECT_EQ(dst.CopyFrom(&src, 0), 10);
    EXPECT_EQ(Contents(dst), "0123456789");
}

TEST(StreamCopy, CancelStopsBetweenChunks)
{
    TMemoryStream32 src, dst;
    Put(src, std::string(1000000, 'z'));
    src.SetPosition(0);
    bool cancel = false;
    dst.CancelRef = &cancel;
    static bool* s_cancel;
    static int s_pumps;
    s_cancel = &cancel;
    s_pumps = 0;
    // The pump runs the application's handlers; the third one cancels.
    ProcessMessagesHook = +[] {
        if (++s_pumps == 3)
            *s_cancel = true;
    };
    const std::int64_t n = dst.CopyFrom(&src, 0);
    ProcessMessagesHook = nullptr;
    EXPECT_EQ(n, 2 * 131072);
    EXPECT_EQ(dst.Size(), 2 * 131072);
    // Already cancelled: nothing at all.
    TMemoryStream32 dst2;
    dst2.CancelRef = &cancel;
    EXPECT_EQ(dst2.CopyFrom(&src, 0), 0);
}

TEST(CommentStream, ReadHonoursItsCountAndReadCommentItsBuffer)
{
    TMainCommentStream c;
    Put(c, "a comment of some length");
    EXPECT_TRUE(c.Changed);
    char small[8] = {};
    EXPECT_EQ(c.Read(small, 5), 5);
    EXPECT_EQ(std::string(small, 5), "a com");
    EXPECT_EQ(c.Position(), 0);
    char buf[10];
    std::fill(std::begin(buf), std::end(buf), '#');
    WORD len = 99;
    c.ReadComment(buf, 6, len);
    EXPECT_EQ(len, 6);
    EXPECT_EQ(std::string(buf, 10), "a comm####");
}

TEST(CommentStream, WriteCommentOnlyWhenChanged)
{
    TMemoryStream32 src;
    Put(src, "XXhello");
    src.SetPosition(2);
    TMainCommentStream c;
    EXPECT_EQ(c.CopyFrom(&src, 5), 5);
    EXPECT_EQ(c.CommentOffset, 2);
    EXPECT_FALSE(c.Changed);
    EXPECT_FALSE(c.WriteComment("hello", 5));
    EXPECT_TRUE(c.WriteComment("howdy", 5));
    EXPECT_EQ(Contents(c), "howdy");
    EXPECT_FALSE(c.WriteComment(nullptr, 3));
}

namespace {
struct TempOwner : TZipCommon {
    int moves = 0;
    void TempFileMoveFile(TObject* s, const std::string& to, const std::string& from, bool same) override
    {
        ++moves;
        TZipCommon::TempFileMoveFile(s, to, from, same);
    }
};
}  // namespace

TEST(TempFileStream, ReplacesTheTargetOnlyWhenComplete)
{
    TempDir dir;
    dir.Write("arc.zip", "old archive");
    TempOwner owner;
    owner.TempDir = dir.Root();
    {
        TTempFileStream t(&owner, dir.Path("arc.zip"), dir.Root(), fmCreate);
        ASSERT_TRUE(t.Valid());
        Put(t, "new archive");
        EXPECT_EQ(dir.Read("arc.zip"), "old archive");
    }
    EXPECT_EQ(owner.moves, 1);
    EXPECT_EQ(dir.Read("arc.zip"), "new archive");
    // Only the archive is left: the temporary file is gone.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(TempFileStream, CancelledBuildLeavesTheOldFile)
{
    TempDir dir;
    dir.Write("arc.zip", "old archive");
    TempOwner owner;
    owner.TempDir = dir.Root();
    {
        TTempFileStream t(&owner, dir.Path("arc.zip"), dir.Root(), fmCreate);
        Put(t, "half");
        owner.CancelFlag = true;
    }
    EXPECT_EQ(owner.moves, 0);
    EXPECT_EQ(dir.Read("arc.zip"), "old archive");
}

TEST(TempFileStream, CopyMoveCancelledMidwayLeavesTheOldFile)
{
    TempDir dir;
    dir.Write("arc.zip", "old archive");
    dir.Write("new.tmp", std::string(3000000, 'n'));  // several chunks
    TZipCommon owner;
    TMemoryStream32 sender;
    bool cancel = false;
    sender.CancelRef = &cancel;
    static bool* s_cancel;
    static int s_pumps;
    s_cancel = &cancel;
    s_pumps = 0;
    ProcessMessagesHook = +[] {
        if (++s_pumps == 2)
            *s_cancel = true;
    };
    owner.TempFileMoveFile(&sender, dir.Path("arc.zip"), dir.Path("new.tmp"), false);
    ProcessMessagesHook = nullptr;
    EXPECT_TRUE(dir.Read("arc.zip") == "old archive");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Root()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // no half-copied sibling left behind
    cancel = false;
    owner.TempFileMoveFile(&sender, dir.Path("arc.zip"), dir.Path("new.tmp"), false);
    EXPECT_TRUE(dir.Read("arc.zip") == std::string(3000000, 'n'));
}

namespace {

// An owner that records what the temporary streams tell it.
struct MoveWatcher : TZipCommon {
    std::vector<int> codes;
    int moveEnds = 0;
    MoveWatcher(const std::string& tempDir, const std::string& archive)
    {
        TempDir = tempDir;
        SetArchiveFile(archive);
        OnError = [this](TObject*, const std::string&, const std::string&, const std::string&, int code) {
            codes.push_back(code);
        };
        OnTmpFileMoveEnd = [this](TObject*) { ++moveEnds; };
    }
    std::string Said() const
    {
        std::string text;
        for (int c : codes)
            text += std::to_string(c) + " ";
        return text + "ends " + std::to_string(moveEnds);
    }
};

std::string ReadFile(const std::string& path)
{
    TMemoryStream32 m;
    m.LoadFromFile(path);
    return Contents(m);
}

// Builds an archive of `bytes` bytes for `target` in a temporary stream of
// the kind asked for, and frees it; answers what the owner was told and
// what stands at target.
std::string BuildInTempStream(bool inMemory, const std::string& tempDir, const std::string& target, std::size_t bytes)
{
    MoveWatcher owner(tempDir, target);
    {
        std::unique_ptr<TStream32> s;
        if (inMemory)
            s = std::make_unique<TTempMemStream>(&owner, target, fmCreate);
        else
            s = std::make_unique<TTempFileStream>(&owner, target, tempDir, fmCreate);
        Put(*s, std::string(bytes, 'n'));
    }
    const std::string now = ReadFile(target);
    return owner.Said() + "; " + (now == std::string(bytes, 'n') ? "new" : now);
}

}  // namespace

TEST(TempStreams, ANewArchiveTakesItsPlaceOrSaysWhyNot)
{
    for (const bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "file");
        TempDir temp;
        TempDir dir;
        dir.Write("arc.zip", "old archive");
        // Taken: nothing said, nothing left in the temporary folder. The
        // file stream tells the end of a move only for large archives.
        EXPECT_EQ(BuildInTempStream(inMemory, temp.Root(), dir.Path("arc.zip"), 1000),
                  inMemory ? "ends 1; new" : "ends 0; new");
        EXPECT_TRUE(temp.Names().empty());
        // A folder that does not exist: said, not lost.
        const std::string nowhere = dir.Path("gone/arc.zip");
        EXPECT_EQ(BuildInTempStream(inMemory, temp.Root(), nowhere, 1000),
                  inMemory ? "25350 ends 1; " : "25350 ends 0; ");
        EXPECT_TRUE(temp.Names().empty());
    }
}

TEST(TempStreams, AFullDiskIsSaidAndTheOldArchiveStays)
{
    // The archive stands on a disk with no room for the new one; the new
    // one is built elsewhere and copied over.
    TempDir temp;
    TempDir small;
    for (const bool inMemory : {true, false}) {
        const auto answer = RunOnSmallDisk(small.Root(), 64 * 1024, [&] {
            std::ofstream(small.Path("arc.zip")) << "old archive";
            const std::string said = BuildInTempStream(inMemory, temp.Root(), small.Path("arc.zip"), 300000);
            const std::size_t left = small.Names().size() + temp.Names().size();
            return said + "; files " + std::to_string(left);
        });
        if (!answer)
            GTEST_SKIP() << "no small file system can be mounted here";
        // The old archive is small: the file stream tells no move's end.
        EXPECT_EQ(*answer, inMemory ? "25160 ends 1; old archive; files 1" : "25160 ends 0; old archive; files 1")
            << (inMemory ? "memory" : "file");
    }
}

TEST(TempStreams, OnlyTheThreeArgumentReadOfTheMemoryStreamReportsProgress)
{
    TZipCommon owner;
    int reports = 0;
    owner.OnTmpFileProgress = [](TObject*) {};
    owner.OnProgress = [&](TObject*, BYTE, BYTE) { ++reports; };
    owner.RemainingUnpackedSize = 100;
    TTempMemStream m(&owner, "arc.zip", fmOpenRead);
    Put(m, "0123456789");
    m.SetPosition(0);
    char buf[4];
    EXPECT_EQ(m.Read(buf, 4), 4);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(owner.RemainingUnpackedSize, 100);
    EXPECT_EQ(m.Read(buf, 0, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "4567");
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(owner.RemainingUnpackedSize, 96);
}

TEST(FilterStreams, CrcOfAStream)
{
    TMemoryStream32 m;
    Put(m, "123456789");
    EXPECT_EQ(CalcStreamCRC32(&m, 0, zad_stream_plus{}) ^ CRC_MASK, 0xCBF43926u);
    EXPECT_EQ(CalcStreamCRC16(&m, 0, zad_stream_plus{}), 0xBB3Du);
    EXPECT_EQ(m.Position(), 0);
}

TEST(FilterStreams, EncryptThenDecryptRestoresTheData)
{
    const std::string plain = "The quick brown fox jumps over the lazy dog";
    TMemoryStream32 src, enc, dec;
    Put(src, plain);
    std::uint32_t crc;
    {
        TEncryptStream e(&src, &enc, 0, "secret", true);
        crc = e.Crc;
    }
    EXPECT_EQ(enc.Size(), static_cast<std::int64_t>(plain.size() + 12));
    enc.SetPosition(0);
    {
        TDecryptStreamCRC d(&enc, &dec, "secret", crc);
        EXPECT_TRUE(d.PasswordOk());
    }
    EXPECT_EQ(Contents(dec), plain);
    // A wrong password is told by the header's check byte, which it still
    // matches once in 256 (the header is random): of eight wrong passwords
    // nearly all are refused, and one refused writes nothing.
    int refused = 0;
    for (const char* password : {"wrong", "Secret", "secret ", "SECRET", "s3cret", "secre", "x", "secretsecret"}) {
        TMemoryStream32 wrong;
        enc.SetPosition(0);
        TDecryptStreamCRC d(&enc, &wrong, password, crc);
        if (d.PasswordOk())
            continue;
        ++refused;
        EXPECT_EQ(wrong.Size(), 0) << password;
    }
    EXPECT_GE(refused, 6);
}

TEST(FilterStreams, StoreStreamChecksumsWhatItWrites)
{
    TMemoryStream32 src, dst;
    Put(src, "123456789");
    std::int64_t remaining = 100;
    zad_stream_plus plus;
    plus.RemainingRef = &remaining;
    TStoreStream s(&dst, 32, plus);
    s.CopyStream(&src);
    EXPECT_EQ(s.Crc ^ CRC_MASK, 0xCBF43926u);
    EXPECT_EQ(Contents(dst), "123456789");
    EXPECT_EQ(remaining, 91);
    EXPECT_EQ(s.Seek32(0, 1), 9);
    // Encryption kinds 1 to 3 (AES) are tested with whole entries in
    // tests/archive_extract/aes_entry_test.cpp.
}

TEST(StreamAdapters, BetweenClassLibraryStreamsAndOurs)
{
    TMemoryStream plain;
    plain.WriteBuffer("abcdefgh", 8);
    plain.SetPosition(3);
    TMemoryStream32 ours;
    TStreamTozadStream(plain, ours);
    EXPECT_EQ(Contents(ours), "defgh");
    EXPECT_EQ(ours.Position(), 0);
    ours.SetPosition(1);
    TMemoryStream back;
    zadStreamToTStream(ours, back, 100);  // cut to what is left
    EXPECT_EQ(back.Size(), 4);
    EXPECT_EQ(back.Position(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back.Memory()), 4), "efgh");
}

namespace {

// A memory stream that counts the reads it serves.
class TCountingStream : public TMemoryStream32 {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override
    {
        ++reads;
        return TMemoryStream32::Read(buffer, count);
    }
    int reads = 0;
};

}  // namespace

TEST(BufferedReadStream32, TwoPlacesReadInTurnAreEachFetchedOnce)
{
    // A ZIP's first pass reads a central record, then the local header it
    // points at, then the next central record: each place must stay in its
    // own buffer instead of refilling one buffer at every change.
    TCountingStream source;
    std::string bytes(1 << 20, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    Put(source, bytes);
    TBufferedReadStream32 in(&source, 65536);
    const std::int64_t near = 1000, far = 700000;
    char got[40];
    for (int i = 0; i < 200; ++i) {
        for (const std::int64_t at : {near + i * 40, far + i * 40}) {
            ASSERT_EQ(in.Seek(at, soBeginning), at);
            ASSERT_EQ(in.Read(got, sizeof got), std::int64_t(sizeof got));
            ASSERT_EQ(std::string(got, sizeof got), bytes.substr(static_cast<size_t>(at), sizeof got)) << at;
        }
    }
    EXPECT_EQ(source.reads, 2) << "each place fetched once";

    // A third place takes the buffer used longest ago; the other stays.
    in.Seek(400000, soBeginning);
    in.Read(got, sizeof got);
    EXPECT_EQ(source.reads, 3);
    in.Seek(far, soBeginning);
    in.Read(got, sizeof got);
    EXPECT_EQ(source.reads, 3) << "the place read last is still held";
    EXPECT_EQ(std::string(got, sizeof got), bytes.substr(static_cast<size_t>(far), sizeof got));

    // A read across a buffer's end, and one larger than a buffer, give
    // every byte; the end of the source ends them.
    std::string across(100000, '\0');
    in.Seek(far + 60000, soBeginning);
    ASSERT_EQ(in.Read(across.data(), 100000), 100000);
    EXPECT_EQ(across, bytes.substr(static_cast<size_t>(far + 60000), 100000));
    std::string tail(50000, '\0');
    in.Seek(static_cast<std::int64_t>(bytes.size()) - 30000, soBeginning);
    EXPECT_EQ(in.Read(tail.data(), 50000), 30000);
    EXPECT_EQ(tail.substr(0, 30000), bytes.substr(bytes.size() - 30000));
}
