#include "programfiles.h"

#include "rtl/clock.h"
#include "rtl/sysutils.h"
#include "rtl/threads.h"
#include "win/wintypes.h"

namespace {
std::string& OverrideDir()
{
    static std::string dir;
    return dir;
}

// Another copy of the program may hold one of these files for the moment it
// takes to write it (two windows closed at once): a sharing conflict is
// waited out for a while before it counts, where it would make a list read
// as empty (and then be saved so) or a save fail as the window closes.
// The wait is measured on the clock in force, not counted in sleeps: a
// busy machine that oversleeps each step does not stretch it.
template <typename Action>
void WaitingOutOtherCopies(Action&& action)
{
    constexpr std::uint32_t kStepMs = 20;
    constexpr std::uint64_t kPatienceMs = 2000;
    const std::uint64_t giveUp = CurrentClock().NowMs() + kPatienceMs;
    for (;;) {
        try {
            action();
            return;
        } catch (const EFileStreamError&) {  // a file that could not be opened or created
            if (GetLastError() != ERROR_SHARING_VIOLATION || CurrentClock().NowMs() >= giveUp)
                throw;
        }
        SleepOnClock(kStepMs);
    }
}
}

std::string ProgramDir()
{
    if (!OverrideDir().empty())
        return OverrideDir();
    return ExeDir();
}

void SetProgramDir(const std::string& dir)
{
    OverrideDir() = dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
}

std::string ProgramFile(const std::string& relative) { return ProgramDir() + relative; }

void LoadListOrEmpty(TStringList& list, const std::string& fileName)
{
    list.Clear();
    try {
        WaitingOutOtherCopies([&] { list.LoadFromFile(fileName); });
    } catch (const EFOpenError&) {
        list.Clear();
    }
}

bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string OnOneLine(const std::string& text)
{
    std::string line = text;
    for (char& c : line)
        if (c == '\r' || c == '\n')
            c = ' ';
    return line;
}

void SaveListFile(const TStringList& list, const std::string& fileName)
{
    TStringList lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.Add(OnOneLine(list[i]));
    WaitingOutOtherCopies([&] { lines.SaveToFile(fileName); });
}
