/*
 * Watches one file and its folder with a QFileSystemWatcher. Watch records the path, the state
 * that was read and a callback, and every event from the file or the folder runs Check, which
 * compares the file's present state with the read one. The first real change is reported once:
 * Stop ends the watch before the callback runs, so the callback may start a new watch.
 */
#include "filewatch.h"

#include <QFileSystemWatcher>
#include <QString>

#include <utility>

TFileWatch::TFileWatch() = default;

TFileWatch::~TFileWatch() = default;

void TFileWatch::Watch(const std::string& path, const TFileState& read, TChanged changed)
{
    Stop();
    // A file that is not there is not watched, and Watching answers false.
    if (!read.Exists)
        return;
    m_path = path;
    m_read = read;
    m_changed = std::move(changed);
    m_watcher = std::make_unique<QFileSystemWatcher>();
    const QString file = QString::fromStdString(path);
    const qsizetype slash = file.lastIndexOf('/');
    m_watcher->addPath(file);
    // For "/a" the slash is at 0, so the root is watched.
    if (slash >= 0)
        m_watcher->addPath(slash == 0 ? QStringLiteral("/") : file.left(slash));
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::fileChanged, [this](const QString&) { Check(); });
    QObject::connect(m_watcher.get(), &QFileSystemWatcher::directoryChanged, [this](const QString&) { Check(); });
}

void TFileWatch::Stop()
{
    // Not deleted from inside its own signal: Check may be running there.
    if (m_watcher) {
        m_watcher->disconnect();
        m_watcher.release()->deleteLater();
    }
    m_changed = nullptr;
    m_path.clear();
}

void TFileWatch::Check()
{
    if (!m_changed)
        return;
    const TFileState now = FileStateOf(m_path);
    if (!now.Exists)
        return;
    TShownFileChange change;
    // A new device or inode means another file now holds the name.
    if (now.Device != m_read.Device || now.Inode != m_read.Inode)
        change = TShownFileChange::Replaced;
    else if (!(now == m_read))
        change = TShownFileChange::Rewritten;
    else {
        // Qt stops watching a file whose name went away for a moment;
        // the file back under its name is watched again.
        if (!m_watcher->files().contains(QString::fromStdString(m_path)))
            m_watcher->addPath(QString::fromStdString(m_path));
        return;
    }
    // Moved out first because Stop clears m_changed.
    const TChanged changed = std::move(m_changed);
    Stop();
    changed(change);
}
