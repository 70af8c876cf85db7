/*
 * Starts programs detached from this one and reports on a background thread whether they exited
 * with success; ShellOpen hands a target to xdg-open through it. SpawnDetached gives the child its
 * own session, default signal handling with no blocked signals, standard input from /dev/null and
 * optionally a working directory, then a detached thread waits for it and calls onEnd.
 */
#include "shellexec.h"

#include "wintypes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDir, unsigned& error,
    std::function<void(bool succeeded)> onEnd)
{
    error = 0;
    if (argv.empty()) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    std::vector<char*> raw;
    for (const std::string& a : argv)
        raw.push_back(const_cast<char*>(a.c_str()));
    raw.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // SETSID takes the child out of this process's session and process group; SETSIGDEF and
    // SETSIGMASK keep signals this program ignores or blocks from staying ignored or blocked in
    // the child.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, raw[0], &actions, &attr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        // posix_spawnp answers the error number instead of setting errno, so rc itself is mapped.
        error = Win32ErrorFromErrno(rc);
        return false;
    }
    std::thread([pid, onEnd = std::move(onEnd)] {
        int status = 0;
        pid_t reaped = 0;
        // Retried on EINTR. onEnd gets true only for a normal exit with status 0; a child killed
        // by a signal counts as failure.
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (onEnd)
            onEnd(reaped == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }).detach();
    return true;
}

bool ShellOpen(const std::string& target, std::function<void()> whenRefused)
{
    unsigned error = 0;
    std::function<void(bool)> onEnd;
    if (whenRefused)
        onEnd = [whenRefused = std::move(whenRefused)](bool succeeded) {
            if (!succeeded)
                whenRefused();
        };
    // True means xdg-open started; its refusal to open the target comes later, through whenRefused
    // on the waiting thread.
    if (SpawnDetached({"xdg-open", target}, "", error, std::move(onEnd)))
        return true;
    SetLastError(error);
    return false;
}
