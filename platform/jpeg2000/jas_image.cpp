// Images, matrices, the conversion to sRGB and the format table.
#include "jpeg2000/jas_p.h"
#include "gdi/samplescale.h"
#include "win/memadvise.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Detection order: the signatures are distinct, so the order only decides
// which decoder sees a stream first.
const JasFormat kFormats[] = {
    {"pnm", JasPnmMatches, JasPnmDecode, JasPnmEncode},
    {"ras", JasRasMatches, JasRasDecode, JasRasEncode},
    {"jp2", JasJp2Matches, JasJp2Decode, JasJp2Encode},
    {"jpc", JasJpcMatches, JasJpcDecode, JasJpcEncode},
    {"pgx", JasPgxMatches, JasPgxDecode, JasPgxEncode},
};
// The index a format has in this table is the fmt value that jas_image_strtofmt and
// jas_image_getfmt answer and that decode and encode take.
constexpr int kFormatCount = static_cast<int>(sizeof kFormats / sizeof kFormats[0]);

void FreeComponent(jas_image_cmpt_t* c)
{
    if (!c)
        return;
    // The samples are released only through the component's own free_ function, since they may
    // come from calloc or from OpenJPEG's allocator. A component without data or without free_ is
    // just deleted.
    if (c->data_ && c->free_)
        c->free_(c->data_);
    delete c;
}

}  // namespace

// Answers 0, success, and sets nothing up.
int jas_init() { return 0; }

void jas_cleanup() {}

bool JasSamplesFitInMemory(std::uint64_t samples)
{
    // Each sample is a 32-bit int, so the byte count is samples x 4: 1000 x 1000 x 3 samples ask
    // PictureFitsInMemory about 12,000,000 bytes.
    return PictureFitsInMemory(SaturatingProduct(samples, sizeof(std::int32_t)));
}

bool JasRefuse(jas_stream_t* stream, int reason, std::uint64_t width, std::uint64_t height)
{
    // The reason and the refused size stay on the stream for the caller. The answer is always
    // false, so a check can return this call directly.
    stream->refused_ = reason;
    stream->refusedWidth_ = width;
    stream->refusedHeight_ = height;
    return false;
}

bool JasRefuseData(jas_stream_t* stream, const char* reason)
{
    // The first reason recorded wins, so later errors from the same decode leave it as it is. A
    // null reason records nothing.
    if (stream->refused_ != JAS_REFUSED_NONE || !reason)
        return false;
    // One line: a decoder's message may end with a newline.
    std::size_t n = 0;
    // The copy stops at a newline, at the string's end, or when the buffer has room left only for
    // the terminator.
    while (n + 1 < sizeof stream->refusedReason_ && reason[n] && reason[n] != '\n')
        ++n;
    // Trailing spaces, carriage returns and full stops are trimmed: "bad marker.\r\n" becomes "bad
    // marker". A reason that trims to nothing is not recorded.
    while (n > 0 && (reason[n - 1] == ' ' || reason[n - 1] == '\r' || reason[n - 1] == '.'))
        --n;
    if (n == 0)
        return false;
    std::memcpy(stream->refusedReason_, reason, n);
    stream->refusedReason_[n] = '\0';
    stream->refused_ = JAS_REFUSED_DATA;
    return false;
}

bool JasSizeAllowed(jas_stream_t* stream, std::uint64_t width, std::uint64_t height, std::uint64_t components,
                    std::uint64_t numerator, std::uint64_t denominator)
{
    // A zero size, too many components or a zero denominator answers false without recording any
    // reason on the stream.
    if (width == 0 || height == 0 || components == 0 || components > kJasMaxComponents || denominator == 0)
        return false;
    const std::uint64_t samples = SaturatingProduct(SaturatingProduct(width, height), components);
    // A claim the bytes cannot hold is the first thing said of it, as the
    // image classes say it: it is no picture the memory could matter to.
    const long here = jas_stream_tell(stream);
    const long length = jas_stream_length(stream);
    // A stream whose position or length is unknown skips the length check; the memory and side
    // checks still apply.
    if (here >= 0 && length >= 0) {
        const std::uint64_t left = length > here ? static_cast<std::uint64_t>(length - here) : 0;
        // numerator / denominator is the fewest bytes one sample may take. With 1 and 2^20, 10,000
        // x 10,000 x 3 samples need 286 bytes left, so a stream with 200 bytes left is refused as
        // too short.
        if (SaturatingProduct(samples, numerator) / denominator > left)
            return JasRefuse(stream, JAS_REFUSED_TOO_SHORT, width, height);
    }
    if (!JasSamplesFitInMemory(samples))
        return JasRefuse(stream, JAS_REFUSED_TOO_BIG, width, height);
    if (width > static_cast<std::uint64_t>(kJasMaxSide) || height > static_cast<std::uint64_t>(kJasMaxSide))
        return JasRefuse(stream, JAS_REFUSED_TOO_BIG, width, height);
    return true;
}

jas_image_t* jas_image_create(int numcmpts, const jas_image_cmptparm_t* cmptparms, int clrspc)
{
    // A count of zero is allowed and gives an image without components. A negative count, or a
    // positive one without parameters, gives null.
    if (numcmpts < 0 || numcmpts > kJasMaxComponents || (numcmpts > 0 && !cmptparms))
        return nullptr;
    std::uint64_t total = 0;
    for (int i = 0; i < numcmpts; ++i) {
        const jas_image_cmptparm_t& p = cmptparms[i];
        if (p.width <= 0 || p.height <= 0 || p.width > kJasMaxSide || p.height > kJasMaxSide || p.prec < 1 ||
            p.prec > 31)
            return nullptr;
        // Samples of all components are totalled before anything is allocated, so an image too big
        // for memory is refused without allocating.
        total += static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height);
    }
    if (!JasSamplesFitInMemory(total))
        return nullptr;
    auto* image = new (std::nothrow) jas_image_t{};
    if (!image)
        return nullptr;
    image->clrspc_ = clrspc;
    // At least one slot is allocated, so even zero components get an array that jas_image_destroy
    // frees.
    image->cmpts_ = static_cast<jas_image_cmpt_t**>(std::calloc(static_cast<std::size_t>(std::max(numcmpts, 1)),
                                                                sizeof(jas_image_cmpt_t*)));
    if (!image->cmpts_) {
        delete image;
        return nullptr;
    }
    for (int i = 0; i < numcmpts; ++i) {
        const jas_image_cmptparm_t& p = cmptparms[i];
        auto* c = new (std::nothrow) jas_image_cmpt_t{};
        const std::size_t n = static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height);
        // A decoder fills the samples in one sweep.
        if (c)
            c->data_ = static_cast<std::int32_t*>(CallocForFill(n * sizeof(std::int32_t)));
        if (!c || !c->data_) {
            delete c;
            jas_image_destroy(image);
            return nullptr;
        }
        c->free_ = std::free;
        c->tlx_ = p.tlx;
        c->tly_ = p.tly;
        c->hstep_ = p.hstep;
        c->vstep_ = p.vstep;
        c->width_ = p.width;
        c->height_ = p.height;
        c->prec_ = p.prec;
        c->sgnd_ = p.sgnd;
        // Roles are unknown here; a decoder sets them afterwards.
        c->type_ = JAS_IMAGE_CT_UNKNOWN;
        image->cmpts_[i] = c;
        // numcmpts_ grows with each component stored, so a failure part-way lets jas_image_destroy
        // free exactly the components made so far.
        image->numcmpts_ = i + 1;
    }
    return image;
}

void jas_image_destroy(jas_image_t* image)
{
    if (!image)
        return;
    for (int i = 0; i < image->numcmpts_; ++i)
        FreeComponent(image->cmpts_[i]);
    std::free(image->cmpts_);
    delete image;
}

void JasRemoveComponent(jas_image_t* image, int c)
{
    // c must name an existing component, since it is used as an index as it stands. Later
    // components move down one, so their indices drop by one.
    FreeComponent(image->cmpts_[c]);
    std::copy(image->cmpts_ + c + 1, image->cmpts_ + image->numcmpts_, image->cmpts_ + c);
    --image->numcmpts_;
}

bool JasUniform(const jas_image_t* image, bool samePrecision)
{
    // Component 0 is read, so the image needs at least one. With samePrecision false only sizes
    // are compared, which is what Encode asks.
    const jas_image_cmpt_t* first = image->cmpts_[0];
    for (int c = 1; c < image->numcmpts_; ++c) {
        const jas_image_cmpt_t* cmpt = image->cmpts_[c];
        if (cmpt->width_ != first->width_ || cmpt->height_ != first->height_ ||
            (samePrecision && cmpt->prec_ != first->prec_))
            return false;
    }
    return true;
}

jas_image_t* JasCreateUniform(int count, long width, long height, int prec, bool sgnd, int clrspc)
{
    if (count < 1 || count > kJasMaxComponents)
        return nullptr;
    const std::vector<jas_image_cmptparm_t> parms(static_cast<std::size_t>(count),
                                                  jas_image_cmptparm_t{0, 0, 1, 1, width, height, prec, sgnd ? 1 : 0});
    return jas_image_create(count, parms.data(), clrspc);
}

jas_matrix_t* jas_matrix_create(int numrows, int numcols)
{
    // Negative sizes are refused. A matrix with zero rows or columns still gets one element, so a
    // matrix that is made has data.
    if (numrows < 0 || numcols < 0 ||
        !JasSamplesFitInMemory(static_cast<std::uint64_t>(numrows) * static_cast<std::uint64_t>(numcols)))
        return nullptr;
    auto* m = new (std::nothrow) jas_matrix_t{};
    if (!m)
        return nullptr;
    m->numrows_ = numrows;
    m->numcols_ = numcols;
    m->data_ = static_cast<jas_seqent_t*>(
        std::calloc(std::max<std::size_t>(1, static_cast<std::size_t>(numrows) * static_cast<std::size_t>(numcols)),
                    sizeof(jas_seqent_t)));
    if (!m->data_) {
        delete m;
        return nullptr;
    }
    return m;
}

void jas_matrix_destroy(jas_matrix_t* matrix)
{
    if (!matrix)
        return;
    std::free(matrix->data_);
    delete matrix;
}

namespace {

// The component when the block lies inside it and the matrix holds it.
jas_image_cmpt_t* BlockComponent(jas_image_t* image, int c, long x, long y, long width, long height,
                                 const jas_matrix_t* data)
{
    if (!image || !data || c < 0 || c >= image->numcmpts_ || x < 0 || y < 0 || width < 0 || height < 0)
        return nullptr;
    jas_image_cmpt_t* cmpt = image->cmpts_[c];
    // The block is compared with what is left after x and y rather than with x + width. For
    // example, a 5-wide block at x = 10 of a 12-wide component fails, since 5 > 2.
    if (width > cmpt->width_ - x || height > cmpt->height_ - y)
        return nullptr;
    // The block fills the matrix from its top-left corner, so the matrix needs at least height
    // rows and width columns.
    if (height > data->numrows_ || width > data->numcols_)
        return nullptr;
    return cmpt;
}

}  // namespace

int jas_image_readcmpt(jas_image_t* image, int c, long x, long y, long width, long height, jas_matrix_t* data)
{
    jas_image_cmpt_t* cmpt = BlockComponent(image, c, x, y, width, height, data);
    if (!cmpt)
        return -1;
    for (long i = 0; i < height; ++i) {
        const long row = y + i;
        // While heldRows_ is set, only rows heldRow0_ to heldRow0_ + heldRows_ - 1 are read from
        // the samples; the others come back as 0. With heldRow0_ 100 and heldRows_ 50, row 150
        // reads as zeros.
        if (cmpt->heldRows_ != 0 && (row < cmpt->heldRow0_ || row - cmpt->heldRow0_ >= cmpt->heldRows_))
            std::memset(data->data_ + i * data->numcols_, 0, static_cast<std::size_t>(width) * sizeof(std::int32_t));
        else
            std::memcpy(data->data_ + i * data->numcols_, cmpt->data_ + row * cmpt->width_ + x,
                        static_cast<std::size_t>(width) * sizeof(std::int32_t));
    }
    return 0;
}

int jas_image_writecmpt(jas_image_t* image, int c, long x, long y, long width, long height, const jas_matrix_t* data)
{
    jas_image_cmpt_t* cmpt = BlockComponent(image, c, x, y, width, height, data);
    if (!cmpt)
        return -1;
    cmpt->heldRows_ = 0;  // a row written may lie outside those held
    // Matrix rows lie numcols_ apart, while component rows lie width_ apart.
    for (long i = 0; i < height; ++i)
        std::memcpy(cmpt->data_ + (y + i) * cmpt->width_ + x, data->data_ + i * data->numcols_,
                    static_cast<std::size_t>(width) * sizeof(std::int32_t));
    return 0;
}

jas_cmprof_t* jas_cmprof_createfromclrspc(int clrspc)
{
    // Only sRGB gives a profile. Any other space gives null, which jas_image_chclrspc then
    // refuses.
    if (clrspc != JAS_CLRSPC_SRGB)
        return nullptr;
    return new (std::nothrow) jas_cmprof_t{clrspc};
}

void jas_cmprof_destroy(jas_cmprof_t* prof) { delete prof; }

jas_image_t* jas_image_chclrspc(jas_image_t* image, const jas_cmprof_t* outprof, int)
{
    if (!image || !outprof || outprof->clrspc_ != JAS_CLRSPC_SRGB || image->numcmpts_ < 1)
        return nullptr;
    const jas_image_cmpt_t* first = image->cmpts_[0];
    // Grey images (and any with fewer than three components) give their
    // first component to all three; others their first three components.
    const bool grey = image->numcmpts_ < 3 || JAS_CLRSPC_FAM(image->clrspc_) == JAS_CLRSPC_FAM_GRAY;
    // The output takes the first component's size and is 8-bit unsigned, whatever the source
    // precision.
    jas_image_t* out = JasCreateUniform(3, first->width_, first->height_, 8, false, JAS_CLRSPC_SRGB);
    if (!out)
        return nullptr;
    for (int c = 0; c < 3; ++c) {
        const jas_image_cmpt_t* src = image->cmpts_[grey ? 0 : c];
        jas_image_cmpt_t* dst = out->cmpts_[c];
        dst->type_ = c;
        for (long y = 0; y < dst->height_; ++y) {
            // Components of another size are sampled at the nearest point.
            const long sy = src->height_ == dst->height_ ? y : y * src->height_ / dst->height_;
            const std::int32_t* srow = src->data_ + sy * src->width_;
            std::int32_t* drow = dst->data_ + y * dst->width_;
            for (long x = 0; x < dst->width_; ++x) {
                // A 100-wide output from a 50-wide component takes sx = x * 50 / 100, so x = 3
                // reads sample 1.
                const long sx = src->width_ == dst->width_ ? x : x * src->width_ / dst->width_;
                drow[x] = NarrowComponentSampleTo8(srow[sx], static_cast<unsigned>(src->prec_), src->sgnd_ != 0);
            }
        }
    }
    return out;
}

int jas_image_strtofmt(const char* name)
{
    if (!name)
        return -1;
    // An exact name match is needed: "jpc" gives 3, and an unknown or null name gives -1.
    for (int i = 0; i < kFormatCount; ++i)
        if (std::strcmp(kFormats[i].name, name) == 0)
            return i;
    return -1;
}

int jas_image_getfmt(jas_stream_t* stream)
{
    unsigned char magic[16];
    const long here = jas_stream_tell(stream);
    if (here < 0)
        return -1;
    const int n = jas_stream_read(stream, magic, sizeof magic);
    // The peeked bytes are given back by seeking to where detection started, so the decoder reads
    // from there. If that seek fails, no format is chosen.
    if (jas_stream_seek(stream, here, SEEK_SET) != here)
        return -1;
    for (int i = 0; i < kFormatCount; ++i)
        if (kFormats[i].matches(magic, static_cast<std::size_t>(std::max(n, 0))))
            return i;
    return -1;
}

jas_image_t* jas_image_decode(jas_stream_t* stream, int fmt, const char*)
{
    if (!stream)
        return nullptr;
    // Reasons from an earlier decode on the same stream are cleared so they do not carry over.
    stream->refused_ = JAS_REFUSED_NONE;
    stream->refusedReason_[0] = '\0';
    stream->damageDetail_[0] = '\0';
    // A negative fmt asks for detection by signature. An index from jas_image_strtofmt picks the
    // decoder without looking.
    if (fmt < 0)
        fmt = jas_image_getfmt(stream);
    if (fmt < 0 || fmt >= kFormatCount) {
        JasRefuseData(stream, "the file starts with the signature of none of JP2, JPEG 2000 code stream, PNM, PGX "
                              "and Sun raster");
        return nullptr;
    }
    return kFormats[fmt].decode(stream);
}

int jas_image_encode(jas_image_t* image, jas_stream_t* stream, int fmt, const char* optstr)
{
    // An image without components reaches no encoder.
    if (!image || !stream || fmt < 0 || fmt >= kFormatCount || image->numcmpts_ < 1)
        return -1;
    return kFormats[fmt].encode(image, stream, optstr);
}
