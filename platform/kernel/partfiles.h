// The hidden files an extraction writes a file under until it is whole
// (".vistrel-PID-N.part", PID the writing process, N its count), and the
// removal of those a process left when it was killed.
//
// A run that ends by itself, fails, is cancelled or is stopped by SIGTERM or
// SIGINT removes its own; only a kill that gives no chance to clean up
// (SIGKILL, a power cut) leaves one. The next extraction that writes into
// that folder removes it: a regular file of this user under exactly that
// name, whose process is gone.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The hidden name of the n-th such file of process pid.
std::string PartFileName(pid_t pid, unsigned n);

// The process that wrote the file name, when name is exactly such a name;
// 0 otherwise.
pid_t PartFileWriter(std::string_view name);

// Whether the process that wrote a file last changed at modified (seconds
// since 1970) is gone: no process has its number, or the one that has it
// now started after that change (the number was given again). A process
// whose start cannot be read counts as the writer.
bool PartWriterGone(pid_t pid, long long modified);

// Removes from the folder open at dir (any descriptor of it, O_PATH too)
// the hidden files of this user's extractions whose process is gone: only
// regular files under exactly such a name, never through a link. The
// number removed.
int RemoveStaleParts(int dir);
