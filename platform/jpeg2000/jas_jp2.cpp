// JP2 files and JPEG 2000 code streams over OpenJPEG.
//
// Before OpenJPEG sees a stream, its image and size marker are read here
// and checked against the library's limits, so that a few header bytes
// cannot make OpenJPEG allocate gigabytes. Decoded colour arrives as RGB:
// subsampled components are brought to the image's full size, and sYCC,
// e-YCC, CMYK and CIELab (whose colour specification is read here) are
// converted. The components' roles come from the JP2 file's
// channel definitions (read here: OpenJPEG puts the colour channels in
// order but may lose the opacity mark of a channel it moved), else from
// their count: one more than the colour space needs is opacity, as other
// readers take it. A code stream names no colour space: one or two
// components are grey, three or more colour, and colour whose chroma is
// subsampled while its luma is not is sYCC; components sampled each its
// own way are no colour picture, and the first is shown as grey.
//
// Code stream main header start:
//
//   0  2  SOC   FF4F
//   2  2  SIZ   FF51
//   4  2  Lsiz
//   6  2  Rsiz
//   8  4  Xsiz, Ysiz         reference grid size
//  16  4  XOsiz, YOsiz       image offset on the grid
//  24  4  XTsiz, YTsiz       tile size
//  32  4  XTOsiz, YTOsiz     tile offset
//  40  2  Csiz               components
//  42  3  per component: Ssiz (precision - 1, bit 7 signed), XRsiz, YRsiz
//
// A JP2 file is a sequence of boxes (32-bit length, 4-byte type; length 1
// means a 64-bit length follows, 0 runs to the end); the code stream is the
// contents of the "jp2c" box. The header box "jp2h" holds the channel
// definition box "cdef":
//
//   0  2  N        channel descriptions
//   2  6N          per channel: Cn (index), Typ (0 colour, 1 opacity,
//                  2 premultiplied opacity), Asoc (0 the whole image,
//                  n colour n, 65535 none), 16 bits each
#include "jpeg2000/jas_p.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t SIZ_Xsiz = 8;
constexpr std::size_t SIZ_Ysiz = 12;
constexpr std::size_t SIZ_XOsiz = 16;
constexpr std::size_t SIZ_YOsiz = 20;
constexpr std::size_t SIZ_XTsiz = 24;
constexpr std::size_t SIZ_YTsiz = 28;
constexpr std::size_t SIZ_XTOsiz = 32;
constexpr std::size_t SIZ_YTOsiz = 36;
constexpr std::size_t SIZ_Csiz = 40;
constexpr std::size_t kSizFixed = 42;

// JPEG 2000 numbers tiles with 16 bits.
constexpr std::uint64_t kMaxTiles = 65535;
// An empty precinct costs a bit of its packet's header, so a blank picture
// compresses almost without bound: OpenJPEG's lossless coding of a white
// 12000 x 9000 RGB picture takes 627 bytes (over 500,000 samples a byte),
// a smooth gradient at quality 50 some 5,600. A header promising more than
// 2^20 samples a byte (a blank picture of some 200 megapixels in those 627
// bytes) is taken for a damaged one before anything is decoded: a file of
// a few hundred bytes cannot make the decoder allocate gigabytes.
constexpr std::uint64_t kMaxExpansion = std::uint64_t{1} << 20;
constexpr int kMaxBoxes = 1024;

const unsigned char kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};

constexpr std::uint16_t kCdefColour = 0;
constexpr std::uint16_t kCdefOpacity = 1;
constexpr std::uint16_t kCdefPremultipliedOpacity = 2;
constexpr std::uint16_t kCdefUnspecified = 65535;

// What the JP2 header says of the channels beyond OpenJPEG's reading.
struct ChannelDefinitions {
    bool present = false;
    int colours = 0;    // colour channels associated with a colour
    int opacities = 0;  // opacity channels
    bool ignored = false;  // a box that cannot be right was there
};

// What the image header box ("ihdr", and "bpcc" where its bit depth is
// 255) says of the code stream's picture.
//
//   ihdr:  0 4 HEIGHT   4 4 WIDTH   8 2 NC   10 1 BPC (as Ssiz; 255: each
//          component its own, given by the bpcc box)   11 3 C, UnkC, IPR
//   bpcc:  one byte a component, as Ssiz
struct ImageHeader {
    bool present = false;
    int components = 0;
    int bitDepth = 0;
    std::vector<unsigned char> bitDepths;  // the bpcc box's
};

// What the JP2 header says beyond OpenJPEG's reading: the channels' roles,
// a CIELab colour space with its parameters (OpenJPEG names no colour
// space for it), and whether its boxes break the format's rules or
// contradict the code stream: such a file is shown as its code stream
// says, and said to be damaged.
struct Jp2Header {
    ChannelDefinitions defs;
    bool lab = false;
    JasLabParameters labParameters;
    bool palette = false;  // a palette box: OpenJPEG gives its columns as the components
    bool damaged = false;
};

constexpr std::uint32_t kEnumeratedCieLab = 14;

std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

// The picture a code stream's size marker names: its size once every
// component is brought to the finest one's, and each component's Ssiz byte
// (precision - 1, bit 7 signed).
struct PictureSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::vector<unsigned char> depths;
    std::uint64_t tiles = 0;  // the tiles of the size marker's grid
    // The image area and the tiles' grid on the reference grid.
    std::uint64_t areaX0 = 0, areaY0 = 0, areaX1 = 0, areaY1 = 0;
    std::uint64_t tileX0 = 0, tileY0 = 0, tileWidth = 1, tileHeight = 1, tilesAcross = 1;
    long start = -1;          // where the code stream starts in the stream
    long end = -1;            // where its data end: its box's or the file's end
};

// Records why the header is refused, in the words OpenJPEG uses where it
// has them; answers false.
bool HeaderRefused(jas_stream_t* s, const std::string& why) { return JasRefuseData(s, why.c_str()); }

std::string Dimensions(std::uint64_t width, std::uint64_t height)
{
    return std::to_string(width) + " x " + std::to_string(height);
}

// Reads the size marker at the stream's position and checks it.
bool CodeStreamAllowed(jas_stream_t* s, PictureSize& size)
{
    size.start = jas_stream_tell(s);
    if (size.end < 0)
        size.end = jas_stream_length(s);
    unsigned char h[kSizFixed];
    if (!JasReadExact(s, h, sizeof h))
        return HeaderRefused(s, "the file ends in the code stream's size marker");
    if (JasBe16(h) != 0xFF4F || JasBe16(h + 2) != 0xFF51)
        return HeaderRefused(s, "the code stream does not start with its SOC and SIZ markers");
    const std::uint64_t xsiz = JasBe32(h + SIZ_Xsiz), ysiz = JasBe32(h + SIZ_Ysiz);
    const std::uint64_t xo = JasBe32(h + SIZ_XOsiz), yo = JasBe32(h + SIZ_YOsiz);
    const std::uint64_t xt = JasBe32(h + SIZ_XTsiz), yt = JasBe32(h + SIZ_YTsiz);
    const std::uint64_t xto = JasBe32(h + SIZ_XTOsiz), yto = JasBe32(h + SIZ_YTOsiz);
    const int csiz = JasBe16(h + SIZ_Csiz);
    if (xsiz <= xo || ysiz <= yo)
        return HeaderRefused(s, "Error with SIZ marker: the image area is empty (" +
                                    Dimensions(xsiz > xo ? xsiz - xo : 0, ysiz > yo ? ysiz - yo : 0) + ")");
    if (xt == 0 || yt == 0)
        return HeaderRefused(s, "Error with SIZ marker: invalid tile size (" + Dimensions(xt, yt) + ")");
    if (xto > xo || yto > yo)
        return HeaderRefused(s, "Error with SIZ marker: illegal tile offset");
    if (csiz < 1 || csiz > kJasMaxComponents)
        return HeaderRefused(s, "Error with SIZ marker: " + std::to_string(csiz) + " components (1 to " +
                                    std::to_string(kJasMaxComponents) + " are read)");
    const std::uint64_t tiles = CeilDiv(xsiz - xto, xt) * CeilDiv(ysiz - yto, yt);
    if (tiles > kMaxTiles)
        return HeaderRefused(s, "Invalid number of tiles: " + std::to_string(tiles) + " (at most " +
                                    std::to_string(kMaxTiles) + ")");
    size.tiles = tiles;
    size.areaX0 = xo, size.areaY0 = yo, size.areaX1 = xsiz, size.areaY1 = ysiz;
    size.tileX0 = xto, size.tileY0 = yto, size.tileWidth = xt, size.tileHeight = yt;
    size.tilesAcross = CeilDiv(xsiz - xto, xt);
    std::uint64_t dx = 255, dy = 255;
    size.depths.clear();
    for (int c = 0; c < csiz; ++c) {
        unsigned char p[3];
        if (!JasReadExact(s, p, 3))
            return HeaderRefused(s, "the file ends in the code stream's size marker");
        if ((p[0] & 0x7F) + 1 > 31)
            return HeaderRefused(s, "component " + std::to_string(c) + " has " + std::to_string((p[0] & 0x7F) + 1) +
                                        "-bit samples (up to 31 are read)");
        if (p[1] == 0 || p[2] == 0)
            return HeaderRefused(s, "component " + std::to_string(c) + " has a sampling step of 0 (" +
                                        Dimensions(p[1], p[2]) + ")");
        dx = std::min<std::uint64_t>(dx, p[1]);
        dy = std::min<std::uint64_t>(dy, p[2]);
        size.depths.push_back(p[0]);
    }
    // Every component is brought to the size of the finest ones.
    size.width = CeilDiv(xsiz, dx) - CeilDiv(xo, dx);
    size.height = CeilDiv(ysiz, dy) - CeilDiv(yo, dy);
    if (size.width == 0 || size.height == 0)
        return HeaderRefused(s, "Error with SIZ marker: no sample falls in the image area");
    return JasSizeAllowed(s, size.width, size.height, static_cast<std::uint64_t>(csiz), 1, kMaxExpansion);
}

// Reads a channel definition box of `length` bytes (its header read). A
// box that describes a channel twice, or gives a channel a type the format
// reserves, cannot be right: it is ignored, the channels taking their roles
// by their count as in a file without one, and the file is damaged.
bool ReadChannelDefinitions(jas_stream_t* s, std::uint64_t length, Jp2Header& header)
{
    unsigned char n[2];
    if (length < 2 || !JasReadExact(s, n, sizeof n))
        return false;
    const int count = JasBe16(n);
    if (length < 2 + 6 * static_cast<std::uint64_t>(count))
        return false;
    ChannelDefinitions defs{true, 0, 0};
    std::vector<bool> described;
    bool sound = true;
    for (int i = 0; i < count; ++i) {
        unsigned char d[6];
        if (!JasReadExact(s, d, sizeof d))
            return false;
        const int channel = JasBe16(d), type = JasBe16(d + 2), association = JasBe16(d + 4);
        if (static_cast<std::size_t>(channel) >= described.size())
            described.resize(static_cast<std::size_t>(channel) + 1);
        sound = sound && !described[static_cast<std::size_t>(channel)] &&
                (type <= kCdefPremultipliedOpacity || type == kCdefUnspecified);
        described[static_cast<std::size_t>(channel)] = true;
        if (type == kCdefColour && association >= 1 && association <= kJasMaxComponents)
            ++defs.colours;
        else if (type == kCdefOpacity || type == kCdefPremultipliedOpacity)
            ++defs.opacities;
    }
    header.defs = sound ? defs : ChannelDefinitions{false, 0, 0, true};
    header.damaged = header.damaged || !sound;
    return true;
}

// Whether the image header box says of the picture what its code stream's
// size marker says: its number of components and their bit depths (one for
// all, or the bpcc box's where it gives 255). A size they disagree on
// OpenJPEG refuses, in its words.
bool HeaderAgreesWithCodeStream(const ImageHeader& ihdr, const PictureSize& size)
{
    if (!ihdr.present)
        return true;
    if (static_cast<std::size_t>(ihdr.components) != size.depths.size())
        return false;
    if (ihdr.bitDepth != 255)
        return std::all_of(size.depths.begin(), size.depths.end(), [&](unsigned char d) { return d == ihdr.bitDepth; });
    return ihdr.bitDepths.empty() || ihdr.bitDepths == size.depths;
}

// Reads a colour specification box of `length` bytes (its header read):
// an enumerated CIELab space, with the ranges and offsets that follow its
// number when the box holds them (the illuminant after them is not used:
// JasLabToRgb says why).
//
//   0  1  METH (1 enumerated)   1  1  PREC   2  1  APPROX
//   3  4  EnumCS (14 CIELab)
//   7 28  RL, OL, RA, OA, RB, OB, IL, 32 bits each
void ReadColourSpecification(jas_stream_t* s, std::uint64_t length, Jp2Header& header)
{
    unsigned char b[35];
    if (length < 7 || !JasReadExact(s, b, 7) || b[0] != 1 || JasBe32(b + 3) != kEnumeratedCieLab)
        return;
    header.lab = true;
    if (length >= sizeof b && JasReadExact(s, b + 7, sizeof b - 7)) {
        JasLabParameters& p = header.labParameters;
        p.given = true;
        for (int k = 0; k < 3; ++k) {
            p.range[k] = JasBe32(b + 7 + 8 * k);
            p.offset[k] = JasBe32(b + 11 + 8 * k);
        }
    }
}

// Walks the boxes of a JP2 file to its code stream and checks that. Whether
// the code stream's box claims more bytes than the stream holds goes to
// cutShort; the channel definitions, the colour space and whether the boxes
// break the rules or contradict the code stream to jp2.
bool Jp2Allowed(jas_stream_t* s, PictureSize& size, bool& cutShort, Jp2Header& jp2)
{
    bool colourSpecified = false;
    ImageHeader image;
    for (int i = 0; i < kMaxBoxes; ++i) {
        unsigned char b[8];
        const long start = jas_stream_tell(s);
        if (start < 0 || !JasReadExact(s, b, 8))
            return HeaderRefused(s, "the file ends before its code stream box");
        // The box type as it is named in a reason: bytes that are not
        // printable stand as '?'.
        std::string type(reinterpret_cast<const char*>(b + 4), 4);
        for (char& c : type)
            c = c >= 0x20 && c < 0x7F ? c : '?';
        std::uint64_t length = JasBe32(b);
        std::uint64_t header = 8;
        if (length == 1) {
            unsigned char x[8];
            if (!JasReadExact(s, x, 8))
                return HeaderRefused(s, "the file ends in the header of box '" + type + "'");
            length = (std::uint64_t{JasBe32(x)} << 32) | JasBe32(x + 4);
            header = 16;
        }
        if (type == "jp2c") {
            const long streamLength = jas_stream_length(s);
            cutShort = streamLength >= 0 && length > header && static_cast<std::uint64_t>(streamLength - start) < length;
            if (length > header && !cutShort)
                size.end = start + static_cast<long>(length);
            if (!CodeStreamAllowed(s, size))
                return false;
            jp2.damaged = jp2.damaged || !HeaderAgreesWithCodeStream(image, size);
            return true;
        }
        if (length == 0 || length < header || length > 0x7FFFFFFF - static_cast<std::uint64_t>(start))
            return HeaderRefused(s, "Invalid box size " + std::to_string(length) + " for box '" + type + "'");
        if (type == "jp2h")
            continue;  // a super box: its boxes follow
        if (type == "ihdr") {
            unsigned char ihdr[14];
            if (length < header + sizeof ihdr || !JasReadExact(s, ihdr, sizeof ihdr))
                return HeaderRefused(s, "the image header box is too short");
            const int nc = JasBe16(ihdr + 8);
            const std::uint64_t width = JasBe32(ihdr + 4), height = JasBe32(ihdr);
            if (nc < 1 || nc > kJasMaxComponents)
                return HeaderRefused(s, "Invalid number of components (ihdr): " + std::to_string(nc));
            if (width == 0 || height == 0)
                return HeaderRefused(s, "the image header names an empty image (" + Dimensions(width, height) + ")");
            if (!JasSizeAllowed(s, width, height, static_cast<std::uint64_t>(nc), 1, kMaxExpansion))
                return false;
            image = ImageHeader{true, nc, ihdr[10], {}};
        }
        if (type == "bpcc" && image.present && length - header >= static_cast<std::uint64_t>(image.components)) {
            image.bitDepths.resize(static_cast<std::size_t>(image.components));
            if (!JasReadExact(s, image.bitDepths.data(), static_cast<std::size_t>(image.components)))
                return HeaderRefused(s, "the bit depth box is cut short");
        }
        if (type == "pclr")
            jp2.palette = true;
        if (type == "cdef" && !ReadChannelDefinitions(s, length - header, jp2))
            return HeaderRefused(s, "the channel definition box is cut short");
        // Of several colour specifications, the first is the one a reader uses.
        if (type == "colr" && !colourSpecified) {
            colourSpecified = true;
            ReadColourSpecification(s, length - header, jp2);
        }
        if (jas_stream_seek(s, start + static_cast<long>(length), SEEK_SET) < 0)
            return HeaderRefused(s, "box '" + type + "' runs past the end of the file");
    }
    return HeaderRefused(s, "more than " + std::to_string(kMaxBoxes) + " boxes before the code stream");
}

// What the code stream holds of the tiles its size marker declares, found
// by walking its tile-parts (SOT markers) before OpenJPEG decodes it:
// OpenJPEG gives a picture whatever tiles the file lacks, their samples 0,
// and says nothing of them.
struct TileCensus {
    bool known = false;       // the main header could be walked to its first tile-part
    std::uint64_t whole = 0;  // tiles every tile-part of which is in the file
    bool cut = false;         // a tile-part's data run past the end of the file
    long wholeEnd = -1;       // where the tile-parts before the cut one end
    // The columns and rows of the tiles' grid the whole tiles lie in.
    std::uint64_t firstColumn = ~std::uint64_t{0}, lastColumn = 0, firstRow = ~std::uint64_t{0}, lastRow = 0;
};

constexpr unsigned kMarkerSot = 0xFF90;
constexpr std::size_t kSotLength = 12;  // the SOT marker segment, marker included

TileCensus CountTiles(jas_stream_t* s, const PictureSize& size)
{
    TileCensus census;
    if (size.start < 0 || size.end < 0 || size.tiles == 0)
        return census;
    auto readAt = [s](long at, unsigned char* buf, int n) {
        return jas_stream_seek(s, at, SEEK_SET) == at && JasReadExact(s, buf, n);
    };
    // The main header's marker segments, after SOC, up to the first SOT.
    long pos = size.start + 2;
    for (;;) {
        unsigned char m[4];
        if (pos + 4 > size.end || !readAt(pos, m, 4) || (JasBe16(m) & 0xFF00) != 0xFF00)
            return census;
        if (JasBe16(m) == kMarkerSot)
            break;
        if (JasBe16(m + 2) < 2)
            return census;
        pos += 2 + JasBe16(m + 2);
    }
    census.known = true;
    // Each tile's tile-parts found, and the count its tile-parts declare
    // (TNsot, 0 when unknown).
    std::vector<unsigned> found(static_cast<std::size_t>(size.tiles), 0);
    std::vector<unsigned> declared(static_cast<std::size_t>(size.tiles), 0);
    std::vector<bool> cut(static_cast<std::size_t>(size.tiles), false);
    census.wholeEnd = pos;
    while (pos + 2 <= size.end) {
        unsigned char t[kSotLength];
        const long left = size.end - pos;
        const int got = static_cast<int>(std::min<long>(left, static_cast<long>(kSotLength)));
        if (!readAt(pos, t, got >= 2 ? 2 : got) || JasBe16(t) != kMarkerSot)
            break;  // EOC, or what OpenJPEG judges for itself
        if (got < static_cast<int>(kSotLength)) {
            census.cut = true;  // the file ends in the tile-part's header
            break;
        }
        if (!readAt(pos, t, static_cast<int>(kSotLength)) || JasBe16(t + 2) != 10)
            break;
        const std::uint64_t tile = JasBe16(t + 4);
        const std::uint64_t length = JasBe32(t + 6);
        if (tile >= size.tiles || (length != 0 && length < kSotLength))
            break;  // OpenJPEG refuses such a tile-part with its reason
        const auto i = static_cast<std::size_t>(tile);
        declared[i] = std::max<unsigned>(declared[i], t[11]);
        if (length == 0) {
            // The last tile-part, which runs to the end of the code stream.
            ++found[i];
            census.wholeEnd = size.end;
            break;
        }
        if (length > static_cast<std::uint64_t>(left)) {
            cut[i] = true;
            census.cut = true;
            break;
        }
        ++found[i];
        pos += static_cast<long>(length);
        census.wholeEnd = pos;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i] == 0 || found[i] < declared[i] || cut[i])
            continue;
        ++census.whole;
        census.firstColumn = std::min<std::uint64_t>(census.firstColumn, i % size.tilesAcross);
        census.lastColumn = std::max<std::uint64_t>(census.lastColumn, i % size.tilesAcross);
        census.firstRow = std::min<std::uint64_t>(census.firstRow, i / size.tilesAcross);
        census.lastRow = std::max<std::uint64_t>(census.lastRow, i / size.tilesAcross);
    }
    return census;
}

// A part of the image area on the reference grid, its ends excluded.
struct GridArea {
    std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The part of the image area the whole tiles the census found lie in,
// where tiles are missing and that part is less than the area; none else.
std::optional<GridArea> PartOfWholeTiles(const PictureSize& size, const TileCensus& census)
{
    if (!census.known || census.whole == 0 || census.whole >= size.tiles)
        return std::nullopt;
    GridArea a;
    a.x0 = std::max(size.areaX0, size.tileX0 + census.firstColumn * size.tileWidth);
    a.y0 = std::max(size.areaY0, size.tileY0 + census.firstRow * size.tileHeight);
    a.x1 = std::min(size.areaX1, size.tileX0 + (census.lastColumn + 1) * size.tileWidth);
    a.y1 = std::min(size.areaY1, size.tileY0 + (census.lastRow + 1) * size.tileHeight);
    if (a.x0 >= a.x1 || a.y0 >= a.y1 ||
        (a.x0 == size.areaX0 && a.y0 == size.areaY0 && a.x1 == size.areaX1 && a.y1 == size.areaY1))
        return std::nullopt;
    return a;
}

// A count in the words a person reads: 13799 as "13,799".
std::string Grouped(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

// Marks an image the census finds tiles missing from damaged, naming how
// many; answers whether it did.
bool MarkMissingTiles(jas_image_t* image, jas_stream_t* stream, const PictureSize& size, const TileCensus& census)
{
    if (!census.known || census.whole >= size.tiles)
        return false;
    const std::uint64_t missing = size.tiles - census.whole;
    const std::string words = Grouped(missing) + " of " + Grouped(size.tiles) +
                              (size.tiles == 1 ? " tile is" : " tiles are") +
                              (census.cut ? " not whole in the file" : " not in the file");
    std::snprintf(stream->damageDetail_, sizeof stream->damageDetail_, "%s", words.c_str());
    JasCutShort(image);
    return true;
}

// OpenJPEG's input stream over ours. Offsets OpenJPEG asks for count from
// where the image starts in our stream. Encoding goes to memory first.
struct OpjSource {
    jas_stream_t* stream;
    long start;
    // When 0 or more, the source is the stream's bytes up to here followed
    // by an EOC marker: the code stream with its tile-part cut short left
    // out, whole to OpenJPEG. pos is where the source stands then.
    long end = -1;
    long pos = 0;
};

constexpr unsigned char kEndOfCodeStream[2] = {0xFF, 0xD9};

OPJ_SIZE_T OpjRead(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* src = static_cast<OpjSource*>(user);
    const auto want = static_cast<long>(std::min<OPJ_SIZE_T>(n, 0x7FFFFFFF));
    if (src->end < 0) {
        const int got = jas_stream_read(src->stream, buffer, static_cast<int>(want));
        return got > 0 ? static_cast<OPJ_SIZE_T>(got) : static_cast<OPJ_SIZE_T>(-1);
    }
    if (src->pos < src->end) {
        if (jas_stream_tell(src->stream) != src->pos && jas_stream_seek(src->stream, src->pos, SEEK_SET) != src->pos)
            return static_cast<OPJ_SIZE_T>(-1);
        const int got = jas_stream_read(src->stream, buffer, static_cast<int>(std::min(want, src->end - src->pos)));
        if (got <= 0)
            return static_cast<OPJ_SIZE_T>(-1);
        src->pos += got;
        return static_cast<OPJ_SIZE_T>(got);
    }
    const long at = src->pos - src->end;
    if (at >= static_cast<long>(sizeof kEndOfCodeStream))
        return static_cast<OPJ_SIZE_T>(-1);
    const long given = std::min(want, static_cast<long>(sizeof kEndOfCodeStream) - at);
    std::memcpy(buffer, kEndOfCodeStream + at, static_cast<std::size_t>(given));
    src->pos += given;
    return static_cast<OPJ_SIZE_T>(given);
}

OPJ_OFF_T OpjSkip(OPJ_OFF_T n, void* user)
{
    auto* src = static_cast<OpjSource*>(user);
    if (src->end < 0)
        return jas_stream_seek(src->stream, static_cast<long>(n), SEEK_CUR) < 0 ? -1 : n;
    if (src->pos + static_cast<long>(n) < src->start)
        return -1;
    src->pos += static_cast<long>(n);
    return n;
}

OPJ_BOOL OpjSeek(OPJ_OFF_T n, void* user)
{
    auto* src = static_cast<OpjSource*>(user);
    const long target = src->start + static_cast<long>(n);
    if (src->end < 0)
        return jas_stream_seek(src->stream, target, SEEK_SET) == target ? OPJ_TRUE : OPJ_FALSE;
    if (n < 0)
        return OPJ_FALSE;
    src->pos = target;
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

void SilenceCodec(opj_codec_t* codec)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, Quiet, nullptr);
}

// A decode keeps OpenJPEG's first error on the stream as the reason the
// file is refused; its information and warnings are not printed.
void KeepError(const char* message, void* stream)
{
    JasRefuseData(static_cast<jas_stream_t*>(stream), message);
}

void ListenToDecoder(opj_codec_t* codec, jas_stream_t* stream)
{
    opj_set_info_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_error_handler(codec, KeepError, stream);
}

opj_stream_t* MakeInputStream(OpjSource* src)
{
    // Small files get a small read buffer: OpenJPEG allocates it whole.
    const long length = src->end >= 0 ? src->end + static_cast<long>(sizeof kEndOfCodeStream)
                                      : jas_stream_length(src->stream);
    const long left = length > src->start ? length - src->start : 0;
    opj_stream_t* st = opj_stream_create(static_cast<OPJ_SIZE_T>(std::clamp<long>(left, 4096, 1L << 16)), OPJ_TRUE);
    if (!st)
        return nullptr;
    opj_stream_set_user_data(st, src, nullptr);
    if (length > src->start)
        opj_stream_set_user_data_length(st, static_cast<OPJ_UINT64>(length - src->start));
    opj_stream_set_read_function(st, OpjRead);
    opj_stream_set_skip_function(st, OpjSkip);
    opj_stream_set_seek_function(st, OpjSeek);
    return st;
}

void FreeOpjData(void* p) { opj_image_data_free(p); }

// The picture's size: that of its finest components. Components sampled
// at every second point of the reference grid and no finer make a picture
// of their own size, as the conformance decoder shows them, not one
// stretched to the grid.
struct FullSize {
    long width = 0, height = 0;
    OPJ_UINT32 dx = 1, dy = 1;  // grid points between the picture's samples
    OPJ_UINT32 x0 = 0, y0 = 0;  // where the image area starts on the grid
    // The part of the area the decoder gave samples for, where it was asked
    // for a part: the rest of the picture is 0, as a missing tile's samples.
    std::optional<GridArea> decoded;
};

OPJ_UINT32 CeilDivGrid(OPJ_UINT32 a, OPJ_UINT32 b) { return static_cast<OPJ_UINT32>((std::uint64_t{a} + b - 1) / b); }

FullSize PictureSizeOf(const opj_image_t* img)
{
    FullSize s;
    s.dx = s.dy = ~OPJ_UINT32{0};
    for (OPJ_UINT32 c = 0; c < img->numcomps; ++c) {
        s.dx = std::min(s.dx, img->comps[c].dx);
        s.dy = std::min(s.dy, img->comps[c].dy);
    }
    s.width = static_cast<long>(CeilDivGrid(img->x1, s.dx) - CeilDivGrid(img->x0, s.dx));
    s.height = static_cast<long>(CeilDivGrid(img->y1, s.dy) - CeilDivGrid(img->y0, s.dy));
    s.x0 = img->x0;
    s.y0 = img->y0;
    return s;
}

// Component c brought to the picture's size: its own samples when it has
// that size already, nearest samples otherwise. Null when memory runs out.
jas_image_cmpt_t* FullSizeComponent(opj_image_t* img, int c, const FullSize& size)
{
    opj_image_comp_t& comp = img->comps[c];
    const long width = size.width;
    const long height = size.height;
    auto* out = new jas_image_cmpt_t{};
    out->hstep_ = out->vstep_ = 1;
    out->width_ = width;
    out->height_ = height;
    out->prec_ = static_cast<int>(comp.prec);
    out->sgnd_ = static_cast<int>(comp.sgnd);
    out->type_ = JAS_IMAGE_CT_UNKNOWN;
    if (static_cast<long>(comp.w) == width && static_cast<long>(comp.h) == height) {
        out->data_ = comp.data;
        out->free_ = FreeOpjData;
        comp.data = nullptr;
        return out;
    }
    out->data_ = static_cast<std::int32_t*>(std::calloc(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                                        sizeof(std::int32_t)));
    out->free_ = std::free;
    if (!out->data_ || comp.w == 0 || comp.h == 0) {
        std::free(out->data_);
        delete out;
        return nullptr;
    }
    // Sample (i, j) of the component covers the grid columns from i x dx on,
    // counted from the grid's origin; the component starts at column x0.
    // The picture's samples stand at every size.dx-th column from its own
    // first one.
    const std::uint64_t px0 = CeilDivGrid(size.x0, size.dx), py0 = CeilDivGrid(size.y0, size.dy);
    const GridArea* decoded = size.decoded ? &*size.decoded : nullptr;
    for (long y = 0; y < height; ++y) {
        const std::uint64_t gy = (py0 + static_cast<std::uint64_t>(y)) * size.dy;
        if (decoded && (gy < decoded->y0 || gy >= decoded->y1))
            continue;  // left 0, its memory untouched
        const long sy = std::clamp<long>(static_cast<long>(gy / comp.dy) - static_cast<long>(comp.y0), 0,
                                         static_cast<long>(comp.h) - 1);
        const std::int32_t* srow = comp.data + static_cast<std::size_t>(sy) * comp.w;
        std::int32_t* drow = out->data_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (long x = 0; x < width; ++x) {
            const std::uint64_t gx = (px0 + static_cast<std::uint64_t>(x)) * size.dx;
            if (decoded && (gx < decoded->x0 || gx >= decoded->x1))
                continue;
            const long sx = std::clamp<long>(static_cast<long>(gx / comp.dx) - static_cast<long>(comp.x0), 0,
                                             static_cast<long>(comp.w) - 1);
            drow[x] = srow[sx];
        }
    }
    return out;
}

// Marks the rows of the picture that hold the part the decoder gave
// samples for (FullSize::decoded); every other row is 0.
void MarkRowsHeld(jas_image_t* image, const FullSize& size)
{
    const std::uint64_t py0 = CeilDivGrid(size.y0, size.dy);
    const auto row = [&](std::uint64_t grid) {
        const std::uint64_t r = (grid + size.dy - 1) / size.dy;
        return static_cast<long>(std::clamp<std::uint64_t>(r > py0 ? r - py0 : 0, 0, static_cast<std::uint64_t>(size.height)));
    };
    const long first = row(size.decoded->y0), end = row(size.decoded->y1);
    for (int c = 0; c < image->numcmpts_; ++c) {
        image->cmpts_[c]->heldRow0_ = first;
        image->cmpts_[c]->heldRows_ = std::max(end - first, 1L);
    }
}

// sYCC to RGB, in place, with the constants of the sYCC definition; the
// results are cut to the precision's range.
void SyccToRgb(jas_image_t* image)
{
    const int prec = image->cmpts_[0]->prec_;
    const int offset = 1 << (prec - 1);
    const int upb = static_cast<int>(JasMaxValue(prec));
    std::int32_t* y = image->cmpts_[0]->data_;
    std::int32_t* cb = image->cmpts_[1]->data_;
    std::int32_t* cr = image->cmpts_[2]->data_;
    const std::size_t n = static_cast<std::size_t>(image->cmpts_[0]->width_) *
                          static_cast<std::size_t>(image->cmpts_[0]->height_);
    for (std::size_t i = 0; i < n; ++i) {
        const int yy = y[i];
        const int b = cb[i] - offset;
        const int r = cr[i] - offset;
        y[i] = std::clamp(yy + static_cast<int>(1.402f * static_cast<float>(r)), 0, upb);
        cb[i] = std::clamp(yy - static_cast<int>(0.344f * static_cast<float>(b) + 0.714f * static_cast<float>(r)), 0, upb);
        cr[i] = std::clamp(yy + static_cast<int>(1.772f * static_cast<float>(b)), 0, upb);
    }
}

// e-YCC (extended sYCC) to RGB, in place: the sYCC matrix, with chroma that
// is signed taken as it stands and unsigned chroma centred first; rounded
// and cut to the precision's range.
void EyccToRgb(jas_image_t* image)
{
    jas_image_cmpt_t* const* c = image->cmpts_;
    const int prec = c[0]->prec_;
    const double upb = static_cast<double>(JasMaxValue(prec));
    const std::int32_t cbOffset = c[1]->sgnd_ ? 0 : 1 << (c[1]->prec_ - 1);
    const std::int32_t crOffset = c[2]->sgnd_ ? 0 : 1 << (c[2]->prec_ - 1);
    const std::size_t n = static_cast<std::size_t>(c[0]->width_) * static_cast<std::size_t>(c[0]->height_);
    auto level = [upb](double v) { return static_cast<std::int32_t>(std::clamp(std::floor(v + 0.5), 0.0, upb)); };
    for (std::size_t i = 0; i < n; ++i) {
        const double y = c[0]->data_[i];
        const double cb = c[1]->data_[i] - cbOffset, cr = c[2]->data_[i] - crOffset;
        c[0]->data_[i] = level(y + 1.402 * cr);
        c[1]->data_[i] = level(y - 0.344136 * cb - 0.714136 * cr);
        c[2]->data_[i] = level(y + 1.772 * cb);
    }
    for (int k = 0; k < 3; ++k)
        c[k]->sgnd_ = 0;
}

// CMYK to RGB, in place: each of red, green and blue is what its ink and
// the black leave of white, R = (1 - C)(1 - K) of full scale, at the ink's
// own precision. The black component is removed: what is left is the
// picture's three colours and the components beyond the four inks.
void CmykToRgb(jas_image_t* image)
{
    jas_image_cmpt_t* const* c = image->cmpts_;
    const std::size_t n = static_cast<std::size_t>(c[0]->width_) * static_cast<std::size_t>(c[0]->height_);
    const double blackMax = static_cast<double>(JasMaxValue(c[3]->prec_));
    for (int k = 0; k < 3; ++k) {
        const double inkMax = static_cast<double>(JasMaxValue(c[k]->prec_));
        for (std::size_t i = 0; i < n; ++i) {
            const double ink = std::clamp(c[k]->data_[i] / inkMax, 0.0, 1.0);
            const double black = std::clamp(c[3]->data_[i] / blackMax, 0.0, 1.0);
            c[k]->data_[i] = static_cast<std::int32_t>(std::floor(inkMax * (1 - ink) * (1 - black) + 0.5));
        }
        c[k]->sgnd_ = 0;
    }
    JasRemoveComponent(image, 3);
}

bool SampledAlike(const opj_image_comp_t& a, const opj_image_comp_t& b) { return a.dx == b.dx && a.dy == b.dy; }

bool NamesNoColourSpace(const opj_image_t* img)
{
    return img->color_space == OPJ_CLRSPC_UNSPECIFIED || img->color_space == OPJ_CLRSPC_UNKNOWN;
}

// A code stream without a colour space, or a JP2 file that names none:
// three or four components whose chroma (sampled alike) is subsampled
// while the luma is not are taken as sYCC.
bool IsSycc(const opj_image_t* img)
{
    if (img->numcomps < 3)
        return false;
    if (img->color_space == OPJ_CLRSPC_SYCC)
        return true;
    const opj_image_comp_t* c = img->comps;
    return (img->numcomps == 3 || img->numcomps == 4) && NamesNoColourSpace(img) && c[0].dx == 1 && c[0].dy == 1 &&
           (c[1].dx != 1 || c[1].dy != 1) && SampledAlike(c[1], c[2]);
}

// Components that name no colour space make a colour picture when the
// first three are sampled alike (or are sYCC); any others, each sampled its
// own way, are no one picture, and the first is shown alone, as grey.
bool UnnamedComponentsAreGrey(const opj_image_t* img, bool sycc)
{
    const opj_image_comp_t* c = img->comps;
    return NamesNoColourSpace(img) && img->numcomps >= 3 && !sycc &&
           !(SampledAlike(c[0], c[1]) && SampledAlike(c[0], c[2]));
}

// The component that is opacity, or -1. OpenJPEG leaves the colour channels
// first, in the order the channel definitions give; an image with one more
// component than that has its opacity last. With several channels beyond
// the colours, the one OpenJPEG marks, else the first. Without channel
// definitions, one component beyond the colour space's is opacity when it
// is sampled as the first one is (components of other sizes are kept
// apart, as frames); any more components than that are shown opaque.
// Channel definitions that were ignored leave no mark OpenJPEG drew from
// them: the count alone decides.
int OpacityComponent(const opj_image_t* img, const ChannelDefinitions& defs, int colours)
{
    const int n = static_cast<int>(img->numcomps);
    if (defs.present) {
        if (defs.opacities == 0 || defs.colours >= n)
            return -1;
        for (int c = defs.colours; c < n; ++c)
            if (img->comps[c].alpha)
                return c;
        return defs.colours;
    }
    for (int c = 0; c < n && !defs.ignored; ++c)
        if (img->comps[c].alpha)
            return c;
    const opj_image_comp_t* c = img->comps;
    return n == colours + 1 && SampledAlike(c[colours], c[0]) ? colours : -1;
}

// The samples a palette gave, made levels of their components. OpenJPEG
// takes each palette entry's bytes as an unsigned number: an entry of a
// signed column is a two's complement number over its bytes, and is made
// one here. An entry beyond what its column's bit depth can hold (a
// damaged file) has no level: it is shown as the nearest level it can
// hold. Samples of components the palette did not give are levels of
// their precision already and stay as they are. Whether every sample was
// a level of its component.
bool PaletteSamplesAsLevels(jas_image_t* image)
{
    bool levels = true;
    for (int c = 0; c < image->numcmpts_; ++c) {
        jas_image_cmpt_t* cmpt = image->cmpts_[c];
        const int prec = cmpt->prec_;
        const int stored = (prec + 7) / 8 * 8;  // bits of the entry's bytes
        const std::int64_t low = cmpt->sgnd_ ? -(std::int64_t{1} << (prec - 1)) : 0;
        const std::int64_t high = cmpt->sgnd_ ? (std::int64_t{1} << (prec - 1)) - 1 : (std::int64_t{1} << prec) - 1;
        const std::size_t n = static_cast<std::size_t>(cmpt->width_) * static_cast<std::size_t>(cmpt->height_);
        for (std::size_t i = 0; i < n; ++i) {
            std::int64_t v = cmpt->data_[i];
            if (cmpt->sgnd_ && stored < 32 && v >= (std::int64_t{1} << (stored - 1)))
                v -= std::int64_t{1} << stored;
            const std::int64_t level = std::clamp(v, low, high);
            levels = levels && level == v;
            cmpt->data_[i] = static_cast<std::int32_t>(level);
        }
    }
    return levels;
}

// The three colours of a palette whose columns differ in bit depth or
// sign, brought to unsigned levels of the deepest of them, each scaled by
// its own depth (a signed one moved up by half its range first), rounded:
// the picture is then one of three colours alike.
void ColoursToOneDepth(jas_image_t* image)
{
    jas_image_cmpt_t* const* c = image->cmpts_;
    const int depth = std::max({c[0]->prec_, c[1]->prec_, c[2]->prec_});
    const std::int64_t top = (std::int64_t{1} << depth) - 1;
    for (int k = 0; k < 3; ++k) {
        if (c[k]->prec_ == depth && !c[k]->sgnd_)
            continue;
        const std::int64_t own = (std::int64_t{1} << c[k]->prec_) - 1;
        const std::int64_t low = c[k]->sgnd_ ? -(std::int64_t{1} << (c[k]->prec_ - 1)) : 0;
        const std::size_t n = static_cast<std::size_t>(c[k]->width_) * static_cast<std::size_t>(c[k]->height_);
        for (std::size_t i = 0; i < n; ++i)
            c[k]->data_[i] = static_cast<std::int32_t>(((c[k]->data_[i] - low) * top + own / 2) / own);
        c[k]->prec_ = depth;
        c[k]->sgnd_ = 0;
    }
}

jas_image_t* ToJasImage(opj_image_t* img, const Jp2Header& jp2, const FullSize& size)
{
    const ChannelDefinitions& defs = jp2.defs;
    const bool sycc = IsSycc(img);
    const bool eycc = img->color_space == OPJ_CLRSPC_EYCC && img->numcomps >= 3;
    const int n = static_cast<int>(img->numcomps);
    auto* image = new jas_image_t{};
    image->cmpts_ = static_cast<jas_image_cmpt_t**>(std::calloc(static_cast<std::size_t>(n), sizeof(jas_image_cmpt_t*)));
    if (!image->cmpts_) {
        delete image;
        return nullptr;
    }
    for (int c = 0; c < n; ++c) {
        jas_image_cmpt_t* cmpt = FullSizeComponent(img, c, size);
        if (!cmpt) {
            jas_image_destroy(image);
            return nullptr;
        }
        image->cmpts_[c] = cmpt;
        image->numcmpts_ = c + 1;
    }
    if (jp2.palette && !PaletteSamplesAsLevels(image))
        image->contradicted_ = true;
    const bool samePrecision =
        n >= 3 && image->cmpts_[0]->prec_ == image->cmpts_[1]->prec_ && image->cmpts_[0]->prec_ == image->cmpts_[2]->prec_;
    const bool cmyk = img->color_space == OPJ_CLRSPC_CMYK && n >= 4;
    const bool lab = jp2.lab && n >= 3;
    if (lab)
        JasLabToRgb(image, jp2.labParameters);
    else if (sycc && samePrecision)
        SyccToRgb(image);
    else if (eycc && samePrecision)
        EyccToRgb(image);
    else if (cmyk)
        CmykToRgb(image);
    const bool grey = !lab && (img->color_space == OPJ_CLRSPC_GRAY || n < 3 || UnnamedComponentsAreGrey(img, sycc));
    const bool rgb = !grey && (lab || sycc || eycc || cmyk || img->color_space == OPJ_CLRSPC_SRGB || NamesNoColourSpace(img));
    image->clrspc_ = grey ? JAS_CLRSPC_SGRAY : rgb ? JAS_CLRSPC_SRGB : JAS_CLRSPC_UNKNOWN;
    // A palette's colours are one picture whatever the depth of each column.
    if (jp2.palette && rgb && n >= 3 && !lab && !sycc && !eycc && !cmyk &&
        !(samePrecision && !image->cmpts_[0]->sgnd_ && !image->cmpts_[1]->sgnd_ && !image->cmpts_[2]->sgnd_))
        ColoursToOneDepth(image);
    // Of CMYK, the four inks are its colours, and the black one is gone
    // from the image: an opacity component after it has moved down.
    int alpha = grey || rgb ? OpacityComponent(img, defs, cmyk ? 4 : grey ? 1 : 3) : -1;
    if (cmyk)
        alpha = alpha > 3 ? alpha - 1 : -1;
    for (int c = 0; c < image->numcmpts_; ++c) {
        if (c == alpha)
            image->cmpts_[c]->type_ = JAS_IMAGE_CT_OPACITY;
        else if (grey && c == 0)
            image->cmpts_[c]->type_ = JAS_IMAGE_CT_GRAY_Y;
        else if (rgb && c < 3)
            image->cmpts_[c]->type_ = JAS_IMAGE_CT_RGB_R + c;
    }
    // Samples no colour conversion rewrote are still 0 outside the part
    // decoded: their rows are read as 0 without touching their memory.
    if (size.decoded && !jp2.palette && !lab && !sycc && !eycc && !cmyk)
        MarkRowsHeld(image, size);
    return image;
}

// OpenJPEG's run over the image that starts at `start` (and ends early at
// `end`, see OpjSource), over the whole image area or the part of it given:
// the image, all of whose components have samples, or null; `picture` the
// picture it makes.
opj_image_t* RunDecoder(jas_stream_t* stream, long start, bool jp2, long end, const std::optional<GridArea>& part,
                        FullSize& picture)
{
    OpjSource src{stream, start, end, start};
    opj_codec_t* codec = opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* st = MakeInputStream(&src);
    opj_image_t* img = nullptr;
    bool complete = false;
    if (codec && st) {
        ListenToDecoder(codec, stream);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        // The sizes the header promised were checked before; OpenJPEG's own
        // reading of them must agree before it decodes. Where OpenJPEG
        // fails without a word, the step it failed at is the reason.
        if (!opj_setup_decoder(codec, &params) || !opj_read_header(st, codec, &img) || !img) {
            JasRefuseData(stream, "the decoder could not read the image header");
        } else if (img->numcomps < 1 || img->numcomps > static_cast<OPJ_UINT32>(kJasMaxComponents) ||
                   img->x1 <= img->x0 || img->y1 <= img->y0) {
            JasRefuseData(stream, "the image header names no samples");
        } else {
            // Every component is brought to the picture's size.
            picture = PictureSizeOf(img);
            const auto width = static_cast<std::uint64_t>(picture.width), height = static_cast<std::uint64_t>(picture.height);
            // Where the decoder cannot be held to the part, it decodes all.
            if (part && opj_set_decode_area(codec, img, static_cast<OPJ_INT32>(part->x0), static_cast<OPJ_INT32>(part->y0),
                                            static_cast<OPJ_INT32>(part->x1), static_cast<OPJ_INT32>(part->y1)))
                picture.decoded = part;
            if (!JasSamplesFitInMemory(SaturatingProduct(width * height, img->numcomps))) {
                JasRefuse(stream, JAS_REFUSED_TOO_BIG, width, height);
            } else if (opj_decode(codec, st, img) && opj_end_decompress(codec, st)) {
                complete = true;
                for (OPJ_UINT32 c = 0; c < img->numcomps; ++c)
                    complete = complete && img->comps[c].data && img->comps[c].prec >= 1 &&
                               img->comps[c].prec <= 31 && img->comps[c].dx >= 1 && img->comps[c].dy >= 1;
                if (!complete)
                    JasRefuseData(stream, "a component came out of the decoder without samples a picture can have");
            } else {
                JasRefuseData(stream, "the decoder could not decode the code stream");
            }
        }
    }
    if (img && !complete) {
        opj_image_destroy(img);
        img = nullptr;
    }
    if (st)
        opj_stream_destroy(st);
    if (codec)
        opj_destroy_codec(codec);
    return img;
}

jas_image_t* Decode(jas_stream_t* stream, bool jp2)
{
    const long start = jas_stream_tell(stream);
    if (start < 0)
        return nullptr;
    PictureSize size;
    bool cutShort = false;
    Jp2Header header;
    if (!(jp2 ? Jp2Allowed(stream, size, cutShort, header) : CodeStreamAllowed(stream, size)) ||
        jas_stream_seek(stream, start, SEEK_SET) != start)
        return nullptr;
    // OpenJPEG decodes strictly: its reading of a partial code stream has
    // read freed memory on code streams cut short, so such a file is
    // refused, as OpenJPEG's own tool refuses it, with OpenJPEG's reason.
    // A JP2 file whose code stream box claims more than the file holds says
    // that it is too short, the cause of what OpenJPEG met.
    const TileCensus census = CountTiles(stream, size);
    if (jas_stream_seek(stream, start, SEEK_SET) != start)
        return nullptr;
    // Of a file that lacks tiles, only the part the whole ones cover is
    // decoded: a few kilobytes can name a picture of gigabytes, nearly all
    // of it tiles the file does not hold.
    const std::optional<GridArea> part = PartOfWholeTiles(size, census);
    FullSize picture;
    opj_image_t* img = RunDecoder(stream, start, jp2, -1, part, picture);
    // A code stream that ends in a tile-part after whole ones (a download
    // that stopped): the whole tile-parts are decoded, as if the code
    // stream ended after them, and the picture is said to be damaged. The
    // reason the first run was refused stands if this one fails too.
    if (!img && census.cut && census.whole > 0 && stream->refused_ == JAS_REFUSED_DATA &&
        jas_stream_seek(stream, start, SEEK_SET) == start)
        img = RunDecoder(stream, start, jp2, census.wholeEnd, part, picture);
    if (!img) {
        if (cutShort && stream->refused_ != JAS_REFUSED_TOO_BIG)
            JasRefuse(stream, JAS_REFUSED_TOO_SHORT, size.width, size.height);
        return nullptr;
    }
    jas_image_t* out = ToJasImage(img, header, picture);
    opj_image_destroy(img);
    // The boxes broke the format's rules or contradicted the code stream:
    // the picture is the code stream's, and the file is damaged.
    if (out && header.damaged)
        out->contradicted_ = true;
    if (out)
        MarkMissingTiles(out, stream, size, census);
    return out;
}

// The "rate=r" option, or 0 when there is none.
double RateOption(const char* optstr)
{
    if (!optstr)
        return 0;
    const char* p = std::strstr(optstr, "rate=");
    if (!p)
        return 0;
    const double r = std::strtod(p + 5, nullptr);
    return std::isfinite(r) && r > 0 ? r : 0;
}

// A growable buffer OpenJPEG writes into.
struct OpjSink {
    std::vector<unsigned char> bytes;
    std::size_t pos = 0;
};

OPJ_SIZE_T SinkWrite(void* buffer, OPJ_SIZE_T n, void* user)
{
    auto* sink = static_cast<OpjSink*>(user);
    if (sink->pos + n > sink->bytes.size())
        sink->bytes.resize(sink->pos + n);
    std::memcpy(sink->bytes.data() + sink->pos, buffer, n);
    sink->pos += n;
    return n;
}

OPJ_OFF_T SinkSkip(OPJ_OFF_T n, void* user)
{
    auto* sink = static_cast<OpjSink*>(user);
    if (n < 0 && static_cast<std::size_t>(-n) > sink->pos)
        return -1;
    sink->pos = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(sink->pos) + n);
    return n;
}

OPJ_BOOL SinkSeek(OPJ_OFF_T n, void* user)
{
    if (n < 0)
        return OPJ_FALSE;
    static_cast<OpjSink*>(user)->pos = static_cast<std::size_t>(n);
    return OPJ_TRUE;
}

// The coded image, or false.
bool EncodeToMemory(opj_image_t* img, opj_cparameters_t params, bool jp2, OpjSink& sink)
{
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    // The stream writes to memory: its own buffer only batches the calls.
    opj_stream_t* st = opj_stream_create(4096, OPJ_FALSE);
    bool ok = false;
    if (codec && st) {
        SilenceCodec(codec);
        opj_stream_set_user_data(st, &sink, nullptr);
        opj_stream_set_write_function(st, SinkWrite);
        opj_stream_set_skip_function(st, SinkSkip);
        opj_stream_set_seek_function(st, SinkSeek);
        ok = opj_setup_encoder(codec, &params, img) && opj_start_compress(codec, img, st) && opj_encode(codec, st) &&
             opj_end_compress(codec, st);
    }
    if (st)
        opj_stream_destroy(st);
    if (codec)
        opj_destroy_codec(codec);
    return ok;
}

int Encode(jas_image_t* image, jas_stream_t* stream, const char* optstr, bool jp2)
{
    const int n = jas_image_numcmpts(image);
    const long width = jas_image_cmptwidth(image, 0);
    const long height = jas_image_cmptheight(image, 0);
    std::vector<opj_image_cmptparm_t> parms(static_cast<std::size_t>(n));
    std::uint64_t rawBits = 0;
    if (!JasUniform(image, false))
        return -1;
    for (int c = 0; c < n; ++c) {
        const jas_image_cmpt_t* cmpt = image->cmpts_[c];
        parms[c] = opj_image_cmptparm_t{};
        parms[c].dx = parms[c].dy = 1;
        parms[c].w = static_cast<OPJ_UINT32>(width);
        parms[c].h = static_cast<OPJ_UINT32>(height);
        parms[c].prec = static_cast<OPJ_UINT32>(cmpt->prec_);
        parms[c].sgnd = static_cast<OPJ_UINT32>(cmpt->sgnd_);
        rawBits += static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(cmpt->prec_);
    }
    const int fam = JAS_CLRSPC_FAM(jas_image_clrspc(image));
    const OPJ_COLOR_SPACE space = fam == JAS_CLRSPC_FAM_RGB && n >= 3 ? OPJ_CLRSPC_SRGB
                                  : fam == JAS_CLRSPC_FAM_GRAY        ? OPJ_CLRSPC_GRAY
                                                                      : OPJ_CLRSPC_UNSPECIFIED;
    // OpenJPEG codes a one-tile image in the image's own sample buffers,
    // so every encoding gets a fresh copy.
    auto encode = [&](const opj_cparameters_t& params, OpjSink& sink) {
        opj_image_t* img = opj_image_create(static_cast<OPJ_UINT32>(n), parms.data(), space);
        if (!img)
            return false;
        img->x1 = static_cast<OPJ_UINT32>(width);
        img->y1 = static_cast<OPJ_UINT32>(height);
        for (int c = 0; c < n; ++c)
            std::memcpy(img->comps[c].data, image->cmpts_[c]->data_,
                        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sizeof(std::int32_t));
        const bool ok = EncodeToMemory(img, params, jp2, sink);
        opj_image_destroy(img);
        return ok;
    };

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    params.tcp_rates[0] = 0.0f;  // lossless
    // Each resolution level halves the picture; the smallest must keep a pixel.
    const long side = std::min(width, height);
    while (params.numresolution > 1 && (1L << (params.numresolution - 1)) > side)
        --params.numresolution;
    params.tcp_mct = n >= 3 ? 1 : 0;

    // A rate of r keeps r of the raw size: OpenJPEG's compression ratio 1 / r.
    // At 1 or more nothing needs to go, and the stream is lossless. A
    // lossless stream that fits the rate anyway is kept: OpenJPEG's rate
    // search would end at all coding passes too, after up to 128 trials.
    const double rate = RateOption(optstr);
    OpjSink sink;
    bool ok = encode(params, sink);
    if (ok && rate > 0 && rate < 1 && static_cast<double>(sink.bytes.size()) > rate * static_cast<double>(rawBits) / 8) {
        params.tcp_rates[0] = static_cast<float>(1.0 / rate);
        sink = OpjSink{};
        ok = encode(params, sink);
    }
    if (!ok || sink.bytes.size() > 0x7FFFFFFF)
        return -1;
    const int size = static_cast<int>(sink.bytes.size());
    return jas_stream_write(stream, sink.bytes.data(), size) == size && jas_stream_flush(stream) == 0 ? 0 : -1;
}

}  // namespace

bool JasJp2Matches(const unsigned char* magic, std::size_t n)
{
    return n >= sizeof kJp2Signature && std::memcmp(magic, kJp2Signature, sizeof kJp2Signature) == 0;
}

bool JasJpcMatches(const unsigned char* magic, std::size_t n)
{
    return n >= 4 && magic[0] == 0xFF && magic[1] == 0x4F && magic[2] == 0xFF && magic[3] == 0x51;
}

jas_image_t* JasJp2Decode(jas_stream_t* stream) { return Decode(stream, true); }
jas_image_t* JasJpcDecode(jas_stream_t* stream) { return Decode(stream, false); }
int JasJp2Encode(jas_image_t* image, jas_stream_t* stream, const char* optstr) { return Encode(image, stream, optstr, true); }
int JasJpcEncode(jas_image_t* image, jas_stream_t* stream, const char* optstr)
{
    return Encode(image, stream, optstr, false);
}
