// Mounts a small disk image through a FUSE driver, as a user's NTFS or FAT
// drive is mounted on the desktop (ntfs-3g, fusefat), for tests of what such
// file systems refuse. Only root can: the mount is made in the test
// process's own mount namespace (small_disk.h enters it before main), so the
// rest of the system never sees it. The driver runs in the foreground as a
// child that ends with the test process, and unmounting ends it.
#pragma once

#include "test_support/run_command.h"
#include "test_support/small_disk.h"

#include <csignal>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TFuseMount {
public:
    // kind: "ntfs" (mkfs.ntfs, ntfs-3g) or "fat" (mkfs.vfat, fusefat). Why()
    // tells what was missing when Mounted() is false.
    TFuseMount(const std::string& kind, const std::string& image, const std::string& folder) : m_folder(folder)
    {
        if (!small_disk_detail::processHasOwnMounts) {
            m_why = "mounting needs root";
            return;
        }
        const bool ntfs = kind == "ntfs";
        const char* mkfs = ntfs ? "/usr/sbin/mkfs.ntfs" : "/usr/sbin/mkfs.vfat";
        const char* driver = ntfs ? "/usr/bin/ntfs-3g" : "/usr/bin/fusefat";
        if (::access(mkfs, X_OK) != 0 || ::access(driver, X_OK) != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
            m_why = std::string(driver) + " or " + mkfs + " or /dev/fuse is missing (scripts/install-deps.sh)";
            return;
        }
        RunCommand("truncate -s 4M '" + image + "' && " + mkfs + (ntfs ? " -F -Q -q '" : " '") + image
            + "' >/dev/null 2>&1");
        ::mkdir(folder.c_str(), 0755);
        struct stat before {};
        ::stat(folder.c_str(), &before);
        std::vector<std::string> args = ntfs
            ? std::vector<std::string> {driver, "-o", "no_detach", image, folder}
            : std::vector<std::string> {driver, "-f", "-o", "rw+", image, folder};
        m_driver = ::fork();
        if (m_driver == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        for (int i = 0; i < 1000; ++i) {
            struct stat now {};
            if (::stat(folder.c_str(), &now) == 0 && now.st_dev != before.st_dev) {
                m_mounted = true;
                return;
            }
            int status = 0;
            if (::waitpid(m_driver, &status, WNOHANG) == m_driver) {
                m_driver = -1;
                break;
            }
            ::usleep(10000);
        }
        m_why = std::string(driver) + " did not mount " + image;
    }

    ~TFuseMount()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), 0) == 0 || ::umount2(m_folder.c_str(), MNT_DETACH);
        if (m_driver > 0) {
            int status = 0;
            for (int i = 0; i < 500 && ::waitpid(m_driver, &status, WNOHANG) == 0; ++i)
                ::usleep(10000);
            if (::waitpid(m_driver, &status, WNOHANG) == 0) {
                ::kill(m_driver, SIGKILL);
                ::waitpid(m_driver, &status, 0);
            }
        }
    }
    TFuseMount(const TFuseMount&) = delete;
    TFuseMount& operator=(const TFuseMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }

private:
    std::string m_folder;
    std::string m_why;
    pid_t m_driver = -1;
    bool m_mounted = false;
};
