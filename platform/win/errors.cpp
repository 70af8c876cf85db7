#include "wintypes.h"

#include <cerrno>
#include <cstring>

namespace {
thread_local DWORD t_lastError = 0;
// The errno behind the last error when it came from one (0 otherwise): the
// code keeps the contract, the errno the system's own reason.
thread_local int t_lastErrno = 0;
}

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code)
{
    t_lastError = code;
    t_lastErrno = 0;
}

DWORD Win32ErrorFromErrno(int err)
{
    switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EWOULDBLOCK: return ERROR_LOCK_VIOLATION;
    case EEXIST: return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EPIPE: return ERROR_BROKEN_PIPE;
    case ENODEV:
    case ENXIO: return ERROR_NOT_READY;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    case EHOSTUNREACH:
    case ENETUNREACH: return ERROR_BAD_NETPATH;
    default: return ERROR_INVALID_FUNCTION;
    }
}

DWORD SetLastErrorFromErrno()
{
    const int err = errno;
    const DWORD code = Win32ErrorFromErrno(err);
    t_lastError = code;
    t_lastErrno = err;
    return code;
}

std::string ErrnoMessage(int err)
{
    if (err == 0)
        return "Success";
    // The system's own words, in English whatever the locale (the program's
    // other texts are English too).
    if (const char* text = ::strerrordesc_np(err))
        return text;
    return "Unknown error " + std::to_string(err);
}

std::string SysErrorMessage(DWORD code)
{
    // The last error named with the errno it came from: the system's exact
    // reason ("Is a directory" rather than any access refusal).
    if (code == t_lastError && t_lastErrno != 0 && Win32ErrorFromErrno(t_lastErrno) == code)
        return ErrnoMessage(t_lastErrno);
    // Otherwise the words the system uses for the failure the code stands for.
    struct Text {
        DWORD code;
        const char* text;
    };
    static constexpr Text texts[] = {
        {ERROR_SUCCESS, "Success"},
        {ERROR_INVALID_FUNCTION, "Function not implemented"},
        {ERROR_FILE_NOT_FOUND, "No such file or directory"},
        {ERROR_PATH_NOT_FOUND, "No such file or directory"},
        {ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
        {ERROR_ACCESS_DENIED, "Permission denied"},
        {ERROR_INVALID_HANDLE, "Bad file descriptor"},
        {ERROR_NOT_ENOUGH_MEMORY, "Cannot allocate memory"},
        {ERROR_OUTOFMEMORY, "Cannot allocate memory"},
        {ERROR_NO_MORE_FILES, "No more files"},
        {ERROR_WRITE_PROTECT, "Read-only file system"},
        {ERROR_NOT_READY, "No such device"},
        {ERROR_SHARING_VIOLATION, "The file is being used by another process"},
        {ERROR_LOCK_VIOLATION, "Part of the file is locked by another process"},
        {ERROR_HANDLE_EOF, "End of file"},
        {ERROR_NOT_SUPPORTED, "Operation not supported"},
        {ERROR_BAD_NETPATH, "Network is unreachable"},
        {ERROR_FILE_EXISTS, "File exists"},
        {ERROR_INVALID_PARAMETER, "Invalid argument"},
        {ERROR_BROKEN_PIPE, "Broken pipe"},
        {ERROR_OPEN_FAILED, "Not a regular file"},
        {ERROR_DISK_FULL, "No space left on device"},
        {ERROR_INVALID_NAME, "Invalid file name"},
        {ERROR_DIR_NOT_EMPTY, "Directory not empty"},
        {ERROR_ALREADY_EXISTS, "File exists"},
        {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
        {ERROR_DIRECTORY, "Not a directory"},
    };
    for (const Text& t : texts)
        if (t.code == code)
            return t.text;
    return "Error " + std::to_string(code);
}
