// Starting other programs without waiting for them, and opening a file or
// link with the desktop's handler, as the shell's "open" verb does.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts argv[0] (looked up on the search path) with argv, in the folder
// workingDir when one is given, in a session of its own with standard input
// from /dev/null and the signals at their defaults, and returns at once: the
// program lives on its own and may outlive this one. False, with the system
// error code in error, when it cannot be started. A helper thread collects
// its exit so that no zombie is left; onEnd, when given, runs on that thread
// with whether the program ended with status 0.
bool SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDir, unsigned& error,
    std::function<void(bool succeeded)> onEnd = {});

// Starts the desktop's handler for the target (xdg-open) and returns at once,
// never waiting for the handler: outside the big desktops xdg-open runs the
// application in its own foreground, until the user closes it. False, with
// the last error set, when xdg-open cannot be started. whenRefused, when
// given, runs on a helper thread if xdg-open later ends with a failure (no
// application for the target, or the application failed).
bool ShellOpen(const std::string& target, std::function<void()> whenRefused = {});
