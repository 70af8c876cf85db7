// Tells when the file a view shows changes on the disk while it is shown:
// written over in place, or its name given to another file (a program that
// saves by writing a new file and renaming it over the old one, as office
// suites, PDF tools and browsers do). The view holds the file it read, so a
// rename over the name leaves that file as it was and changes only the
// folder: the name's folder is watched as well as the file.
#pragma once

#include "rtl/filestate.h"

#include <functional>
#include <memory>
#include <string>

class QFileSystemWatcher;

enum class TShownFileChange {
    Rewritten, // the same file, written to since it was read
    Replaced,  // the name leads to another file now
};

class TFileWatch {
public:
    using TChanged = std::function<void(TShownFileChange)>;

    TFileWatch();
    ~TFileWatch();
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

    // Watches path, which the view read when it stood as read; changed runs
    // once, on the window's thread, for the first change seen, and the watch
    // ends then. While the name leads to no file the watch waits: the file
    // list tells of a file deleted or moved away, and a file that then takes
    // the name is a replacement.
    void Watch(const std::string& path, const TFileState& read, TChanged changed);
    void Stop();
    bool Watching() const { return static_cast<bool>(m_changed); }
    // Compares the file with what was read now, as an event of the system
    // does (a file system without change events can be asked this way).
    void Check();

private:
    std::unique_ptr<QFileSystemWatcher> m_watcher;
    std::string m_path;
    TFileState m_read;
    TChanged m_changed;
};
