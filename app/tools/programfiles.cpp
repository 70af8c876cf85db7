#include "programfiles.h"

#include "rtl/sysutils.h"
#include "win/wintypes.h"

#include <chrono>
#include <thread>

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
template <typename Action>
void WaitingOutOtherCopies(Action&& action)
{
    constexpr auto kStep = std::chrono::milliseconds(20);
    constexpr int kSteps = 100;
    for (int step = 0;; ++step) {
        try {
            action();
            return;
        } catch (const EFileStreamError&) {  // a file that could not be opened or created
            if (GetLastError() != ERROR_SHARING_VIOLATION || step == kSteps)
                throw;
        }
        std::this_thread::sleep_for(kStep);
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
