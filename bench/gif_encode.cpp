// GIF encoding against netpbm's pamtogif.
//
// A 4000 x 3000 picture in 256 colours (written as GIF by ImageMagick and
// read once by the GIF graphic class) is saved through the graphic class
// with LZW into a file stream on /dev/null, and `pamtogif` encodes the same
// pixels from a PAM to /dev/null, in alternating pairs (goal: at most 0.7).
// Printed above: the graphic class's run-length coder and the image
// classes' writer (LZW, through a C stream on /dev/null) against the same
// peer.
#include "bench_support.h"
#include "decode_bench.h"

#include "imaging/gif/gifimage.h"
#include "imaging/vxfile.h"
#include "imaging/vximage.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The picture as GIF and as the PAM the peer reads, made once.
bool MakeInputs(const std::string& gif, const std::string& pam)
{
    if (std::filesystem::exists(gif) && std::filesystem::exists(pam))
        return true;
    const std::string source = bench::DataDir() + "/gif_encode_source.ppm";
    const bool made = decodebench::WritePpm(source, kWidth, kHeight, decodebench::PhotoPixel) &&
                      bench::Run("convert " + bench::Quoted(source) + " -colors 256 GIF:" + bench::Quoted(gif)) &&
                      bench::Run("giftopnm " + bench::Quoted(gif) + " | pamtopam > " + bench::Quoted(pam));
    std::filesystem::remove(source);
    return made;
}

// The file streams on /dev/null count the bytes written through them, which
// the benchmark compares with the size of the same encoding in memory.
class CountingFileStream : public TFileStream {
public:
    CountingFileStream() : TFileStream("/dev/null", fmOpenWrite) {}
    std::int64_t Write(const void* buffer, std::int64_t count) override
    {
        const std::int64_t n = TFileStream::Write(buffer, count);
        written += n;
        return n;
    }
    std::int64_t written = 0;
};

class CountingFile : public VxIOFile {
public:
    explicit CountingFile(std::FILE* stream) : VxIOFile(stream) {}
    std::size_t Write(const void* buffer, std::size_t size, std::size_t count) override
    {
        const std::size_t n = VxIOFile::Write(buffer, size, count);
        written += static_cast<std::int64_t>(n * size);
        return n;
    }
    bool PutC(std::uint8_t byte) override
    {
        const bool ok = VxIOFile::PutC(byte);
        written += ok ? 1 : 0;
        return ok;
    }
    std::int64_t written = 0;
};

// The bytes of the graphic class's encoding.
std::int64_t SaveToNull(TGIFImage& image)
{
    CountingFileStream out;
    image.SaveToStream(out);
    return out.written;
}

std::int64_t SavedSize(TGIFImage& image)
{
    TMemoryStream memory;
    image.SaveToStream(memory);
    return memory.Size();
}

// The bytes of the image classes' encoding; -1 when it failed.
std::int64_t EncodeToNull(VxImage& image)
{
    std::FILE* f = std::fopen("/dev/null", "wb");
    CountingFile out(f);
    const bool encoded = image.Encode(&out, VXFMT_GIF);
    std::fclose(f);
    return encoded ? out.written : -1;
}

std::int64_t EncodedSize(VxImage& image)
{
    VxMemFile memory;
    return memory.Open() && image.Encode(&memory, VXFMT_GIF) ? memory.Size() : -1;
}

// A side that encodes with `encode` and checks that it wrote `expected` bytes.
bench::Side Encoding(std::function<std::int64_t()> encode, std::int64_t expected, const std::string& name)
{
    return [encode = std::move(encode), expected, name] {
        std::int64_t written = 0;
        const double seconds = bench::TimeCall([&] { written = encode(); });
        bench::CheckCount(written, expected, "bytes written by " + name);
        return seconds;
    };
}

}  // namespace

int main()
{
    const std::string gif = bench::DataDir() + "/gif_encode_still.gif";
    const std::string pam = bench::DataDir() + "/gif_encode_still.pam";
    if (!MakeInputs(gif, pam))
        return 1;
    TGIFImage image;
    TFileStream in(gif, fmOpenRead);
    image.LoadFromStream(in);
    // The peer writes a GIF (pamtogif fails on a picture it cannot take);
    // each of ours writes as many bytes as the same encoding in memory has.
    const bench::Side peer = bench::Command("pamtogif -quiet " + bench::Quoted(pam) + " > /dev/null");
    bench::CheckCount(image.Width() * image.Height(), kWidth * kHeight, "pixels in the picture the graphic class read");

    image.SetCompression(gcRLE);
    bench::PrintPair("gif_encode run-length, TGIFImage", "pamtogif",
        bench::Alternate(Encoding([&] { return SaveToNull(image); }, SavedSize(image), "the run-length coder"), peer));

    VxImage vx;
    bench::CheckWork(vx.Load(gif.c_str(), VXFMT_GIF), "the image classes did not read " + gif);
    const std::int64_t vxSize = EncodedSize(vx);
    bench::CheckWork(vxSize > 0, "the image classes' GIF writer failed");
    bench::PrintPair("gif_encode LZW, VxImage", "pamtogif",
        bench::Alternate(Encoding([&] { return EncodeToNull(vx); }, vxSize, "the image classes' writer"), peer));

    image.SetCompression(gcLZW);
    const bench::PairTimes t =
        bench::Alternate(Encoding([&] { return SaveToNull(image); }, SavedSize(image), "the LZW coder"), peer);
    bench::PrintPair("gif_encode 4000 x 3000 256 colours LZW, TGIFImage", "pamtogif", t);
    bench::PrintRatioLine(t.ratio, 0.7);
    return 0;
}
