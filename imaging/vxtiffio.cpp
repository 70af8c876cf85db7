// libtiff over a VxFile: the client procedures handed to TIFFClientOpenExt
// and the per-handle diagnostics handlers.
//
// libtiff keeps 64-bit offsets, and so do these procedures (the stream's
// 64-bit positions): a memory stream, which holds no more than 2 GB, fails a
// seek past it, never wraps it. The file is never mapped: every read goes
// through the stream.
#include "imaging/vxtiff.h"

#include "imaging/vxfile.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The largest single allocation libtiff may make for one handle (strip and
// tile buffers, directory arrays). Far above any strip of a real picture,
// far below what a few hostile header bytes could otherwise ask for.
constexpr tmsize_t kTiffMaxSingleAlloc = tmsize_t{1} << 30;

VxFile* Stream(thandle_t h) { return static_cast<VxFile*>(h); }

tmsize_t VxTiffRead(thandle_t h, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(Stream(h)->Read(buffer, 1, static_cast<std::size_t>(size)));
}

tmsize_t VxTiffWrite(thandle_t h, void* buffer, tmsize_t size)
{
    if (size <= 0)
        return 0;
    return static_cast<tmsize_t>(Stream(h)->Write(buffer, 1, static_cast<std::size_t>(size)));
}

toff_t VxTiffSeek(thandle_t h, toff_t offset, int whence)
{
    constexpr toff_t kFailed = static_cast<toff_t>(-1);
    // libtiff passes its offsets unsigned; from the current position or the
    // end they are two's complement deltas. A classic TIFF's offsets reach
    // 4 GB and BigTIFF's further: the stream is moved in 64 bits.
    const auto delta = static_cast<std::int64_t>(offset);
    if (offset == kFailed || (whence == SEEK_SET && delta < 0))
        return kFailed;
    if (!Stream(h)->Seek64(delta, whence))
        return kFailed;
    if (whence == SEEK_SET)
        return offset;
    const std::int64_t pos = Stream(h)->Tell64();
    return pos < 0 ? kFailed : static_cast<toff_t>(pos);
}

// The stream belongs to whoever opened it.
int VxTiffClose(thandle_t) { return 0; }

toff_t VxTiffSize(thandle_t h)
{
    const std::int64_t size = Stream(h)->Size64();
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int VxTiffMap(thandle_t, void**, toff_t*) { return 0; }

void VxTiffUnmap(thandle_t, void*, toff_t) {}

// Warnings by which libtiff and the codecs under it say that a page's data
// ended before its rows did: a tag's data past the end of a cut file, a fax
// strip or a JPEG stream (old style or new) that runs out, a codec that
// reads a strip shorter than its rows. What they decoded stands, the rest
// is missing: the page is damaged.
bool DataEnded(const char* text)
{
    static constexpr const char* kEnded[] = {
        "IO error", "Premature EOF", "Premature end of JPEG", "premature end of data segment", "Not enough data",
    };
    for (const char* ended : kEnded)
        if (std::strstr(text, ended))
            return true;
    return false;
}

// libtiff's messages are not shown or kept: the codec learns of failures
// from return codes, and of data it could not read from a count. Answering
// 1 tells libtiff the message was handled, so its process-wide handlers
// (which print to stderr) never see it. libtiff passes over a tag whose
// data lies past the end of a cut file with no more than a warning.
int VxTiffWarningHandler(TIFF*, void* troubles, const char*, const char* format, va_list args)
{
    if (troubles) {
        auto* met = static_cast<VxTiffTroubles*>(troubles);
        char text[256];
        std::vsnprintf(text, sizeof text, format, args);
        if (DataEnded(text))
            ++met->unread;
        if (std::strstr(text, "Defining non-color channels as ExtraSamples"))
            met->undeclaredExtras = true;
    }
    return 1;
}

int VxTiffErrorHandler(TIFF*, void* troubles, const char*, const char*, va_list)
{
    if (troubles)
        ++static_cast<VxTiffTroubles*>(troubles)->unread;
    return 1;
}

}  // namespace

TIFF* VxTiffOpen(VxFile* stream, const char* name, const char* mode, VxTiffTroubles* troubles)
{
    if (!stream)
        return nullptr;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kTiffMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options, VxTiffErrorHandler, troubles);
    TIFFOpenOptionsSetWarningHandlerExtR(options, VxTiffWarningHandler, troubles);
    // The handle's client data is the stream itself; libtiff's integer file
    // descriptor cannot hold a pointer and is left alone.
    TIFF* tif = TIFFClientOpenExt(name, mode, stream, VxTiffRead, VxTiffWrite, VxTiffSeek, VxTiffClose, VxTiffSize,
                                  VxTiffMap, VxTiffUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

TIFF* VxTiffOpenImage(VxFile* stream, const char* mode, VxTiffTroubles* troubles)
{
    return VxTiffOpen(stream, "TIFF IMAGE", mode, troubles);
}
