// An extraction that stops while it writes a file, in every format: killed
// (SIGKILL, as a power cut or the out-of-memory killer ends a program, with
// no chance to clean up) or failing (a write refused, the run going on).
// Either way no file stands cut under a name of the archive, a file of the
// user's being replaced stays whole, another name of that file (a hard link
// from elsewhere) keeps its bytes, and a run that ends by itself leaves
// none of its temporary files.
#include "every_format.h"
#include "unix_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>

namespace {

// No file of the extracting process grows past this many bytes; every
// archive of the table holds a larger file.
constexpr rlim_t kFileLimit = 1024;

// The reports of a write refused: "Error writing to file", "Disk full".
bool IsWriteError(int code) { return code == 25136 || code == 25160; }

// Extracts c into dir in a child process whose files may not pass
// kFileLimit bytes (a write past it is refused, not signalled). killed:
// the child kills itself with SIGKILL where the first refused write is
// reported, its file half written. What went wrong, "" when the child
// stopped as asked.
std::string ExtractLimited(const FormatCase& c, const std::string& dir, bool killed)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::alarm(120);  // a child that hangs ends and fails the test
        const struct rlimit limit{kFileLimit, kFileLimit};
        const struct rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_IGN);
        ExtractArchive(c.archive, dir, {}, [&](TCustomDClass& x) {
            x.Password = c.password;
            if (!killed)
                return;
            x.OnError = [fd = fds[1]](TObject*, const std::string& file, const std::string&, const std::string&,
                                      int code) {
                if (!IsWriteError(code))
                    return;
                const std::string said = std::to_string(code) + " " + file;
                if (::write(fd, said.data(), said.size()) >= 0)
                    ::raise(SIGKILL);
            };
        });
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    if (killed && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        return "not killed (status " + std::to_string(status) + ")";
    if (killed && said.empty())
        return "killed before any write was refused";
    if (!killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        return "ended abnormally (status " + std::to_string(status) + ")";
    return "";
}

bool IsTemporary(const std::string& rel)
{
    return std::filesystem::path(rel).filename().string().rfind(".vistrel-", 0) == 0;
}

TEST(InterruptedExtraction, NoFileIsLeftCutAndNoFileOfTheUsersIsHarmed)
{
    TempDir made;
    for (const FormatCase& c : EveryFormatCases(made)) {
        SCOPED_TRACE(c.archive);
        TempDir reference;
        const UnixExtraction whole =
            ExtractArchive(c.archive, reference.Root(), {}, [&](TCustomDClass& x) { x.Password = c.password; });
        ASSERT_TRUE(std::any_of(whole.files.begin(), whole.files.end(),
                                [](const auto& f) { return f.second.size() > kFileLimit; }));
        for (const bool killed : {true, false}) {
            for (const bool overUsersFiles : {false, true}) {
                SCOPED_TRACE(std::string(killed ? "killed" : "write refused") +
                             (overUsersFiles ? ", over the user's files" : ", into an empty folder"));
                TempDir box;
                const std::string out = box.Path("out") + "/";
                std::filesystem::create_directories(out);
                std::filesystem::create_directories(box.Path("outside"));
                // The user's files at the archive's names, each with a
                // second name outside the target folder.
                std::map<std::string, std::string> users, outside;
                if (overUsersFiles) {
                    for (const auto& [rel, bytes] : whole.files) {
                        const std::string path = out + rel;
                        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
                        users[rel] = "the user's " + rel + "\n";
                        std::ofstream(path, std::ios::binary) << users[rel];
                        const std::string other = "outside/" + std::to_string(outside.size());
                        std::filesystem::create_hard_link(path, box.Path(other));
                        outside[other] = users[rel];
                    }
                }
                ASSERT_EQ(ExtractLimited(c, out, killed), "");
                std::ostringstream wrong;
                for (const auto& [rel, bytes] : FilesBelow(out)) {
                    const auto w = whole.files.find(rel);
                    const auto u = users.find(rel);
                    if (IsTemporary(rel)) {
                        // Only a killed run cannot take its own away.
                        if (!killed)
                            wrong << rel << ": a temporary file left behind\n";
                    } else if (w == whole.files.end()) {
                        wrong << rel << ": not in the archive\n";
                    } else if (bytes != w->second && (u == users.end() || bytes != u->second)) {
                        wrong << rel << ": " << bytes.size() << " bytes, neither the entry's " << w->second.size()
                                 << " nor the user's file\n";
                    }
                }
                for (const auto& [rel, bytes] : outside)
                    if (FilesBelow(box.Path("outside")).at(rel.substr(8)) != bytes)
                        wrong << rel << ": the user's file changed through its other name\n";
                EXPECT_EQ(wrong.str(), "");
            }
        }
    }
}

}  // namespace
