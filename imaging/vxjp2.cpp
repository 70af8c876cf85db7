// JPEG 2000 family codec over the JPEG 2000 library layer.
//
// The library decodes whichever of its formats the data holds. Grey or
// colour with an opacity component becomes a 24-bit picture with alpha;
// three components of one size and precision a 24-bit picture; any other
// image offers its components as frames, and the frame to load is decoded
// alone as a grey picture. Colour with components beyond its three and no
// opacity shows its three. Precisions other than 1, 4 and 8 bits are first
// converted to three 8-bit sRGB components. Signed samples are centred on
// 0 and are shown moved up by half their range.
#include "imaging/vxjp2.h"

#include "imaging/vxcodec_p.h"
#include "imaging/vxfile.h"
#include "gdi/samplescale.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// As many components as a JPEG 2000 size marker can name.
constexpr int kMaxComponents = 16384;

struct StreamCloser {
    void operator()(jas_stream_t* s) const { jas_stream_close(s); }
};
struct ImageDestroyer {
    void operator()(jas_image_t* i) const { jas_image_destroy(i); }
};
struct MatrixDestroyer {
    void operator()(jas_matrix_t* m) const { jas_matrix_destroy(m); }
};
struct ProfileDestroyer {
    void operator()(jas_cmprof_t* p) const { jas_cmprof_destroy(p); }
};
using StreamPtr = std::unique_ptr<jas_stream_t, StreamCloser>;
using ImagePtr = std::unique_ptr<jas_image_t, ImageDestroyer>;
using MatrixPtr = std::unique_ptr<jas_matrix_t, MatrixDestroyer>;

// Brackets one call's use of the library.
struct LibrarySession {
    LibrarySession()
    {
        if (jas_init() != 0)
            VxRaise("cannot initialize jasper");
    }
    ~LibrarySession() { jas_cleanup(); }
    LibrarySession(const LibrarySession&) = delete;
    LibrarySession& operator=(const LibrarySession&) = delete;
};

// A library stream whose operations go to the VxFile. The table lives as
// long as the stream, which is closed before the file's caller sees it again.
struct AttachedStream {
    AttachedStream(VxFile* file, const char* mode, const char* failure)
    {
        // Descriptor 0 only names the stream: its operations are replaced
        // before any byte moves.
        stream.reset(jas_stream_fdopen(0, mode));
        if (!stream)
            VxRaise(failure);
        JasStreamAttachVxFile(&ops, file, stream.get());
    }
    jas_stream_ops_t ops{};
    StreamPtr stream;
};

const char* FormatName(std::uint32_t formatId)
{
    static const char* const kNames[] = {"jp2", "jpc", "pgx", "pnm", "ras"};
    return formatId >= VXFMT_JP2 && formatId <= VXFMT_RAS ? kNames[formatId - VXFMT_JP2] : "";
}

// One 1-row matrix per component, each as wide as its own component.
std::vector<MatrixPtr> RowMatrices(jas_image_t* image, const char* failure)
{
    std::vector<MatrixPtr> rows;
    for (int c = 0; c < jas_image_numcmpts(image); ++c) {
        rows.emplace_back(jas_matrix_create(1, static_cast<int>(jas_image_cmptwidth(image, c))));
        if (!rows.back())
            VxRaise(failure);
    }
    return rows;
}

void ReadRow(jas_image_t* image, int c, long y, jas_matrix_t* row)
{
    if (jas_image_readcmpt(image, c, 0, y, jas_image_cmptwidth(image, c), 1, row) != 0)
        VxRaise("error: cannot read image data");
}

// The components of a picture with an alpha channel: grey or red, green,
// blue, and the opacity component, all of one size. Components of no
// colour role beyond them (a code stream may carry hundreds) are not shown.
struct AlphaLayout {
    int colour[3] = {-1, -1, -1};  // grey: the same component three times
    int alpha = -1;
};

bool FindAlphaLayout(jas_image_t* img, AlphaLayout& layout)
{
    const int family = JAS_CLRSPC_FAM(jas_image_clrspc(img));
    const bool grey = family == JAS_CLRSPC_FAM_GRAY;
    if (!grey && family != JAS_CLRSPC_FAM_RGB)
        return false;
    for (int c = 0; c < jas_image_numcmpts(img); ++c) {
        const int type = jas_image_cmpttype(img, c);
        if (type == JAS_IMAGE_CT_OPACITY) {
            if (layout.alpha < 0)
                layout.alpha = c;
        } else if (type >= JAS_IMAGE_CT_RGB_R && type <= (grey ? JAS_IMAGE_CT_GRAY_Y : JAS_IMAGE_CT_RGB_B)) {
            if (layout.colour[type] < 0)
                layout.colour[type] = c;
        }
    }
    if (grey)
        layout.colour[1] = layout.colour[2] = layout.colour[0];
    if (layout.alpha < 0 || layout.colour[0] < 0 || layout.colour[1] < 0 || layout.colour[2] < 0)
        return false;
    const long w = jas_image_cmptwidth(img, layout.alpha), h = jas_image_cmptheight(img, layout.alpha);
    for (int c : layout.colour)
        if (jas_image_cmptwidth(img, c) != w || jas_image_cmptheight(img, c) != h)
            return false;
    return true;
}

// A palette of 2^bpp entries stepping evenly from black to white, as grey
// pictures of fewer than 8 bits have.
bool IsEvenGreyRamp(const VxImage& image)
{
    const std::uint32_t n = image.GetNumColors();
    const RGBQUAD* pal = image.GetPalette();
    if (!pal || n < 2 || n != (1u << image.GetBpp()))
        return false;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t v = i * 255 / (n - 1);
        if (pal[i].rgbRed != v || pal[i].rgbGreen != v || pal[i].rgbBlue != v)
            return false;
    }
    return true;
}

// Why the library gave no image: the size its header names, as every
// decoder says it, or that the data could not be read, with the decoder's
// reason when it gave one.
[[noreturn]] void RaiseRefusal(const jas_stream_t& stream)
{
    if (stream.refused_ == JAS_REFUSED_TOO_SHORT)
        VxRaiseDataMissing(stream.refusedWidth_, stream.refusedHeight_);
    if (stream.refused_ == JAS_REFUSED_TOO_BIG)
        VxRaiseTooBig(stream.refusedWidth_, stream.refusedHeight_);
    if (stream.refused_ == JAS_REFUSED_DATA)
        VxRaise(std::string("error: cannot load image data: ") + stream.refusedReason_);
    VxRaise("error: cannot load image data");
}

}  // namespace

jas_stream_ops_t* JasStreamAttachVxFile(jas_stream_ops_t* ops, VxFile* file, jas_stream_t* stream)
{
    if (stream->obj_)
        jas_free(stream->obj_);
    stream->obj_ = file;
    ops->read_ = JasCxStreamRead;
    ops->write_ = JasCxStreamWrite;
    ops->seek_ = JasCxStreamSeek;
    ops->close_ = JasCxStreamClose;
    stream->ops_ = ops;
    return ops;
}

int JasCxStreamRead(jas_stream_obj_t* obj, char* buf, int cnt)
{
    return cnt <= 0 ? 0 : static_cast<int>(static_cast<VxFile*>(obj)->Read(buf, 1, static_cast<std::size_t>(cnt)));
}

int JasCxStreamWrite(jas_stream_obj_t* obj, char* buf, int cnt)
{
    return cnt <= 0 ? 0 : static_cast<int>(static_cast<VxFile*>(obj)->Write(buf, 1, static_cast<std::size_t>(cnt)));
}

long JasCxStreamSeek(jas_stream_obj_t* obj, long offset, int origin)
{
    auto* file = static_cast<VxFile*>(obj);
    if (offset < -0x7FFFFFFFL || offset > 0x7FFFFFFFL || !file->Seek(static_cast<std::int32_t>(offset), origin))
        return -1;
    return file->Tell();
}

int JasCxStreamClose(jas_stream_obj_t*) { return 1; }

bool VxImageJAS::Decode(VxFile* stream, std::uint32_t formatId)
{
    if (!stream)
        return false;
    try {
        LibrarySession session;
        AttachedStream in(stream, "rb", "error: cannot open standard input");
        ImagePtr image(jas_image_decode(in.stream.get(), -1, nullptr));
        if (!image)
            RaiseRefusal(*in.stream);
        // A file cut short shows what it holds and says so; one whose boxes
        // the code stream contradicts shows the code stream's picture and
        // says so.
        const bool damaged = image->damaged_ || image->contradicted_;
        const VxDamage damage = image->damaged_ ? VxDamage::PartRead : VxDamage::ReadWhole;

        const long width = jas_image_cmptwidth(image.get(), 0);
        const long height = jas_image_cmptheight(image.get(), 0);
        const int depth = jas_image_cmptprec(image.get(), 0);
        if (jas_image_numcmpts(image.get()) > kMaxComponents || jas_image_numcmpts(image.get()) < 0)
            VxRaise("error: too much components");

        // Grey or colour with an opacity component: a 24-bit picture that
        // keeps its alpha, each component scaled to 8 bits.
        AlphaLayout layout;
        if (FindAlphaLayout(image.get(), layout)) {
            jas_image_t* img = image.get();
            if (!Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 24, formatId) ||
                !CreateAlphaPlane())
                VxRaise(GetLastError());
            std::vector<MatrixPtr> rows = RowMatrices(img, "error: cannot allocate memory");
            const int order[4] = {layout.colour[2], layout.colour[1], layout.colour[0], layout.alpha};
            for (long y = 0; y < height; ++y) {
                for (int c : order)
                    ReadRow(img, c, y, rows[static_cast<std::size_t>(c)].get());
                const auto line = static_cast<std::uint32_t>(height - 1 - y);
                std::uint8_t* out = GetRowBits(line);
                std::uint8_t* alpha = GetAlphaPointer(0, static_cast<std::int32_t>(line));
                for (int k = 0; k < 4; ++k) {
                    const int c = order[k];
                    const jas_seqent_t* src = rows[static_cast<std::size_t>(c)]->data_;
                    const auto prec = static_cast<unsigned>(jas_image_cmptprec(img, c));
                    const bool sgnd = jas_image_cmptsgnd(img, c) != 0;
                    for (long x = 0; x < width; ++x) {
                        const std::uint8_t v = NarrowComponentSampleTo8(src[x], prec, sgnd);
                        if (k < 3)
                            out[3 * x + k] = v;
                        else
                            alpha[x] = v;
                    }
                }
            }
            if (damaged)
                MarkDamaged(damage, in.stream->damageDetail_);
            return true;
        }

        if (depth != 1 && depth != 4 && depth != 8) {
            std::unique_ptr<jas_cmprof_t, ProfileDestroyer> profile(jas_cmprof_createfromclrspc(JAS_CLRSPC_SRGB));
            if (!profile)
                VxRaise("cannot create sRGB profile");
            ImagePtr converted(jas_image_chclrspc(image.get(), profile.get(), JAS_CMXFORM_INTENT_PER));
            if (!converted)
                VxRaise("cannot convert to sRGB");
            image = std::move(converted);
        }

        jas_image_t* img = image.get();
        const int count = jas_image_numcmpts(img);
        std::vector<MatrixPtr> rows = RowMatrices(img, "error: cannot allocate memory");

        // Three components, or colour with more that are no opacity (a code
        // stream may carry hundreds): red, green and blue come first.
        const bool colour = count == 3 || (count > 3 && JAS_CLRSPC_FAM(jas_image_clrspc(img)) == JAS_CLRSPC_FAM_RGB);
        if (colour && jas_image_cmptwidth(img, 1) == width && jas_image_cmptwidth(img, 2) == width &&
            jas_image_cmptheight(img, 1) == height && jas_image_cmptheight(img, 2) == height &&
            jas_image_cmptprec(img, 1) == jas_image_cmptprec(img, 0) &&
            jas_image_cmptprec(img, 2) == jas_image_cmptprec(img, 0)) {
            if (!Create(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 24, formatId))
                VxRaise(GetLastError());
            // A signed component's samples are centred on 0: they are moved
            // up by half their range, as every reader shows them.
            const auto prec = static_cast<unsigned>(jas_image_cmptprec(img, 0));
            for (long y = 0; y < height; ++y) {
                for (int c = 0; c < 3; ++c)
                    ReadRow(img, c, y, rows[static_cast<std::size_t>(c)].get());
                std::uint8_t* out = GetRowBits(static_cast<std::uint32_t>(height - 1 - y));
                // Red, green and blue go to the pixel's bytes 2, 1 and 0.
                for (int c = 0; c < 3; ++c) {
                    const jas_seqent_t* src = rows[static_cast<std::size_t>(c)]->data_;
                    const bool sgnd = jas_image_cmptsgnd(img, c) != 0;
                    for (long x = 0; x < width; ++x)
                        out[3 * x + 2 - c] = NarrowComponentSampleTo8(src[x], prec, sgnd);
                }
            }
        } else {
            m_info.framesFound = count;
            if (m_info.frameToLoad < 0 || m_info.frameToLoad >= count)
                VxRaise("wrong frame!");
            const int c = m_info.frameToLoad;
            const long w = jas_image_cmptwidth(img, c);
            const long h = jas_image_cmptheight(img, c);
            // A component of 1, 4 or 8 bits keeps its levels as palette
            // indices; any other is narrowed to 8 bits.
            const auto prec = static_cast<unsigned>(jas_image_cmptprec(img, c));
            const bool asStored = prec == 1 || prec == 4 || prec == 8;
            if (!Create(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), asStored ? prec : 8u, formatId))
                VxRaise(GetLastError());
            SetGreyRampPalette();
            jas_matrix_t* row = rows[static_cast<std::size_t>(c)].get();
            const bool sgnd = jas_image_cmptsgnd(img, c) != 0;
            for (long y = 0; y < h; ++y) {
                ReadRow(img, c, y, row);
                const auto line = static_cast<std::int32_t>(h - 1 - y);
                for (long x = 0; x < w; ++x) {
                    const jas_seqent_t v = row->data_[x];
                    SetPixelIndex(static_cast<std::int32_t>(x), line,
                                  asStored ? static_cast<std::uint8_t>(UnsignedComponentSample(v, prec, sgnd))
                                           : NarrowComponentSampleTo8(v, prec, sgnd));
                }
            }
        }
        if (damaged)
            MarkDamaged(damage, in.stream->damageDetail_);
        return true;
    } catch (const VxCodecError& e) {
        SetError(e.text);
        return false;
    }
}

bool VxImageJAS::Encode(VxFile* stream, std::uint32_t formatId)
{
    if (CheckEncodable(stream))
        return false;
    // Grey of 1 or 4 bits, whose palette steps evenly from black to white,
    // is written as a component of that precision: its indices are its
    // levels, and it reads back as it was.
    const bool greyOfDepth = IsIndexed() && GetBpp() < 8 && IsEvenGreyRamp(*this);
    if (IsIndexed() && !HasGreyRampPalette() && !greyOfDepth) {
        SetError("JasPer can save only RGB or GrayScale images");
        return false;
    }
    try {
        LibrarySession session;
        AttachedStream out(stream, "wb", "error: cannot open standard output");

        const int count = IsIndexed() ? 1 : 3;
        const long width = static_cast<long>(GetWidth());
        const long height = static_cast<long>(GetHeight());
        jas_image_cmptparm_t parms[3];
        const int precision = greyOfDepth ? static_cast<int>(GetBpp()) : 8;
        for (int c = 0; c < count; ++c)
            parms[c] = jas_image_cmptparm_t{0, 0, 1, 1, width, height, precision, 0};
        ImagePtr image(jas_image_create(count, parms, JAS_CLRSPC_UNKNOWN));
        if (!image)
            VxRaise("error : jas_image_create");
        if (count == 3) {
            jas_image_setclrspc(image.get(), JAS_CLRSPC_SRGB);
            for (int c = 0; c < 3; ++c)
                jas_image_setcmpttype(image.get(), c, JAS_IMAGE_CT_RGB_R + c);
        } else {
            jas_image_setclrspc(image.get(), JAS_CLRSPC_SGRAY);
            jas_image_setcmpttype(image.get(), 0, JAS_IMAGE_CT_GRAY_Y);
        }
        std::vector<MatrixPtr> rows = RowMatrices(image.get(), "error : can't allocate memory");

        for (long y = 0; y < height; ++y) {
            for (long x = 0; x < width; ++x) {
                const auto px = static_cast<std::int32_t>(x);
                const auto py = static_cast<std::int32_t>(y);
                if (count == 1) {
                    rows[0]->data_[x] = GetPixelIndex(px, py);
                } else {
                    const RGBQUAD q = GetPixelColor(px, py, true);
                    rows[0]->data_[x] = q.rgbRed;
                    rows[1]->data_[x] = q.rgbGreen;
                    rows[2]->data_[x] = q.rgbBlue;
                }
            }
            for (int c = 0; c < count; ++c)
                if (jas_image_writecmpt(image.get(), c, 0, height - 1 - y, width, 1, rows[static_cast<std::size_t>(c)].get()) != 0)
                    VxRaise("error : jas_image_writecmpt");
        }

        if (formatId == VXFMT_PGX && !IsIndexed())
            VxRaise("PGX can save only GrayScale images");
        const int format = jas_image_strtofmt(FormatName(formatId));
        char options[32];
        std::snprintf(options, sizeof options, "rate=%.3f", m_info.jpegQuality * 0.01);
        if (jas_image_encode(image.get(), out.stream.get(), format, options) != 0)
            VxRaise("error: cannot encode image\n");
        jas_stream_flush(out.stream.get());
        return true;
    } catch (const VxCodecError& e) {
        SetError(e.text);
        return false;
    }
}
