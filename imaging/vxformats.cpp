/*
 * Builds the format table that VxFormatRow indexes by format id. Each row holds a name, a function
 * that creates an instance of the format's class, and functions that decode or encode through that
 * instance. The templates produce these functions per class and drop the id. The JPEG 2000 family
 * rows pass the id on. Row 0 holds only null functions, so callers that test the pointers refuse
 * it. kVxDetectOrder gives the sequence in which detection tries the rows.
 */
#include "imaging/vxformats_p.h"

#include "imaging/vxbmp.h"
#include "imaging/vxgif.h"
#include "imaging/vxico.h"
#include "imaging/vxjp2.h"
#include "imaging/vxjpeg.h"
#include "imaging/vxpcx.h"
#include "imaging/vxpng.h"
#include "imaging/vxtga.h"
#include "imaging/vxtiff.h"
#include "imaging/vxwbmp.h"
#include "imaging/vxwmf.h"

namespace {

// Returns a new instance, which the caller owns.
template <class T>
VxImage* Make()
{
    return new T;
}

// The static_cast holds only for an instance made by the same row's Make<T>.
template <class T>
bool DecodeAs(VxImage& instance, VxFile* stream, std::uint32_t)
{
    return static_cast<T&>(instance).Decode(stream);
}

template <class T>
bool EncodeAs(VxImage& instance, VxFile* stream, std::uint32_t)
{
    return static_cast<T&>(instance).Encode(stream);
}

template <class T>
constexpr VxFormatCodec Codec(const char* name)
{
    return VxFormatCodec{name, &Make<T>, &DecodeAs<T>, &EncodeAs<T>};
}

// The JPEG 2000 family class is told which of its formats it serves.
bool DecodeJas(VxImage& instance, VxFile* stream, std::uint32_t formatId)
{
    return static_cast<VxImageJAS&>(instance).Decode(stream, formatId);
}
bool EncodeJas(VxImage& instance, VxFile* stream, std::uint32_t formatId)
{
    return static_cast<VxImageJAS&>(instance).Encode(stream, formatId);
}
constexpr VxFormatCodec Jas(const char* name) { return VxFormatCodec{name, &Make<VxImageJAS>, &DecodeJas, &EncodeJas}; }

// A row with no functions: a row of this kind can neither create, decode nor encode.
constexpr VxFormatCodec Absent(const char* name) { return VxFormatCodec{name, nullptr, nullptr, nullptr}; }

// The index is the format id, so the entries must stay in VXFMT_ order, with VXFMT_COUNT of them.
const VxFormatCodec kRows[VXFMT_COUNT] = {
    Absent("unknown"),
    Codec<VxImageBMP>("BMP"),
    Codec<VxImageGIF>("GIF"),
    Codec<VxImageJPG>("JPEG"),
    Codec<VxImagePNG>("PNG"),
    Codec<VxImageICO>("ICO"),
    Codec<VxImageTIF>("TIFF"),
    Codec<VxImageTGA>("TGA"),
    Codec<VxImagePCX>("PCX"),
    Codec<VxImageWBMP>("WBMP"),
    Codec<VxImageWMF>("WMF"),
    Jas("JP2"),
    Jas("JPC"),
    Jas("PGX"),
    Jas("PNM"),
    Jas("RAS"),
};

}  // namespace

// An id past the table gives null, while id 0 gives the Absent row.
const VxFormatCodec* VxFormatRow(std::uint32_t formatId)
{
    return formatId < VXFMT_COUNT ? &kRows[formatId] : nullptr;
}

// Each step names the row to create and the id passed to its decode. Steps are tried in order
// until one decodes.
const VxDetectStep kVxDetectOrder[] = {
    {VXFMT_BMP, VXFMT_BMP},   {VXFMT_JPG, VXFMT_JPG}, {VXFMT_ICO, VXFMT_ICO}, {VXFMT_GIF, VXFMT_GIF},
    {VXFMT_PNG, VXFMT_PNG},   {VXFMT_TIF, VXFMT_TIF}, {VXFMT_TGA, VXFMT_TGA}, {VXFMT_PCX, VXFMT_PCX},
    {VXFMT_WMF, VXFMT_WMF},
    // The JPEG 2000 family class reads all of its formats when given id 0.
    {VXFMT_JP2, VXFMT_UNKNOWN},
    // No signature: after every other format (see VxImage::Decode).
    {VXFMT_WBMP, VXFMT_WBMP},
};
// Derived from the array, so adding a step needs no other change.
const std::size_t kVxDetectOrderCount = sizeof kVxDetectOrder / sizeof kVxDetectOrder[0];
