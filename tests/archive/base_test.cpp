// The component base: message texts, the error and cancel protocol,
// progress, the timer on a test clock and the settings with rules.
#include "archive/zadbase.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "kernel/kernel.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The arguments of one OnError call, kept for comparison.
struct Report {
    std::string file, ext, volume;
    int code;
};

// Collects every OnError call in order; the handler captures this, so the Recorder must outlive
// any use of the component it is attached to.
struct Recorder {
    std::vector<Report> reports;
    TOnError Handler()
    {
        return [this](TObject*, const std::string& f, const std::string& e, const std::string& v, int c) {
            reports.push_back({f, e, v, c});
        };
    }
};

}  // namespace

TEST(ArchiveMessages, TextsOfTheTable)
{
    // Message ids and the exact texts LoadResString must return for them, spelling and punctuation
    // compared as they are.
    const std::pair<int, const char*> cases[] = {
        {25101, "64 bit hearder"},
        {25114, "Bad file header"},
        {25192, "File not found"},
        {25235, "Error opening file"},
        {25443, "User canceled"},
        {25906, "Insert LAST disk of this archive set"},
        {26000, "All_files (*.*)|*.*"},
        {26899, "Directory does not exist... Create?"},
    };
    for (const auto& [id, text] : cases)
        EXPECT_EQ(LoadResString(id), text) << id;
    // An id with no text in the table gives an empty string.
    EXPECT_EQ(LoadResString(25105), "");
    // Type names come back padded exactly as stored, trailing spaces and the tab included.
    EXPECT_EQ(std::string(ArcTypeNameOf(atMsGZ)), "MsGZ     \t");
    EXPECT_EQ(std::string(ArcTypeNameOf(atZoo)), "ZOO       ");
}

TEST(ArchiveErrors, RaiseErrorReportsThenRaises)
{
    TZipCommon c;
    Recorder r;
    c.OnError = r.Handler();
    // RaiseError first hands the report to OnError and then throws E_RAISE carrying the table text
    // for the code.
    try {
        c.RaiseError("a.zip", "more", "vol", 25114);
        FAIL() << "no exception";
    } catch (const E_RAISE& e) {
        EXPECT_EQ(e.Message(), "Bad file header");
    }
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].code, 25114);
    EXPECT_EQ(r.reports[0].file, "a.zip");
    // RaiseErrorStr reports through the same handler; the test goes on only because it does not
    // throw here.
    c.RaiseErrorStr("b", "", "0", 25136);
    ASSERT_EQ(r.reports.size(), 2u);
    EXPECT_EQ(r.reports[1].code, 25136);
}

TEST(ArchiveErrors, CancelTurnsEveryReportIntoUserCanceled)
{
    TZipCommon c;
    Recorder r;
    c.OnError = r.Handler();
    c.Filename = "cur.txt";
    c.VolumeName = "vol1";
    // SetCancel(true) itself reports 25443, taking the file and volume from Filename and
    // VolumeName and leaving the extra text empty.
    c.SetCancel(true);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].code, 25443);
    EXPECT_EQ(r.reports[0].file, "cur.txt");
    EXPECT_EQ(r.reports[0].ext, "");
    EXPECT_EQ(r.reports[0].volume, "vol1");
    // While cancelled, RaiseError throws nothing and its report arrives as 25443; the count of two
    // after clearing shows it added exactly one report.
    EXPECT_NO_THROW(c.RaiseError("x", "", "0", 25114));
    EXPECT_EQ(r.reports.back().code, 25443);
    c.SetCancel(false);
    EXPECT_EQ(r.reports.size(), 2u);  // setting false reports nothing
    // Once the flag is cleared, raising throws again.
    EXPECT_THROW(c.RaiseError("x", "", "0", 25114), E_RAISE);
}

TEST(ArchiveErrors, HandlerThatCancelsSuppressesTheException)
{
    TZipCommon c;
    std::vector<int> codes;
    c.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int code) {
        codes.push_back(code);
        // The cancel's own 25443 report comes back through this same handler, and skipping that
        // code stops the handler from cancelling again.
        if (code != 25443)
            c.SetCancel(true);
    };
    // The cancel set during the report keeps RaiseError from throwing, and both codes arrive in
    // order.
    EXPECT_NO_THROW(c.RaiseError("x", "", "0", 25151));
    EXPECT_EQ(codes, (std::vector<int>{25151, 25443}));
}

TEST(ArchiveProgress, PercentagesAndDroppedHandlerExceptions)
{
    TZipCommon c;
    std::vector<std::pair<int, int>> seen;
    int pumps = 0;
    // Progress calls go through this global hook, so it is set to a no-op and cleared again at the
    // end to leave later tests unaffected.
    ProcessMessagesHook = +[] {};
    c.OnProgress = [&](TObject*, BYTE f, BYTE a) {
        seen.push_back({f, a});
        ++pumps;
        if (seen.size() == 2)
            throw std::runtime_error("handler failed");
    };
    // With 1 of 3 done and 150 remaining of 300, the pair is 1*100/3 = 33 for the file and 50 for
    // the archive.
    c.RemainingUnpackedSize = 150;
    c.doBranchProgress(1, 3, 300);
    EXPECT_EQ(seen.back(), std::make_pair(33, 50));
    // This call's handler throws and the exception is dropped; a zero total gives (0, 0).
    EXPECT_NO_THROW(c.doBranchProgress(5, 0, 0));
    EXPECT_EQ(seen.back(), std::make_pair(0, 0));
    // A negative remaining size and a negative count still give percentages within 0..100, here
    // (0, 100).
    c.RemainingUnpackedSize = -10;
    c.doBranchProgress(-1, 3, 100);
    EXPECT_EQ(seen.back(), std::make_pair(0, 100));
    ProcessMessagesHook = nullptr;
}

TEST(ArchiveTimer, ElapsedTimeLeavesOutSuspendedSpans)
{
    // The manual clock moves only when told to, so elapsed times are exact.
    ScopedManualClock clock;
    auto advance = [&](int ms) { clock.clock.Advance(static_cast<std::uint64_t>(ms)); };
    TZipTimer t;
    // ElapsedTime counts seconds; Stop without a prior Start leaves this preset 7 alone.
    t.ElapsedTime = 7;
    t.Stop();
    EXPECT_EQ(t.ElapsedTime, 7);  // stop without start changes nothing
    t.Start();
    advance(2000);
    t.Suspend();
    advance(10000);  // an error box shown for ten seconds
    t.Resume();
    advance(500);
    t.Stop();
    // Only the spans outside the suspension count, 2000 + 500 ms = 2.5 s, and Start replaces the
    // earlier 7 rather than adding to it.
    EXPECT_FLOAT_EQ(t.ElapsedTime, 2.5f);
}

TEST(ArchiveTimer, ErrorReportsAreNotTimed)
{
    ScopedManualClock clock;
    TZipCommon c;
    // The handler spends 3 s, but the timer is paused around the report, so only the two 1000 ms
    // steps count, giving 2.0 s.
    c.OnError = [&](TObject*, const std::string&, const std::string&, const std::string&, int) { clock.clock.Advance(3000); };
    c.Timer.Start();
    clock.clock.Advance(1000);
    c.RaiseErrorStr("", "", "0", 25114);
    clock.clock.Advance(1000);
    c.Timer.Stop();
    EXPECT_FLOAT_EQ(c.Timer.ElapsedTime, 2.0f);
}

TEST(ArchiveSettings, CommentBufferSizeIsClamped)
{
    TZipCommon c;
    // The size is kept within 2000..32767; zero and negative sizes take the lower bound.
    const std::pair<int, int> cases[] = {{1999, 2000}, {2000, 2000}, {32767, 32767}, {40000, 32767}, {0, 2000}, {-5, 2000}};
    for (const auto& [in, out] : cases) {
        c.SetZipCmntBufSize(in);
        EXPECT_EQ(c.ZipCmntBufSize, out) << in;
    }
}

TEST(ArchiveSettings, DefaultsOfTheConstructor)
{
    TZipCommon c;
    EXPECT_TRUE(c.TranslateOemChar);
    EXPECT_TRUE(c.UseStoredDirs);
    EXPECT_EQ(c.PasswordAttempts, 3);
    EXPECT_EQ(c.DeleteOptions, doAllowUndo);
    EXPECT_EQ(c.CompressionMethod, cmTempFile);
    // By default the cancel reference points at the component's own flag.
    EXPECT_EQ(c.CancelRef, &c.CancelFlag);
    EXPECT_EQ(c.ArcType, atNA);
    EXPECT_EQ(c.maxbits(), -15);
    EXPECT_EQ(c.GetPartSize(), 65536);
    // Constructing the component leaves the global StartingHeadKeys equal to DEFAULT_HEAD_KEYS.
    EXPECT_EQ(StartingHeadKeys, DEFAULT_HEAD_KEYS);
}

TEST(ArchiveSettings, TempDirFallsBackToTheSystemFolder)
{
    TempDir dir;
    TZipCommon c;
    // An empty path selects the system temporary folder.
    c.SetTempDir("");
    EXPECT_EQ(c.TempDir, GetTempPathStr());
    // A missing folder with no ConfirmHook set counts as a declined prompt, so the setting falls
    // back to the system folder.
    c.SetTempDir(dir.Path("sub"));  // no confirmation hook: "No"
    EXPECT_EQ(c.TempDir, GetTempPathStr());
    // This hook answers yes only to the create-folder question; the folder is then made and stored
    // with a trailing '/'.
    ConfirmHook = +[](const std::string&, const std::string& text) {
        return text.find("Directory does not exist... Create?") != std::string::npos;
    };
    c.SetTempDir(dir.Path("sub"));
    EXPECT_EQ(c.TempDir, dir.Path("sub") + "/");
    EXPECT_TRUE(dir.Exists("sub"));
    // The hook is global, so it is cleared here for the tests that follow.
    ConfirmHook = nullptr;
    // A '\\' is a byte of a name on this system, kept as the user gave it.
    c.SetExtractDir("some\\folder");
    // Only a trailing '/' is added; the backslash stays part of the name.
    EXPECT_EQ(c.ExtractDir, "some\\folder/");
}

TEST(ArchiveNames, ReadFilenameTakesAtMost255BytesOfTheField)
{
    // A field of 300 bytes, zero bytes inside it: the name keeps them, is
    // cut at 255, and a field running past the stream gives what is there.
    std::string field(300, 'n');
    // A zero byte inside the field shows the name is not cut at NUL.
    field[3] = '\0';
    TMemoryStream32 s;
    s.Write(field.data(), static_cast<std::int64_t>(field.size()));
    const struct {
        std::int64_t at;
        int len;
        std::string name;
    } cases[] = {
        {0, 7, field.substr(0, 7)},
        {0, 300, field.substr(0, 255)},
        {290, 40, field.substr(290)},
        {0, 0, ""},
        {0, -5, ""},
    };
    TZipCommon c;
    for (const auto& k : cases) {
        s.SetPosition(k.at);
        // The name starts as "stale" so each case proves it is overwritten, even to empty for zero
        // or negative lengths.
        std::string name = "stale";
        const std::int32_t got = c.ReadFilename(&s, name, k.len);
        EXPECT_EQ(name, k.name) << k.at << "/" << k.len;
        // The return value is the number of bytes stored in the name; at position 290 only 10 of
        // the 40 asked for exist.
        EXPECT_EQ(got, static_cast<std::int32_t>(k.name.size()));
    }
}

TEST(ArchiveNames, CPasswordShiftsEveryByteModulo256)
{
    // Each byte moves up by shift when encoding and down when decoding, wrapping at 256: 0xFF + 2
    // gives 0x01, and 0x01 + 2 gives 0x03.
    const struct {
        bool decode;
        std::string password;
        BYTE shift;
        std::string result;
    } cases[] = {
        {false, "abc", 1, "bcd"},
        {true, "bcd", 1, "abc"},
        {false, "\xFF\x01", 2, std::string("\x01\x03", 2)},
        {true, std::string("\x01\x03", 2), 2, "\xFF\x01"},
        {false, "pw", 0, "pw"},
        {false, "", 9, ""},
    };
    for (const auto& k : cases)
        EXPECT_EQ(CPassword(k.decode, k.password, k.shift), k.result) << k.password;
}
