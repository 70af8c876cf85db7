// Text archives through the lister and TUUDecode: uuencode, uuencode -m,
// uuenview -x, mpack and split sets (fixtures made and checked against
// uudecode, uudeview and munpack by scripts/make-gzip-tar-fixtures.sh;
// the decoded files are kept in fixtures/text/originals).
#include "../archive/lister_support.h"
#include "archive/zaduudecode.h"
#include "extract_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <regex>
#include <set>

namespace {

std::string Tx(const std::string& name) { return Fixture("text/" + name); }

std::string ReadAllOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Original(const std::string& name) { return ReadAllOf(Tx("originals/" + name)); }

struct Decoded {
    ExtractLog log;
    int count = 0;
    std::map<std::string, std::string> files;
    std::map<std::string, unsigned> modes;  // each file's permission bits
};

// The files written below root with their permission bits, each then made
// readable to be read (a start line may give a file no bits at all).
std::map<std::string, unsigned> ModesOf(const std::string& root)
{
    namespace fs = std::filesystem;
    std::map<std::string, unsigned> modes;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file())
            continue;
        modes[e.path().lexically_relative(root).string()] = static_cast<unsigned>(e.status().permissions()) & 0777;
        fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }
    return modes;
}

Decoded Decode(const std::string& archive, TOnNextVolume nextVolume = nullptr,
               const std::function<void(TUUDecode&)>& setup = nullptr)
{
    TempDir out;
    TUUDecode u;
    if (setup)
        setup(u);
    Decoded d;
    u.OnBegin = [&d](TObject*, const std::string& name, int, bool&) { d.log.begun.push_back(name); };
    u.OnEnd = [&d](TObject*, const std::string& name, bool pass) { d.log.ended.emplace_back(name, pass); };
    u.OnError = [&d](TObject*, const std::string& file, const std::string& ext, const std::string&, int code) {
        d.log.errors.emplace_back(code, file);
        d.log.extended.push_back(ext);
    };
    u.OnNextVolume = std::move(nextVolume);
    u.SetArchiveFile(archive);
    u.SetExtractDir(out.Root());
    u.FileSpec.Clear();
    u.FileSpec.Add("*.*");
    d.count = u.Extract();
    d.modes = ModesOf(out.Root());
    d.files = TreeOf(out.Root());
    return d;
}

TEST(UUDecode, EncodingsDecodeToTheOriginals)
{
    const struct {
        const char* archive;
        std::map<std::string, std::string> files;
    } cases[] = {
        {"uu.uue", {{"data.bin", Original("data.bin")}}},
        // Shorter than one full line: the alphabet is told by the line itself.
        {"small.uue", {{"small.bin", Original("small.bin")}}},
        {"b64.uue", {{"words.txt", Original("words.txt")}}},
        {"xx.xxe", {{"data.bin", Original("data.bin")}}},
        {"upper.uue", {{"upper.bin", Original("upper.bin")}}},
        {"mime.txt", {{"data.bin", Original("data.bin")}, {"words.txt", Original("words.txt")}}},
        // A Base64 line that begins with "end" is data, not an end line.
        {"endline.txt", {{"endline.bin", Original("endline.bin")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        // The lister names the files the extractor writes.
        const Listing l = ListFile(Tx(c.archive));
        std::vector<std::string> listed;
        for (const auto& e : l.entries)
            listed.push_back(e.name);
        std::sort(listed.begin(), listed.end());
        std::vector<std::string> written;
        for (const auto& f : c.files)
            written.push_back(f.first);
        EXPECT_EQ(listed, written);
        const Decoded d = Decode(Tx(c.archive));
        EXPECT_EQ(d.count, static_cast<int>(c.files.size()));
        EXPECT_TRUE(d.files == c.files);
        EXPECT_EQ(d.log.Failed(), 0);
        EXPECT_TRUE(d.log.errors.empty());
    }
}

// Counted lines of bytes in a 64-character alphabet, as uuencode writes them.
std::string CountedLines(const std::string& bytes, const std::string& alphabet)
{
    std::string text;
    for (size_t at = 0; at < bytes.size(); at += 45) {
        const std::string chunk = bytes.substr(at, 45);
        text += alphabet[chunk.size()];
        for (size_t i = 0; i < chunk.size(); i += 3) {
            const auto b = [&](size_t k) { return i + k < chunk.size() ? static_cast<std::uint8_t>(chunk[i + k]) : 0; };
            const unsigned v = (b(0) << 16) | (b(1) << 8) | b(2);
            for (int shift = 18; shift >= 0; shift -= 6)
                text += alphabet[(v >> shift) & 63];
        }
        text += "\n";
    }
    return text + alphabet[0] + "\nend\n";
}

// Bytes as Base64 (padded with "="), in lines of perLine characters.
std::string Base64Lines(const std::string& bytes, size_t perLine)
{
    const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string enc;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const auto b = [&](size_t k) { return i + k < bytes.size() ? static_cast<std::uint8_t>(bytes[i + k]) : 0; };
        const unsigned v = (b(0) << 16) | (b(1) << 8) | b(2);
        enc += abc[(v >> 18) & 63];
        enc += abc[(v >> 12) & 63];
        enc += i + 1 < bytes.size() ? abc[(v >> 6) & 63] : '=';
        enc += i + 2 < bytes.size() ? abc[v & 63] : '=';
    }
    std::string text;
    for (size_t i = 0; i < enc.size(); i += perLine)
        text += enc.substr(i, perLine) + "\n";
    return text;
}

Decoded DecodeText(const std::string& text, int maxHeaderLines = 100)
{
    TempDir work;
    work.Write("t.uue", text);
    TempDir out;
    TUUDecode u;
    Decoded d;
    u.OnBegin = [&d](TObject*, const std::string& name, int, bool&) { d.log.begun.push_back(name); };
    u.OnEnd = [&d](TObject*, const std::string& name, bool pass) { d.log.ended.emplace_back(name, pass); };
    u.OnError = [&d](TObject*, const std::string& file, const std::string& ext, const std::string&, int code) {
        d.log.errors.emplace_back(code, file);
        d.log.extended.push_back(ext);
    };
    u.MaxHeaderLines = maxHeaderLines;
    u.SetArchiveFile(work.Path("t.uue"));
    u.SetExtractDir(out.Root());
    u.FileSpec.Add("*.*");
    d.count = u.Extract();
    d.files = TreeOf(out.Root());
    return d;
}

TEST(UUDecode, VolumeStartNumIsKeptForTheFormOnly)
{
    TUUDecode u;
    EXPECT_EQ(u.VolumeStartNum(), 0);
    const struct {
        std::uint8_t set, kept;
    } cases[] = {{0, 0}, {1, 1}, {10, 10}, {11, 10}, {255, 10}};
    for (const auto& c : cases) {
        u.SetVolumeStartNum(c.set);
        EXPECT_EQ(u.VolumeStartNum(), c.kept) << int(c.set);
    }
    // A split set is found by its parts' names whatever the number says.
    for (const char* archive : {"uu.uue", "split.uue"}) {
        SCOPED_TRACE(archive);
        const Decoded plain = Decode(Tx(archive));
        const Decoded numbered = Decode(Tx(archive), nullptr, [](TUUDecode& d) { d.SetVolumeStartNum(7); });
        EXPECT_FALSE(plain.files.empty());
        EXPECT_EQ(numbered.files, plain.files);
        EXPECT_EQ(numbered.count, plain.count);
    }
}

TEST(UUDecode, HeaderLinesBeforeTheStartLine)
{
    const std::string data = Original("small.bin") + Original("data.bin").substr(0, 200);
    // An alphabet of no standard: the digits and letters turned round.
    std::string own = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz+-";
    std::reverse(own.begin(), own.end());
    const std::string body = "begin 644 own.bin\n" + CountedLines(data, own);
    const std::string prose(150, '\n');
    const struct {
        const char* what;
        std::string text;
        int maxHeaderLines;
        bool decoded;
        std::vector<int> errors;
    } cases[] = {
        {"table", "table\n" + own.substr(0, 32) + "\n" + own.substr(32) + "\n" + body, 100, true, {}},
        {"charmap", "size 210\ncharmap " + own + "\n" + body, 100, true, {}},
        // Prose that begins with the keywords is passed over.
        {"prose", "size matters here\ntables\ncharmap " + own + "\n" + body, 100, true, {}},
        {"size no number", "size 2x0\ncharmap " + own + "\n" + body, 100, false, {E_BADHEADR}},
        {"short charmap", "charmap " + own.substr(1) + "\n" + body, 100, false, {E_BADHEADR}},
        {"short table", "table\n" + own.substr(0, 32) + "\n" + own.substr(40) + "\n" + body, 100, false, {E_BADHEADR}},
        // With MaxHeaderLines set, the start line is searched for in that many lines.
        {"far start", prose + "charmap " + own + "\n" + body, 100, false, {}},
        {"far start, more lines", prose + "charmap " + own + "\n" + body, 200, true, {}},
        // By default the whole text is searched, as the lister does.
        {"far start, the whole text", prose + "charmap " + own + "\n" + body, 0, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeText(c.text, c.maxHeaderLines);
        if (c.decoded) {
            EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"own.bin", data}}));
            EXPECT_EQ(d.log.Failed(), 0);
        } else {
            EXPECT_TRUE(d.files.empty());
            EXPECT_TRUE(d.log.begun.empty());
        }
        std::vector<int> codes;
        for (const auto& e : d.log.errors)
            codes.push_back(e.first);
        EXPECT_EQ(codes, c.errors);
    }
}

TEST(UUDecode, OverlongFullLineIsReportedAndDecodingGoesOn)
{
    const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    std::string text = "begin 644 long.bin\n" + CountedLines(Original("data.bin").substr(0, 90), uu);
    // The first full line runs on with characters of the alphabet.
    text.insert(text.find('\n', text.find('\n') + 1), std::string(300, 'A'));
    const Decoded d = DecodeText(text);
    EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"long.bin", Original("data.bin").substr(0, 90)}}));
    EXPECT_EQ(d.log.Failed(), 0);
    EXPECT_EQ(d.log.ErrorsWith(25177), 1);
}

TEST(UUDecode, DecodeStreamToStream)
{
    const std::string data = Original("data.bin");
    const auto decode = [](const std::string& text, TDecodeMethod method, std::string& result) {
        TMemoryStream32 in, out;
        in.Write(text.data(), static_cast<std::int64_t>(text.size()));
        TUUDecode u;
        const bool ok = u.DecodeStreamToStream(in, out, method);
        EXPECT_EQ(out.Position(), 0);
        result.assign(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
        return ok;
    };
    std::string uuText = ReadAllOf(Tx("uu.uue"));
    uuText.erase(0, uuText.find('\n') + 1);  // bare data lines
    std::string got;
    EXPECT_TRUE(decode(uuText, uudecode, got));
    EXPECT_TRUE(got == data);

    // Base64 lines of 76 characters, the data after some other text.
    TMemoryStream32 b64;
    const std::string sample = data.substr(0, 1000);
    std::string b64Text = "preamble\n";
    b64Text += Base64Lines(sample, 76);
    EXPECT_TRUE(decode(b64Text + "--boundary\n", B64Decode, got));
    EXPECT_TRUE(got == sample);

    // Data that does not begin with a counted line; cut before its end line.
    EXPECT_FALSE(decode("Subject: data\n" + uuText, uudecode, got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(decode(uuText.substr(0, uuText.size() / 2), uudecode, got));
}

TEST(UUDecode, DecodeBase64Groups)
{
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"=AAA", ""},
        {"TWFuTQ", "Man"},  // a rest under four characters is ignored
        // A foreign character keeps the value its position had before ("W").
        {"TWFuT*==", "ManM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TMemoryStream32 out;
        const auto n = TUUDecode::DecodeBase64(c.text, static_cast<std::int32_t>(std::strlen(c.text)), out);
        EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(c.bytes)));
        EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())), c.bytes);
        // The line form puts the same bytes into a buffer.
        const auto count = static_cast<std::int32_t>(std::strlen(c.text));
        std::vector<std::uint8_t> dest(static_cast<size_t>(count) / 4 * 3);
        const auto put = TUUDecode::DecodeBase64(c.text, dest.data(), count);
        EXPECT_EQ(std::string(dest.begin(), dest.begin() + put), c.bytes);
    }
}

TEST(UUDecode, SplitSetContinuesInItsParts)
{
    // Without an OnNextVolume handler the parts are taken when they exist.
    const Decoded d = Decode(Tx("split.uue"));
    EXPECT_EQ(d.count, 1);
    EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"big.bin", Original("big.bin")}}));
    EXPECT_EQ(d.log.Failed(), 0);
    // The later parts begin with data lines, not a start line: noted.
    EXPECT_EQ(d.log.ErrorsWith(25241), 2);
    EXPECT_EQ(d.log.extended.at(0), "line starting with 77 found before \"begin\"");

    // Other text before a part's data is passed over; a repeated start line
    // is no note.
    {
        TempDir parts;
        parts.Write("s.uue", ReadAllOf(Tx("split.uue")));
        parts.Write("s.uu1", "Subject: part 2 of 3\nFrom: someone\n\n" + ReadAllOf(Tx("split.uu1")));
        parts.Write("s.uu2", "begin 644 big.bin\n" + ReadAllOf(Tx("split.uu2")));
        const Decoded p = Decode(parts.Path("s.uue"));
        EXPECT_TRUE(p.files == (std::map<std::string, std::string>{{"big.bin", Original("big.bin")}}));
        EXPECT_EQ(p.log.ErrorsWith(25241), 1);
    }

    // A refused part ends the file unfinished: it fails and leaves nothing.
    std::vector<int> asked;
    const Decoded refused = Decode(Tx("split.uue"), [&](TObject*, std::string&, int id, bool, bool& cancel) {
        asked.push_back(id);
        cancel = id == 2;
    });
    EXPECT_EQ(asked, (std::vector<int>{1, 2}));
    EXPECT_TRUE(refused.files.empty());
    EXPECT_EQ(refused.log.Failed(), 1);
}

TEST(UUDecode, ZipPartsAreFilesOfTheirOwn)
{
    // Mode 999: every text part carries one part of a split ZIP archive.
    const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    const std::string first = Original("data.bin").substr(0, 500), last = Original("small.bin");
    std::string firstText = CountedLines(first, uu);
    firstText.erase(firstText.rfind("end\n"));
    TempDir parts;
    parts.Write("set.uue", "begin 999 set.z01\n" + firstText);
    parts.Write("set.uu1", "Subject: set.zip, part 2\n\nbegin 999 set.zip\n" + CountedLines(last, uu));
    const Decoded d = Decode(parts.Path("set.uue"));
    EXPECT_EQ(d.count, 2);
    EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"set.z01", first}, {"set.zip", last}}));
    EXPECT_EQ(d.log.begun.size(), 2u);
    EXPECT_EQ(d.log.Failed(), 0);
    EXPECT_TRUE(d.log.errors.empty());

    // The last part cut short fails alone.
    const std::string cut = CountedLines(last, uu);
    parts.Write("set.uu1", "begin 999 set.zip\n" + cut.substr(0, cut.rfind("end\n")));
    const Decoded c = Decode(parts.Path("set.uue"));
    EXPECT_TRUE(c.files == (std::map<std::string, std::string>{{"set.z01", first}}));
    EXPECT_EQ(c.log.Failed(), 1);
    EXPECT_EQ(c.log.ErrorsWith(25178), 1);
}

TEST(UUDecode, UnfinishedAndHostileFiles)
{
    // The data ends without its end line (and no next part exists).
    const Decoded cut = Decode(Tx("truncated.uue"));
    EXPECT_TRUE(cut.files.empty());
    EXPECT_EQ(cut.count, 0);
    EXPECT_EQ(cut.log.ended, (std::vector<std::pair<std::string, bool>>{{cut.log.begun.at(0), false}}));
    EXPECT_EQ(cut.log.ErrorsWith(25178), 1);

    const Decoded evil = Decode(Tx("traversal.uue"));
    EXPECT_TRUE(evil.files.empty());
    EXPECT_EQ(evil.log.ErrorsWith(E_INVALIDFILENAME), 1);
    EXPECT_EQ(evil.log.Failed(), 1);

    // A mode of more digits than any mode has is no mode, and the file
    // decodes as one without: the digits are not all counted into a number.
    const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    const Decoded odd = DecodeText("begin 777777777777777 odd.bin\n" + CountedLines("data", uu));
    EXPECT_EQ(odd.files, (std::map<std::string, std::string>{{"odd.bin", "data"}}));
    EXPECT_EQ(odd.log.Failed(), 0);
}

TEST(UUDecode, ManyAttachmentsIntoAMemoryTarget)
{
    // Tens of thousands of MIME attachments decode one after the other.
    std::string text = "Content-Type: multipart/mixed; boundary=\"=-b\"\n\n";
    constexpr int kParts = 20000;
    for (int i = 0; i < kParts; ++i)
        text += "--=-b\nContent-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"f" +
                std::to_string(i) + ".txt\"\n\naGk=\n";
    text += "--=-b--\n";
    TempDir work;
    work.Write("many.txt", text);
    TUUDecode u;
    u.SetArchiveFile(work.Path("many.txt"));
    u.FileSpec.Add("*.*");
    TDecompMemoryStream memory;
    EXPECT_EQ(u.ExtractToMemoryStream(&memory), kParts);
    ASSERT_EQ(memory.Count(), kParts);
    EXPECT_EQ(memory.GetFileName(kParts - 1), "f" + std::to_string(kParts - 1) + ".txt");
    EXPECT_EQ(memory.Size(), 2 * kParts);
}

const std::string kUU = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
const std::string kXX = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The steps of a run, driven one by one over a text in memory.
struct Steps {
    TMemoryStream32 in, out;
    TUUDecode u;
    std::vector<int> errors;
    explicit Steps(const std::string& text)
    {
        in.Write(text.data(), static_cast<std::int64_t>(text.size()));
        u.OnError = [this](TObject*, const std::string&, const std::string&, const std::string&, int code) {
            errors.push_back(code);
        };
        u.InitRun(in);
    }
    std::string Out() { return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())); }
    std::string NextLine()
    {
        std::string line;
        return u.fgets(line) < 0 ? "(end)" : line;
    }
};

// The n-th line (from 0) of a text.
std::string LineOf(const std::string& text, int n)
{
    size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find('\n', at) + 1;
    return text.substr(at, text.find('\n', at) - at);
}

TEST(UUDecode, StepsFindAndDecodeOneFile)
{
    const std::string data = Original("data.bin").substr(0, 100);
    const std::string lines = CountedLines(data, kUU);
    std::string damaged = lines;
    damaged[lines.find('\n') + 11] = '~';  // in the second data line
    std::string foreignCount = lines;
    foreignCount[lines.find('\n') + 1] = '~';
    const std::string cut = lines.substr(0, lines.rfind("end\n"));
    // Base64 in lines of 75 characters, so that groups run on from one
    // line into the next, and the last group without its "=" padding.
    std::string b64 = Base64Lines(data, 1000);
    b64.erase(b64.find('='));
    std::string odd;
    for (size_t i = 0; i < b64.size(); i += 75)
        odd += b64.substr(i, 75) + "\n";
    const std::string mime = "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"m.bin\"\n"
                             "Content-Type: application/octet-stream\n\n";
    const struct {
        const char* what;
        std::string text;
        std::string name;
        TDecodeMethod method;
        char lead;
        int full;
        int result;
        std::string bytes;
        bool damaged;
        std::vector<int> errors;
        std::string after;  // the line read next
    } cases[] = {
        {"uuencoded", "begin 644 a.txt\n" + lines + "after\n", "a.txt", uudecode, 'M', 45, 0, data, false, {}, "after"},
        {"uuencoded, CR LF", "begin 644 a.txt\r\n" + std::regex_replace(lines, std::regex("\n"), "\r\n"), "a.txt", uudecode,
         'M', 45, 0, data, false, {}, "(end)"},
        {"xxencoded", "begin 644 x.bin\n" + CountedLines(data, kXX), "x.bin", xxdecode, 'h', 45, 0, data, false, {}, "(end)"},
        {"a short first line", "begin 644 s.txt\n" + CountedLines("hi!", kUU), "s.txt", uudecode, '#', 3, 0, "hi!", false, {},
         "(end)"},
        {"begin-base64", "begin-base64 644 b.bin\n" + Base64Lines(data, 76) + "====\nafter\n", "b.bin", B64Decode, 0, 0, 0,
         data, false, {}, "after"},
        // The boundary ends the data and is left for the search after it.
        {"MIME", mime + odd + "--=b\n", "m.bin", B64Decode, 0, 0, 0, data, false, {}, "--=b"},
        {"no end line", "begin 644 c.txt\n" + cut, "c.txt", uudecode, 'M', 45, 1, data, false, {}, "(end)"},
        // Decoding stops at the damaged line: the lines before it are written.
        {"a bad character", "begin 644 d.txt\n" + damaged, "d.txt", uudecode, 'M', 45, 1, data.substr(0, 45), true,
         {E_BADBLOCK}, LineOf(lines, 2)},
        {"a count outside the alphabet", "begin 644 e.txt\n" + foreignCount, "e.txt", uudecode, 'M', 45, 1, data.substr(0, 45),
         true, {E_BADBLOCK}, LineOf(lines, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Steps s("Subject: a file\n\n" + c.text);
        std::string name;
        ASSERT_TRUE(s.u.get_outfname(name));
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(s.u.Algorithm, c.method);
        if (c.method != B64Decode) {
            EXPECT_EQ(s.u.LeadChar(), c.lead);
            EXPECT_EQ(s.u.FullLineLength(), c.full);
        }
        EXPECT_EQ(s.u.decode_file(&s.out), c.result);
        EXPECT_TRUE(s.Out() == c.bytes);
        EXPECT_EQ(s.u.DataDamaged(), c.damaged);
        EXPECT_EQ(s.errors, c.errors);
        EXPECT_EQ(s.NextLine(), c.after);
    }
    // A text with no start line in it.
    Steps none("Subject: nothing\n\nM not data\nend\n");
    std::string name;
    EXPECT_FALSE(none.u.get_outfname(name));
}

TEST(UUDecode, StepsReadLines)
{
    const std::string text = "one\r\ntwo\n" + std::string(5000, 'x') + "\nthree";
    // Between files a line too long for any encoding is passed over; in the
    // data it ends the input, for good. The last line needs no line end.
    const struct {
        int (TUUDecode::*read)(std::string&);
        std::vector<std::string> lines;
    } cases[] = {
        {&TUUDecode::fgets, {"one", "two", "three", "(end)", "(end)"}},
        {&TUUDecode::GetString, {"one", "two", "(end)", "(end)"}},
    };
    for (const auto& c : cases) {
        Steps s(text);
        std::vector<std::string> got;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            std::string line;
            const int n = (s.u.*c.read)(line);
            EXPECT_EQ(n, n < 0 ? -1 : static_cast<int>(line.size()));
            got.push_back(n < 0 ? "(end)" : line);
        }
        EXPECT_EQ(got, c.lines);
    }
    // Outside a run there is nothing to read.
    TUUDecode idle;
    std::string line = "left";
    EXPECT_EQ(idle.fgets(line), -1);
    EXPECT_EQ(idle.GetString(line), -1);
    EXPECT_TRUE(line.empty());
}

TEST(UUDecode, StepsChooseTheAlphabet)
{
    const std::string data = Original("data.bin").substr(0, 45);
    const std::string uuLine = LineOf(CountedLines(data, kUU), 0), xxLine = LineOf(CountedLines(data, kXX), 0);
    const struct {
        const char* what;
        std::string line;
        bool detect;
        TDecodeMethod method;
        char lead;
        int full;
    } cases[] = {
        {"uuencoded", uuLine, true, uudecode, 'M', 45},
        {"xxencoded", xxLine, true, xxdecode, 'h', 45},
        {"short uuencoded", LineOf(CountedLines("abcd", kUU), 0), true, uudecode, '$', 4},
        {"short xxencoded", LineOf(CountedLines("abcd", kXX), 0), true, xxdecode, '2', 4},
        // Without detection the alphabet stays (xxencode at the start), and
        // "M" counts what it is worth there.
        {"kept", uuLine, false, uudecode, 'M', 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TUUDecode u;
        u.EncMethodSetup(c.line, c.detect);
        if (c.detect) {
            EXPECT_EQ(u.Algorithm, c.method);
        }
        EXPECT_EQ(u.LeadChar(), c.lead);
        EXPECT_EQ(u.FullLineLength(), c.full);
    }
}

TEST(UUDecode, StepsGoOnInTheNextPart)
{
    const std::string data = Original("data.bin").substr(0, 135);
    const std::string lines = CountedLines(data, kUU);
    const std::string first = LineOf(lines, 0) + "\n", rest = lines.substr(first.size());
    const struct {
        const char* what;
        std::string part;
        std::string startName;
        std::vector<int> errors;
        std::string bytes;
    } cases[] = {
        {"data after other text", "Subject: part 2\n\n" + rest, "", {25241}, data},
        {"a repeated start line", "Subject: part 2\nbegin 644 p.bin\n" + rest, "p.bin", {}, data},
        {"only the end line", "\nend\n", "", {}, data.substr(0, 45)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Steps s("begin 644 p.bin\n" + first);
        std::string name;
        ASSERT_TRUE(s.u.get_outfname(name));
        EXPECT_EQ(s.u.decode_file(&s.out), 1);
        TMemoryStream32 part;
        part.Write(c.part.data(), static_cast<std::int64_t>(c.part.size()));
        s.u.get_start(part, name);
        EXPECT_EQ(name, c.startName);
        EXPECT_EQ(s.errors, c.errors);
        EXPECT_EQ(s.u.decode_file(&s.out), 0);
        EXPECT_TRUE(s.Out() == c.bytes);
    }
}

TEST(UUDecode, DamagedFileFailsAndTheNextDecodes)
{
    // A character outside the alphabet is the only sign of damage a text
    // gives: that file fails and leaves nothing; the text goes on.
    const std::string data = Original("data.bin").substr(0, 100);
    std::string damaged = CountedLines(data, kUU);
    damaged[damaged.find('\n') + 11] = 'x';
    const Decoded d = DecodeText("begin 644 bad.bin\n" + damaged + "begin 644 good.bin\n" + CountedLines(data, kUU));
    EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"good.bin", data}}));
    EXPECT_EQ(d.count, 1);
    ASSERT_EQ(d.log.ended.size(), 2u);
    EXPECT_FALSE(d.log.ended[0].second);
    EXPECT_TRUE(d.log.ended[1].second);
    EXPECT_EQ(d.log.ErrorsWith(E_BADBLOCK), 1);
    EXPECT_EQ(d.log.ErrorsWith(25178), 0);
}

TEST(UUDecode, TheAlphabetFollowsAllTheLinesAndTheListerAgrees)
{
    // Files of every length from 0 to 100 bytes, uuencoded as GNU uuencode
    // writes it (the value 0 as a grave accent), as old uuencoders write it
    // (the value 0 as a blank) after a mailer cut the blanks at the ends of
    // its lines, and xxencoded: the extractor writes each file and the
    // lister gives its size, where a first line that read in no alphabet
    // whole sent the uuencoded file to xxencoding and it failed as damaged.
    const std::string source = Original("data.bin");
    std::string blanks = kUU;
    blanks[0] = ' ';
    const auto trimmed = [](std::string text) {
        return std::regex_replace(text, std::regex(" +\n"), "\n");
    };
    for (size_t n = 0; n <= 100; ++n) {
        const std::string data = source.substr(0, n) + std::string(n > 3 ? 3 : 0, '\0');
        const struct {
            const char* what;
            std::string text;
        } cases[] = {
            {"uuencoded", CountedLines(data, kUU)},
            {"uuencoded with blanks cut", trimmed(CountedLines(data, blanks))},
            {"xxencoded", CountedLines(data, kXX)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(data.size()) + " bytes");
            const std::string text = "begin 644 f.bin\n" + c.text;
            const Decoded d = DecodeText(text);
            EXPECT_TRUE(d.log.errors.empty());
            EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"f.bin", data}}));
            const Listing l = ListBytes(text, "t.uue");
            ASSERT_EQ(l.entries.size(), 1u);
            EXPECT_EQ(l.entries[0].unpacked, static_cast<std::int64_t>(data.size()));
            EXPECT_TRUE(l.errors.empty());
        }
    }
}

} // namespace

std::vector<std::string> ListedNames(const std::string& archive)
{
    std::vector<std::string> names;
    for (const auto& e : ListFile(archive).entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> NamesOf(const std::map<std::string, std::string>& files)
{
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.first);
    return names;
}

// Messages as mailers write them (fields in any order, folded, names in
// encoded words and in the extended form, in the type alone, none; text
// attached as it is or quoted-printable, with line feeds or carriage
// returns; a forwarded message): every attachment is listed and extracted
// as Python's email package takes it (fixtures/text/mail/expected,
// scripts/make-text-archive-fixtures.sh).
TEST(UUDecode, MailAttachmentsAsAMailReaderTakesThem)
{
    for (const char* message : {"python-email.eml", "mailer-layouts.eml", "text-attachments.eml",
                                "text-attachments-crlf.eml", "content-type-between.txt", "headers-in-mailer-order.eml",
                                "folded-disposition.eml"}) {
        SCOPED_TRACE(message);
        const std::string path = Tx(std::string("mail/") + message);
        const auto expected = TreeOf(Tx(std::string("mail/expected/") + message));
        ASSERT_FALSE(expected.empty());
        // The lister gives each file the size it extracts to.
        std::map<std::string, std::int64_t> listed, sizes;
        for (const auto& e : ListFile(path).entries)
            listed[e.name] = e.unpacked;
        for (const auto& [name, bytes] : expected)
            sizes[name] = static_cast<std::int64_t>(bytes.size());
        EXPECT_EQ(listed, sizes);
        const Decoded d = Decode(path);
        EXPECT_TRUE(d.files == expected);
        EXPECT_EQ(d.count, static_cast<int>(expected.size()));
        EXPECT_EQ(d.log.Failed(), 0);
        // The one attachment without a name says so, by the name it got.
        std::vector<std::string> said;
        for (const auto& [code, file] : d.log.errors)
            said.push_back(std::to_string(code) + " " + std::filesystem::path(file).filename().string());
        EXPECT_EQ(said, expected.count("unnamed") ? std::vector<std::string>{"25245 unnamed"} : std::vector<std::string>{});
    }
}

// Every mode uuencode writes (a read-only file's 444, 0 for a file of no
// bits), in every encoding, and a file after a long text: each file is
// written as uudecode writes it, with its mode (fixtures/text/modes).
TEST(UUDecode, EveryModeAndPlaceAsUudecodeReadsThem)
{
    const struct {
        const char* text;
        std::map<std::string, unsigned> modes;
    } cases[] = {
        {"read-only-444.uue", {{"ro.txt", 0444}}},
        {"second-file-444.uue", {{"ro.txt", 0444}, {"w.txt", 0644}}},
        {"mode-0.uue", {{"zero.bin", 0}}},
        {"base64-444.b64", {{"ro.txt", 0444}}},
        {"xx-444.xxe", {{"ro-data.bin", 0444}}},
        {"after-prose.uue", {{"late.txt", 0644}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = Tx(std::string("modes/") + c.text);
        const auto expected = TreeOf(Tx(std::string("modes/expected/") + c.text));
        EXPECT_EQ(ListedNames(path), NamesOf(expected));
        const Decoded d = Decode(path);
        EXPECT_TRUE(d.files == expected);
        EXPECT_EQ(d.modes, c.modes);
        EXPECT_EQ(d.log.Failed(), 0);
        EXPECT_TRUE(d.log.errors.empty());
    }
}

// Prose whose lines begin with "begin" and a number starts no file; a
// file of an unusual mode is told from it by its data.
TEST(UUDecode, ProseBeginningWithBeginStartsNoFile)
{
    const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    const std::string prose = ReadAllOf(Tx("modes/prose-begin.txt"));
    EXPECT_EQ(ListFile(Tx("modes/prose-begin.txt")).type, atNA);
    const Decoded d = DecodeText(prose + "begin 444 ro.txt\n" + CountedLines("read only\n", uu) + prose, 0);
    EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"ro.txt", "read only\n"}}));
    EXPECT_EQ(d.log.begun.size(), 1u);
    EXPECT_TRUE(d.log.errors.empty());
}

// A name is read whole in the one page all the names of the text read in,
// or escaped whole; never half of it read and half escaped (the first
// bytes of a code page 866 name are valid UTF-8).
TEST(UUDecode, NamesAreReadWholeInOnePage)
{
    const std::string uu = "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
    const std::string cp866 = "\xE1\xAF\xA8\xE1\xAE\xAA \xE4\xA0\xA9\xAB\xAE\xA2.txt";  // список файлов.txt
    const std::string greek = "\xC5\xEB\xEB\xDC\xE4\xE1.txt";  // Ελλάδα.txt in ISO 8859-7, which no page judged reads
    const struct {
        std::string stored;
        std::string name;
    } cases[] = {
        {cp866, "список файлов.txt"},
        {greek, "%C5%EB%EB%DC%E4%E1.txt"},
        {"plain.txt", "plain.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "begin 644 " + c.stored + "\n" + CountedLines("data\n", uu);
        TempDir dir;
        dir.Write("t.uue", text);
        EXPECT_EQ(Names(ListFile(dir.Path("t.uue"))), std::vector<std::string>{c.name});
        const Decoded d = DecodeText(text, 0);
        EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{c.name, "data\n"}}));
    }
}

// A part's data end at its multipart's boundary, or with the text where no
// multipart holds it; a text that ends before the boundary has cut the
// part short, which fails it (no file) and is said by the lister too.
TEST(UUDecode, AMailPartEndsAtItsBoundaryOrWithTheText)
{
    const std::string single = "Content-Type: text/plain\nContent-Disposition: attachment; filename=\"a.txt\"\n\nline\n";
    const std::string multi = "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n";
    const struct {
        std::string text;
        bool whole;
    } cases[] = {
        {single, true},
        {multi + "Content-Disposition: attachment; filename=\"a.txt\"\n\nline\n\n--b--\n", true},
        {multi + "Content-Disposition: attachment; filename=\"a.txt\"\n\nline\nmore", false},
        {multi + "Content-Disposition: attachment; filename=\"a.txt\"\nContent-Transfer-Encoding: base64\n\nbGluZQo=\n", false},
        {multi + "Content-Disposition: attachment; filename=\"a.txt\"\nContent-Transfer-Encoding: base64\n\nbGluZQo=\n--b--\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Listing l = ListBytes(c.text, "m.eml");
        ASSERT_EQ(l.entries.size(), 1u);
        EXPECT_EQ(l.entries[0].name, "a.txt");
        EXPECT_EQ(l.entries[0].method.empty(), c.whole);
        const Decoded d = DecodeText(c.text, 0);
        if (c.whole) {
            EXPECT_TRUE(d.files == (std::map<std::string, std::string>{{"a.txt", "line\n"}}));
            EXPECT_TRUE(d.log.errors.empty());
        } else {
            EXPECT_TRUE(d.files.empty());
            EXPECT_EQ(d.log.ErrorsWith(25178), 1);
        }
    }
}
