// vx_archive: the archive library from the command line, for comparing its
// reading with other tools' (scripts/peer-matrix-*.sh).
//
//   vx_archive list ARCHIVE           one line per entry: kind, size, Unix time, name
//   vx_archive extract ARCHIVE DIR [PASSWORD]
//                                     extracts every entry below DIR with its folders;
//                                     encrypted entries are tried with PASSWORD alone,
//                                     the parts of a split ZIP are read from beside it
//                                     (a part .z01 ... is read as its set)
//
// Every report of the library goes to stderr as "error CODE: text: file: detail".
// Names and reports are printed as UTF-8 with every byte of a control
// character (C0, DEL, C1) and every byte that is no UTF-8 written as \xNN.
// The exit status is 0 for a clean run, 1 when anything was reported (a ZIP
// read by its local headers alone, for want of a central directory, among
// it), 2 for a file the library does not take for an archive it can read. SIGTERM or
// SIGINT stops an extraction between two blocks, as the window's Stop
// does: the file being written goes, hidden name and all, and the program
// ends by that signal.
#include "archive/zadconsts.h"
#include "archive/zadunarc.h"
#include "archive/zadunarj.h"
#include "archive/zadunbh.h"
#include "archive/zaduncab.h"
#include "archive/zadungzip.h"
#include "archive/zadunlha.h"
#include "archive/zadunrar.h"
#include "archive/zaduntar.h"
#include "archive/zaduudecode.h"
#include "archive/zadunzip.h"
#include "archive/zadunzoo.h"
#include "archive/zadgbls.h"
#include "archive/zadhooks.h"
#include "archive/zadpieces.h"
#include "archive/zadvirov.h"
#include "rtl/sysutils.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

namespace {

std::unique_ptr<TCustomDClass> ExtractorFor(TArcType type)
{
    switch (type) {
    case atZip:
    case atZipExe:
    case atZipMV:
    case atJar:
    case atJarExe: return std::make_unique<TUnZip>();
    case atArj:
    case atArjExe: return std::make_unique<TUnARJ>();
    case atTar: return std::make_unique<TUnTar>();
    case atGZip: {
        // As the program's archive panel does: the TAR inside a .tar.gz is
        // written as a file, which the user then opens in its turn.
        auto gzip = std::make_unique<TUnGZip>();
        gzip->OnNestedTarFile = [](TObject*, const std::string&, bool& doUnTar) { doUnTar = false; };
        return gzip;
    }
    case atLha:
    case atLhaExe:
    case atLzh:
    case atLzhExe: return std::make_unique<TUnLha>();
    case atRar:
    case atRarExe: return std::make_unique<TUnRar>();
    case atArc:
    case atArcExe:
    case atPak:
    case atPakExe: return std::make_unique<TUnArc>();
    case atBh:
    case atBhExe: return std::make_unique<TUnBh>();
    case atZoo: return std::make_unique<TUnZoo>();
    case atCab:
    case atCabExe: return std::make_unique<TUnCab>();
    case atUUE:
    case atB64: return std::make_unique<TUUDecode>();
    default: return nullptr;
    }
}

// Text for the terminal. A name in an archive may hold any byte: an escape
// sequence would move the cursor or rewrite the screen, a carriage return
// or a newline would print over a line or forge one of its own, and a tab
// would make a field of the listing. Valid UTF-8 is written as it is,
// except for the control characters (C0, DEL and C1), each of whose bytes
// is written as \xNN, as is each byte that is no UTF-8.
std::string Printable(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto escape = [&out](unsigned char b) {
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            if (b < 0x20 || b == 0x7F)
                escape(b);
            else
                out += static_cast<char>(b);
            ++i;
            continue;
        }
        const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        const bool valid = length > 1 && i + length <= text.size() && IsValidUtf8(text.substr(i, length));
        // U+0080 to U+009F, the C1 controls: C2 80 to C2 9F.
        const bool c1 = valid && b == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (!valid || c1) {
            for (std::size_t k = 0; k < (valid ? length : 1); ++k)
                escape(static_cast<unsigned char>(text[i + k]));
            i += valid ? length : 1;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

int g_reports = 0;
// Why the password question of an encrypted entry was declined, for the
// reports the library makes of it and of the entries left shut after it
// (which would say only that no password was given).
std::string g_declined;

void Report(const std::string& file, const std::string& extended, int code, const std::string& volume = {})
{
    ++g_reports;
    std::string words = extended;
    // A volume of a set that is not beside the others, which the library
    // reports as the question it could not ask (the handler's name), is
    // said by its name, as the program's archive panel says it.
    if (code == E_REQUIREDEVENT && extended == "OnNextVolume" && !volume.empty() && !FileExists(volume)) {
        code = E_BROKENCHAIN;
        words = "a volume of the set is missing: " + ExtractFileName(volume) + " is not there";
    }
    if (code == E_PASSWORDPROTECTED && !g_declined.empty() && extended == kNoPasswordGiven)
        words = g_declined;
    std::fprintf(stderr, "error %d: %s: %s%s%s\n", code, Printable(LoadResString(code)).c_str(), Printable(file).c_str(),
                 words.empty() ? "" : ": ", Printable(words).c_str());
}

// A ZIP with no central directory is read by its local headers, as the
// window reads it, and said to be damaged once, with the other reports of
// damage (the exit status is 1): the entries listed or extracted may not be
// all it held.
void ReadByLocalHeadersAndSaySo(TZipCommon& reader, const std::string& archive)
{
    reader.OnCorruptZipHeader = [archive, &reader](TObject*, THeaderTypeState headFlag, bool& cancel) {
        cancel = false;
        const bool part = IsZipSetPart(reader.ArcType);
        Report(archive, (part ? "incomplete split set: " : "damaged archive: ") + LocalHeaderReadingRemark(headFlag, reader.ArcType),
               part ? E_BROKENCHAIN : E_BADHEADR);
    };
}

// The refusal of a file no lister or extractor reads: the format's name
// where its first bytes tell it, or that it has none, as the program says it.
std::string Refusal(const std::string& archive, const char* otherwise)
{
    const std::string words = UnopenedFileWords(archive);
    return words.empty() ? otherwise : words;
}

// Seconds since 1970 of a date of the class library.
long long UnixSeconds(TDateTime date) { return std::llround((date - 25569.0) * 86400.0); }

int List(const std::string& archive)
{
    TVirOV v;
    v.FileSpec.Add("*.*");
    v.RecurseDirs = true;
    v.ShowEmptyDirs = true;
    v.OnError = [](TObject*, const std::string& f, const std::string& ext, const std::string& volume, int code) {
        Report(f, ext, code, volume);
    };
    ReadByLocalHeadersAndSaySo(v, archive);
    v.OnRead = [&v](TObject*, std::int64_t, int) {
        const bool folder = (v.ExternalAttr & 16) != 0;
        std::printf("%s\t%lld\t%lld\t%s\n", folder ? "d" : "f", static_cast<long long>(v.UnpackedSize),
                    UnixSeconds(v.FileDate), Printable(v.Filename).c_str());
    };
    v.SetArchiveFile(archive);
    if (!TZipCommon::IsArcValid(v.ArcType)) {
        Report(archive, Refusal(archive, "not an archive the library reads"), E_UNSUPPORTEDTYPE);
        return 2;
    }
    const bool ok = v.Activate();
    std::printf("entries %d\n", v.FileCount);
    return ok && g_reports == 0 ? 0 : 1;
}

// The termination signal that came, 0 while none has: the library's
// extraction looks at it between blocks (ProcessMessagesHook).
volatile std::sig_atomic_t g_signal = 0;
TCustomDClass* g_running = nullptr;

void OnTerminationSignal(int sig)
{
    g_signal = sig;
    // A second signal is not waited on.
    std::signal(sig, SIG_DFL);
}

int Extract(const std::string& archive, const std::string& dir, const std::string& password)
{
    TVirOV probe;
    probe.SetArchiveFile(archive);
    std::unique_ptr<TCustomDClass> x = ExtractorFor(probe.ArcType);
    if (!x) {
        Report(archive, Refusal(archive, "not an archive the library extracts"), E_UNSUPPORTEDTYPE);
        return 2;
    }
    x->SetArchiveFile(archive);
    x->SetExtractDir(dir);
    x->UseStoredDirs = true;
    x->CreateStoredDirs = true;
    x->OverwriteMode = omOverwrite;
    x->FileSpec.Clear();
    x->FileSpec.Add("*.*");
    x->RecurseDirs = true;
    x->Password = password;
    // Nobody is there to ask: the password of the command line has been
    // tried already, so the question is declined, with the reason.
    x->OnGetPassword = [&password](TObject*, const std::string&, std::string&, TSeedKeyRecord&, TSeedKeyRecord&,
                                   bool& tryAgain) {
        tryAgain = false;
        g_declined = password.empty() ? "it is encrypted and no password was given (vx_archive extract ARCHIVE DIR PASSWORD)"
                                      : "it is encrypted and the password given does not open it";
    };
    // The parts of a split set are read from beside it; a part that is not
    // there is refused, and the library says which. RAR volumes are read
    // from beside the first without a question: one that is not there is
    // reported by its name, where a declined question ended the run as
    // cancelled by a user nobody asked.
    if (probe.ArcType != atRar && probe.ArcType != atRarExe)
        x->OnNextVolume = [](TObject*, std::string&, int, bool exists, bool& cancel) { cancel = !exists; };
    // An entry that fails with no report of its own (its data fail their
    // check: written as read where nothing stood at its name) is reported
    // here, as the library reports it to a caller that does not count.
    // What was said before the entry began (the archive's damage, a remark
    // on its name or on where its header lies) gives no reason for it.
    int failed = 0;
    int reportsBefore = 0;
    x->OnBegin = [&reportsBefore](TObject*, const std::string&, int, bool&) { reportsBefore = g_reports; };
    x->OnEnd = [&failed, &reportsBefore](TObject*, const std::string& file, bool pass) {
        failed += !pass;
        // An entry cut by a termination signal is said by the stop.
        if (!pass && g_reports == reportsBefore && g_signal == 0)
            Report(file, "", E_CRCERROR);
        reportsBefore = g_reports;
    };
    x->OnError = [](TObject*, const std::string& f, const std::string& ext, const std::string& volume, int code) {
        Report(f, ext, code, volume);
    };
    ReadByLocalHeadersAndSaySo(*x, archive);
    g_running = x.get();
    ProcessMessagesHook = [] {
        if (g_signal != 0 && g_running && !g_running->GetCancel())
            g_running->StopRun();
    };
    std::signal(SIGTERM, OnTerminationSignal);
    std::signal(SIGINT, OnTerminationSignal);
    const int count = x->Extract();
    g_running = nullptr;
    if (const int sig = g_signal) {
        // What was extracted before the stop stands; the file under way is
        // gone. The program ends as the signal ends it.
        std::printf("stopped by %s: extracted %d before the stop\n", sig == SIGINT ? "SIGINT" : "SIGTERM", count);
        std::fflush(stdout);
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    std::printf("extracted %d, failed %d\n", count, failed);
    return g_reports == 0 && failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    // A part of a split ZIP named .z01, .z02 ... is read as the set it
    // belongs to, through the .zip beside it, as 7z reads it; any piece of
    // a file splitter's cut (name.001, name.002 ...) through its first.
    if (command == "list" && argc == 3)
        return List(SplitterFirstPieceOf(SplitZipSetOf(argv[2])));
    if (command == "extract" && (argc == 4 || argc == 5))
        return Extract(SplitterFirstPieceOf(SplitZipSetOf(argv[2])), argv[3], argc == 5 ? argv[4] : "");
    std::fprintf(stderr, "usage: vx_archive list ARCHIVE | vx_archive extract ARCHIVE DIR [PASSWORD]\n");
    return 64;
}
