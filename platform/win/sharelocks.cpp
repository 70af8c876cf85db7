#include "sharelocks.h"

#include "wintypes.h"

#include <fcntl.h>

namespace {

constexpr off_t kLockBase = 0x7FFFFFFFFFFF0000LL;
constexpr off_t kReadAccess = kLockBase + 0;
constexpr off_t kWriteAccess = kLockBase + 1;
constexpr off_t kDenyRead = kLockBase + 2;
constexpr off_t kDenyWrite = kLockBase + 3;

// The four bytes as bits of a mask, bit i for kLockBase + i.
constexpr unsigned kReadAccessBit = 1u << (kReadAccess - kLockBase);
constexpr unsigned kWriteAccessBit = 1u << (kWriteAccess - kLockBase);
constexpr unsigned kDenyReadBit = 1u << (kDenyRead - kLockBase);
constexpr unsigned kDenyWriteBit = 1u << (kDenyWrite - kLockBase);

// Calls act once for each run of neighbouring bytes in mask, with the
// run's first byte and length: a test or a lock of a range answers for
// every byte in it, so an open that asks for all four costs one call.
template <class Act>
bool ForEachRun(unsigned mask, Act act)
{
    for (unsigned i = 0; i < 4;) {
        if (!(mask & (1u << i))) {
            ++i;
            continue;
        }
        unsigned n = 1;
        while (i + n < 4 && (mask & (1u << (i + n))))
            ++n;
        if (!act(kLockBase + static_cast<off_t>(i), static_cast<off_t>(n)))
            return false;
        i += n;
    }
    return true;
}

// True when another open file description holds a lock on a byte of the
// range.
bool RangeIsLocked(int fd, off_t at, off_t length)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false; // file systems without locks: nothing to honour
    return fl.l_type != F_UNLCK;
}

bool TakeShared(int fd, off_t at, off_t length)
{
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = length;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    return true;
}

}

bool AcquireShareLocks(int fd, const TShareRequest& r)
{
    const unsigned probe = (r.read ? kDenyReadBit : 0) | (r.write ? kDenyWriteBit : 0)
        | (!r.shareRead ? kReadAccessBit : 0) | (!r.shareWrite ? kWriteAccessBit : 0);
    const bool free = ForEachRun(probe, [fd](off_t at, off_t length) { return !RangeIsLocked(fd, at, length); });
    if (!free) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    TakeShareLocks(fd, r);
    return true;
}

void TakeShareLocks(int fd, const TShareRequest& r)
{
    const unsigned take = (r.read ? kReadAccessBit : 0) | (r.write ? kWriteAccessBit : 0)
        | (!r.shareRead ? kDenyReadBit : 0) | (!r.shareWrite ? kDenyWriteBit : 0);
    ForEachRun(take, [fd](off_t at, off_t length) { return TakeShared(fd, at, length); });
}
