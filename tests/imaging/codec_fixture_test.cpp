// Every codec decodes the fixtures made by netpbm and ImageMagick (see
// scripts/make-image-fixtures.sh) to the same pixels as the reference
// decoding made by the tools, by its own id and through detection, and
// refuses or survives a truncated copy.
#include "test_util.h"
#include "test_support/temp_dir.h"

#include "imaging/vxbmp.h"
#include "win/memlimit.h"

#include "test_support/bmp_flaw_cases.h"

#include <gtest/gtest.h>

using namespace imgtest;

namespace {

struct FixtureCase {
    const char* file;
    const char* reference;
    std::uint32_t formatId;
    std::uint32_t bpp;
    std::int32_t frame = 0;  // the icon entry (or page) to load
    // Largest difference of a channel from the reference (the peer rounds
    // where the decoder truncates).
    int tolerance = 0;
    // The encoder loses detail: a round trip comes back close, not equal.
    bool lossy = false;
    // Samples written as decimal text: a file cut inside its last number
    // is another file that says a smaller number.
    bool text = false;
};

const FixtureCase kFixtures[] = {
    {"bmp24.bmp", "bmp24.ref.pnm", VXFMT_BMP, 24},
    {"bmp24_v5.bmp", "bmp24_v5.ref.pnm", VXFMT_BMP, 24},
    {"bmp8.bmp", "bmp8.ref.pnm", VXFMT_BMP, 8},
    {"bmp4.bmp", "bmp4.ref.pnm", VXFMT_BMP, 4},
    {"bmp1.bmp", "bmp1.ref.pnm", VXFMT_BMP, 1},
    {"bmp8_core.bmp", "bmp8_core.ref.pnm", VXFMT_BMP, 8},
    {"bmp8_rle8.bmp", "bmp8_rle8.ref.pnm", VXFMT_BMP, 8},
    {"bmp8_v5.bmp", "bmp8_v5.ref.pnm", VXFMT_BMP, 8},
    {"bmp8_rle8_v5.bmp", "bmp8_rle8_v5.ref.pnm", VXFMT_BMP, 8},
    {"bmp4_v5.bmp", "bmp4_v5.ref.pnm", VXFMT_BMP, 4},
    {"bmp1_v5.bmp", "bmp1_v5.ref.pnm", VXFMT_BMP, 1},
    // ImageMagick widens 5- and 6-bit fields by shifting their bits, which
    // leaves some levels one below the rounded scale.
    {"bmp16_565_v5.bmp", "bmp16_565_v5.ref.pnm", VXFMT_BMP, 24, 0, 1},
    {"bmp16_555_v5.bmp", "bmp16_555_v5.ref.pnm", VXFMT_BMP, 24, 0, 1},
    {"bmp32_alpha.bmp", "bmp32_alpha.ref.pam", VXFMT_BMP, 24},
    {"ico4.ico", "ico4.ref.pnm", VXFMT_ICO, 4},
    {"ico_png256.ico", "ico_png256_frame1.ref.pam", VXFMT_ICO, 24, 1},
    {"ico_png256.ico", "ico_png256_frame2.ref.pam", VXFMT_ICO, 24, 2},
    {"wbmp.wbmp", "wbmp.ref.pnm", VXFMT_WBMP, 1},
    {"wbmp_wide.wbmp", "wbmp_wide.ref.pnm", VXFMT_WBMP, 1},
    {"pcx24.pcx", "pcx24.ref.pnm", VXFMT_PCX, 24},
    {"pcx8.pcx", "pcx8.ref.pnm", VXFMT_PCX, 8},
    {"pcx4planes.pcx", "pcx4planes.ref.pnm", VXFMT_PCX, 4},
    {"pcx4packed.pcx", "pcx4packed.ref.pnm", VXFMT_PCX, 4},
    {"pcx1.pcx", "pcx1.ref.pnm", VXFMT_PCX, 1},
    {"pcx24_im.pcx", "pcx24_im.ref.pnm", VXFMT_PCX, 24},
    {"pcx8_im.pcx", "pcx8_im.ref.pnm", VXFMT_PCX, 8},
    {"pcx32_alpha.pcx", "pcx32_alpha.ref.pam", VXFMT_PCX, 24},
    // Stored lines (encoding 0, ImageMagick's -compress none), and a
    // 256-colour palette 769 bytes before the end after padding.
    {"pcx24_stored_im.pcx", "pcx24_stored_im.ref.pnm", VXFMT_PCX, 24},
    {"pcx8_stored_im.pcx", "pcx8_stored_im.ref.pnm", VXFMT_PCX, 8},
    {"pcx8_palette_after_padding.pcx", "pcx8_im.ref.pnm", VXFMT_PCX, 8},
    {"tga24.tga", "tga24.ref.pnm", VXFMT_TGA, 24},
    {"tga24_rle.tga", "tga24_rle.ref.pnm", VXFMT_TGA, 24},
    {"tga8_cmap.tga", "tga8_cmap.ref.pnm", VXFMT_TGA, 8},
    {"tga8_cmap_rle.tga", "tga8_cmap_rle.ref.pnm", VXFMT_TGA, 8},
    {"tga8_grey_rle.tga", "tga8_grey_rle.ref.pnm", VXFMT_TGA, 8},
    {"tga32_alpha.tga", "tga32_alpha.ref.pam", VXFMT_TGA, 24},
    {"tga32_alpha_rle.tga", "tga32_alpha_rle.ref.pam", VXFMT_TGA, 24},
    // Grey and alpha bytes (16 bits), plain, run-length and top row first.
    {"tga_grey_alpha16.tga", "tga_grey_alpha16.ref.pam", VXFMT_TGA, 8},
    {"tga_grey_alpha16_rle.tga", "tga_grey_alpha16.ref.pam", VXFMT_TGA, 8},
    {"tga_grey_alpha16_topdown.tga", "tga_grey_alpha16.ref.pam", VXFMT_TGA, 8},
    // A colour map whose first entry stands for index 39.
    {"tga_cmap_starts_at_39.tga", "tga_cmap_starts_at_39.ref.pnm", VXFMT_TGA, 8},
    {"jp2_rgb.jp2", "jp2_rgb.ref.pnm", VXFMT_JP2, 24},
    {"jp2_grey.jp2", "jp2_grey.ref.pnm", VXFMT_JP2, 8},
    {"jp2_sycc420.jp2", "jp2_sycc420.ref.pnm", VXFMT_JP2, 24},
    {"jp2_rgba.jp2", "jp2_rgba.ref.pam", VXFMT_JP2, 24, 0, 0, true},
    {"j2k_rgb.j2k", "j2k_rgb.ref.pnm", VXFMT_JPC, 24},
    {"j2k_grey12.j2k", "j2k_grey12.ref.pnm", VXFMT_JPC, 24},
    {"j2k_ycc420.j2k", "j2k_ycc420.ref.pnm", VXFMT_JPC, 24},
    {"j2k_rgb16_levels.j2k", "j2k_rgb16_levels.ref.pnm", VXFMT_JPC, 24},
    // Six tiles: cut after whole ones, the picture shows them.
    {"j2k_tiles.j2k", "j2k_tiles.ref.pnm", VXFMT_JPC, 24},
    {"jp2_tiles.jp2", "j2k_tiles.ref.pnm", VXFMT_JP2, 24},
    // Colour spaces and channel roles: sYCC with opacity as a fourth
    // component, by count, by channel definitions and in a code stream;
    // RGBA as a code stream; opacity first by the channel definitions;
    // e-YCC, whose conversion by opj_decompress rounds some levels the
    // other way.
    {"jp2_sycc_alpha.jp2", "jp2_sycc_alpha.ref.pam", VXFMT_JP2, 24},
    {"jp2_sycc_alpha_cdef.jp2", "jp2_sycc_alpha.ref.pam", VXFMT_JP2, 24},
    {"j2k_sycc_alpha.j2k", "jp2_sycc_alpha.ref.pam", VXFMT_JPC, 24},
    {"j2k_rgba.j2k", "j2k_rgba.ref.pam", VXFMT_JPC, 24},
    {"jp2_alpha_first.jp2", "jp2_alpha_first.ref.pam", VXFMT_JP2, 24},
    {"jp2_eycc.jp2", "jp2_eycc.ref.pnm", VXFMT_JP2, 24, 0, 1},
    // Four inks named CMYK are shown as the RGB they leave, not as their
    // first ink alone nor with black taken for opacity.
    {"jp2_cmyk.jp2", "jp2_cmyk.ref.pnm", VXFMT_JP2, 24, 0, 1},
    // CIELab becomes sRGB by the file's ranges and offsets or the
    // defaults; components of no colour space sampled each its own way
    // are shown as their first, grey.
    {"jp2_lab8.jp2", "jp2_lab8.ref.pnm", VXFMT_JP2, 24, 0, 1},
    {"jp2_lab16_defaults.jp2", "jp2_lab16_defaults.ref.pnm", VXFMT_JP2, 24, 0, 1},
    {"j2k_four_samplings.j2k", "j2k_four_samplings.ref.pnm", VXFMT_JPC, 24},
    // Signed components, centred on 0, are shown moved up by half their
    // range. Without channel definitions, components beyond one more than
    // the colour needs are no opacity: of five or of 257 the first three
    // are shown opaque.
    {"j2k_five_components.j2k", "j2k_five_components.ref.pam", VXFMT_JPC, 24},
    {"j2k_signed_4bit_grey.j2k", "j2k_signed_4bit_grey.ref.pnm", VXFMT_JPC, 4},
    {"j2k_signed_8bit_rgb.j2k", "j2k_signed_8bit_rgb.ref.pnm", VXFMT_JPC, 24},
    {"j2k_257_components.j2k", "j2k_257_components.ref.pam", VXFMT_JPC, 24},
    // Every component at every second grid point: the components' size.
    {"j2k_subsampled_2x2.j2k", "j2k_subsampled_2x2.ref.pnm", VXFMT_JPC, 24},
    {"pgx8.pgx", "pgx8.ref.pnm", VXFMT_PGX, 8},
    {"pnm_p6.ppm", "pnm_p6.ref.pnm", VXFMT_PNM, 24},
    {"pnm_p3.ppm", "pnm_p3.ref.pnm", VXFMT_PNM, 24, 0, 0, false, true},
    {"pnm_p5.pgm", "pnm_p5.ref.pnm", VXFMT_PNM, 8},
    {"pnm_p2.pgm", "pnm_p2.ref.pnm", VXFMT_PNM, 8, 0, 0, false, true},
    {"pnm_p6_16bit.ppm", "pnm_p6_16bit.ref.pnm", VXFMT_PNM, 24},
    {"pam_rgb.pam", "pam_rgb.ref.pnm", VXFMT_PNM, 24},
    {"pam_ga.pam", "pam_ga.ref.pam", VXFMT_PNM, 24},
    {"pam_rgba16.pam", "pam_rgba16.ref.pam", VXFMT_PNM, 24},
    {"ras24.ras", "ras24.ref.pnm", VXFMT_RAS, 24},
    {"ras8_cmap.ras", "ras8_cmap.ref.pnm", VXFMT_RAS, 24},
    {"ras8_cmap_rle.ras", "ras8_cmap_rle.ref.pnm", VXFMT_RAS, 24},
    {"ras8_grey_rle.ras", "ras8_grey_rle.ref.pnm", VXFMT_RAS, 8},
    {"wmf_shapes.wmf", "wmf_shapes.ref.pnm", VXFMT_WMF, 24},
    {"wmf_window.wmf", "wmf_window.ref.pnm", VXFMT_WMF, 24},
    // Its metafile header counts the placeable header in its size.
    {"wmf_size_with_placeable.wmf", "wmf_size_with_placeable.ref.pnm", VXFMT_WMF, 24},
    {"emf_fig2dev.emf", "emf_fig2dev.ref.pnm", VXFMT_WMF, 24},
    {"emf_pstoedit.emf", "emf_pstoedit.ref.pnm", VXFMT_WMF, 24},
    // Paths of curves carried on by lines and further curves.
    {"emf_libreoffice_circle.emf", "emf_libreoffice_circle.ref.pnm", VXFMT_WMF, 24},
    {"tif_rgb.tif", "tif_rgb.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_lzw.tif", "tif_rgb_lzw.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_packbits.tif", "tif_rgb_packbits.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_deflate.tif", "tif_rgb_deflate.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_jpeg.tif", "tif_rgb_jpeg.ref.pnm", VXFMT_TIF, 24, 0, 0, true},
    {"tif_ycbcr_jpeg.tif", "tif_ycbcr_jpeg.ref.pnm", VXFMT_TIF, 24, 0, 0, true},
    {"tif_rgb_tiled.tif", "tif_rgb_tiled.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgba.tif", "tif_rgba.ref.pam", VXFMT_TIF, 24},
    {"tif_grey8.tif", "tif_grey8.ref.pnm", VXFMT_TIF, 8},
    {"tif_grey8_tiled.tif", "tif_grey8_tiled.ref.pnm", VXFMT_TIF, 8},
    {"tif_grey16.tif", "tif_grey16.ref.pnm", VXFMT_TIF, 8},
    {"tif_grey4.tif", "tif_grey4.ref.pnm", VXFMT_TIF, 4},
    {"tif_grey2.tif", "tif_grey2.ref.pnm", VXFMT_TIF, 8},
    {"tif_bw_g4.tif", "tif_bw_g4.ref.pnm", VXFMT_TIF, 1},
    {"tif_pal8.tif", "tif_pal8.ref.pnm", VXFMT_TIF, 8},
    {"tif_pal4.tif", "tif_pal4.ref.pnm", VXFMT_TIF, 4},
    {"tif_pal2.tif", "tif_pal2.ref.pnm", VXFMT_TIF, 8},
    {"tif_pal1.tif", "tif_pal1.ref.pnm", VXFMT_TIF, 8},
    {"tif_orient3.tif", "tif_orient3.ref.pnm", VXFMT_TIF, 8},
    {"tif_orient5.tif", "tif_orient5.ref.pnm", VXFMT_TIF, 8},
    {"tif_orient6.tif", "tif_orient6.ref.pnm", VXFMT_TIF, 8},
    {"tif_orient7.tif", "tif_orient7.ref.pnm", VXFMT_TIF, 8},
    {"tif_orient8.tif", "tif_orient8.ref.pnm", VXFMT_TIF, 8},
    {"tif_cm.tif", "tif_cm.ref.pnm", VXFMT_TIF, 8},
    // Straight alpha from associated alpha, tiles, planes and 16 bits; RGB
    // pages turned on the strip path and on the RGBA reader's; CMYK without
    // an alpha plane, of 8 and of 16 bits.
    {"tif_rgba_assoc.tif", "tif_rgba_assoc.ref.pam", VXFMT_TIF, 24},
    {"tif_rgba_tiled.tif", "tif_rgba.ref.pam", VXFMT_TIF, 24},
    {"tif_rgba_planar.tif", "tif_rgba.ref.pam", VXFMT_TIF, 24},
    {"tif_rgba16.tif", "tif_rgba16.ref.pam", VXFMT_TIF, 24},
    {"tif_rgb_orient5.tif", "tif_rgb_orient5.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_orient6.tif", "tif_rgb_orient6.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_orient7.tif", "tif_rgb_orient7.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgb_orient8.tif", "tif_rgb_orient8.ref.pnm", VXFMT_TIF, 24},
    {"tif_rgba_tiled_orient6.tif", "tif_rgba_tiled_orient6.ref.pam", VXFMT_TIF, 24},
    {"tif_cmyk.tif", "tif_cmyk.ref.pnm", VXFMT_TIF, 24},
    {"tif_cmyk16.tif", "tif_cmyk16.ref.pnm", VXFMT_TIF, 24},
    // YCbCr in separate planes, chroma subsampled 2 x 2: no peer reads it;
    // its reference was worked out by hand from its planes.
    {"tif_planar_ycbcr_420.tif", "tif_planar_ycbcr_420.ref.pnm", VXFMT_TIF, 24},
    // Samples narrowed to 8 bits to the nearest level, as the peers show
    // them: CMYK in tiles, 16-bit grey, grey with alpha and RGB.
    {"tif_cmyk_tiled.tif", "tif_cmyk_tiled.ref.pnm", VXFMT_TIF, 24},
    {"tif_grey16_levels.tif", "tif_grey16_levels.ref.pnm", VXFMT_TIF, 8},
    {"tif_ga16_levels.tif", "tif_ga16_levels.ref.pam", VXFMT_TIF, 8},
    {"tif_rgb16_levels.tif", "tif_rgb16_levels.ref.pnm", VXFMT_TIF, 24},
    // Floating-point grey and RGB of samples beyond 0 to 1, clipped to it,
    // at 32 and 64 bits, and grey over the range its tags name.
    {"tif_float32.tif", "tif_float.ref.pnm", VXFMT_TIF, 8},
    {"tif_float64.tif", "tif_float.ref.pnm", VXFMT_TIF, 8},
    {"tif_float_rgb_negative.tif", "tif_float_rgb_negative.ref.pnm", VXFMT_TIF, 24},
    {"tif_float_tagged_range.tif", "tif_float_tagged_range.ref.pnm", VXFMT_TIF, 8},
    // Photographs of 8-bit signed samples, grey and CMYK, shown as the
    // peers show them.
    {"tif_signed_grey8_photo.tif", "tif_signed_grey8_photo.ref.pnm", VXFMT_TIF, 8},
    {"tif_signed_cmyk8_photo.tif", "tif_signed_cmyk8_photo.ref.pnm", VXFMT_TIF, 24, 0, 1},
    // Signed samples of 8, 16 and 32 bits in every layout
    // (scripts/make-tiff-signed-fixtures.sh), as ImageMagick shows them: a
    // single 16-bit min-is-black grey sample moved up by half its range,
    // every other page's stored bits read unsigned. Pages: grey, grey
    // min-is-white, grey with unassociated alpha and with alpha of no kind
    // named, RGB, RGB with associated alpha (divided by it: within one
    // level), CMYK, CMYK with alpha. ImageMagick leaves 32-bit min-is-white
    // uninverted: that page is tifftopnm's reading, which inverts before it
    // scales (within one level).
    {"tif_signed_8bit.tif", "tif_signed_8_0.ref.pam", VXFMT_TIF, 8, 0},
    {"tif_signed_8bit.tif", "tif_signed_8_1.ref.pam", VXFMT_TIF, 8, 1},
    {"tif_signed_8bit.tif", "tif_signed_8_2.ref.pam", VXFMT_TIF, 8, 2},
    {"tif_signed_8bit.tif", "tif_signed_8_3.ref.pam", VXFMT_TIF, 8, 3},
    {"tif_signed_8bit.tif", "tif_signed_8_4.ref.pam", VXFMT_TIF, 24, 4},
    {"tif_signed_8bit.tif", "tif_signed_8_5.ref.pam", VXFMT_TIF, 24, 5, 1},
    {"tif_signed_8bit.tif", "tif_signed_8_6.ref.pam", VXFMT_TIF, 24, 6},
    {"tif_signed_8bit.tif", "tif_signed_8_7.ref.pam", VXFMT_TIF, 24, 7},
    {"tif_signed_16bit.tif", "tif_signed_16_0.ref.pam", VXFMT_TIF, 8, 0},
    {"tif_signed_16bit.tif", "tif_signed_16_1.ref.pam", VXFMT_TIF, 8, 1},
    {"tif_signed_16bit.tif", "tif_signed_16_2.ref.pam", VXFMT_TIF, 8, 2},
    {"tif_signed_16bit.tif", "tif_signed_16_3.ref.pam", VXFMT_TIF, 8, 3},
    {"tif_signed_16bit.tif", "tif_signed_16_4.ref.pam", VXFMT_TIF, 24, 4},
    {"tif_signed_16bit.tif", "tif_signed_16_5.ref.pam", VXFMT_TIF, 24, 5, 1},
    {"tif_signed_16bit.tif", "tif_signed_16_6.ref.pam", VXFMT_TIF, 24, 6},
    {"tif_signed_16bit.tif", "tif_signed_16_7.ref.pam", VXFMT_TIF, 24, 7},
    {"tif_signed_32bit.tif", "tif_signed_32_0.ref.pam", VXFMT_TIF, 8, 0},
    {"tif_signed_32bit.tif", "tif_signed_32_1.ref.pam", VXFMT_TIF, 8, 1, 1},
    {"tif_signed_32bit.tif", "tif_signed_32_2.ref.pam", VXFMT_TIF, 8, 2},
    {"tif_signed_32bit.tif", "tif_signed_32_3.ref.pam", VXFMT_TIF, 8, 3},
    {"tif_signed_32bit.tif", "tif_signed_32_4.ref.pam", VXFMT_TIF, 24, 4},
    {"tif_signed_32bit.tif", "tif_signed_32_5.ref.pam", VXFMT_TIF, 24, 5, 1},
    {"tif_signed_32bit.tif", "tif_signed_32_6.ref.pam", VXFMT_TIF, 24, 6},
    {"tif_signed_32bit.tif", "tif_signed_32_7.ref.pam", VXFMT_TIF, 24, 7},
    // TIFF layouts once shown black, refused or wrong (scripts/make-tiff-layout-fixtures.sh),
    // against ImageMagick's reading: uncompressed tiles narrower than the
    // page, contiguous and separate; RGB of 2, 4, 5, 12 and 32 bits;
    // floating point of 16, 32 and 64 bits; 16-bit CMYK in separate planes;
    // YCbCr whose coefficients are 1/0; a 16-bit palette; associated alpha;
    // 8-bit CIELab.
    {"tif_layout_rgb_tile16_uncompressed.tif", "tif_layout_rgb_tile16_uncompressed.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb_tile16_separate.tif", "tif_layout_rgb_tile16_separate.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb_tile_uncompressed_was_black.tif", "tif_layout_rgb_tile_uncompressed_was_black.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb2bit.tif", "tif_layout_rgb2bit.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb4bit_was_black.tif", "tif_layout_rgb4bit_was_black.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb5bit.tif", "tif_layout_rgb5bit.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb12bit.tif", "tif_layout_rgb12bit.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb12bit_was_refused.tif", "tif_layout_rgb12bit_was_refused.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgb32bit.tif", "tif_layout_rgb32bit.ref.pnm", VXFMT_TIF, 24, 0, 1},
    {"tif_layout_float16_grey.tif", "tif_layout_float16_grey.ref.pnm", VXFMT_TIF, 8},
    {"tif_layout_float32_rgba.tif", "tif_layout_float32_rgba.ref.pam", VXFMT_TIF, 24, 0, 1},
    {"tif_layout_float64_cmyk.tif", "tif_layout_float64_cmyk.ref.pnm", VXFMT_TIF, 24, 0, 1},
    {"tif_layout_cmyk16_planar_was_black.tif", "tif_layout_cmyk16_planar_was_black.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_ycbcr_coefficients_1_over_0.tif", "tif_layout_ycbcr_coefficients_1_over_0.ref.pnm", VXFMT_TIF, 24, 0, 1},
    {"tif_layout_palette16_was_noise.tif", "tif_layout_palette16_was_noise.ref.pnm", VXFMT_TIF, 24},
    {"tif_layout_rgba_associated.tif", "tif_layout_rgba_associated.ref.pam", VXFMT_TIF, 24, 0, 1},
    {"tif_layout_lab8.tif", "tif_layout_lab8.ref.pnm", VXFMT_TIF, 24, 0, 1},
    {"tif_pages.tif", "tif_pages_0.ref.pnm", VXFMT_TIF, 1},
    {"tif_pages.tif", "tif_pages_1.ref.pnm", VXFMT_TIF, 4, 1},
    {"tif_pages.tif", "tif_pages_2.ref.pnm", VXFMT_TIF, 24, 2},
    {"jpg_rgb.jpg", "jpg_rgb.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_grey.jpg", "jpg_grey.ref.pnm", VXFMT_JPG, 8, 0, 0, true},
    {"jpg_progressive.jpg", "jpg_progressive.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_cmyk.jpg", "jpg_cmyk.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_cmyk_plain.jpg", "jpg_cmyk_plain.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_exif_ii.jpg", "jpg_exif_ii.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_exif_mm.jpg", "jpg_exif_mm.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"jpg_exif_iso2.jpg", "jpg_exif_iso2.ref.pnm", VXFMT_JPG, 24, 0, 0, true},
    {"png_rgb.png", "png_rgb.ref.pnm", VXFMT_PNG, 24},
    {"png_grey8.png", "png_grey8.ref.pnm", VXFMT_PNG, 8},
    {"png_grey2.png", "png_grey2.ref.pnm", VXFMT_PNG, 4},
    {"png_bw.png", "png_bw.ref.pnm", VXFMT_PNG, 1},
    {"png_pal8.png", "png_pal8.ref.pnm", VXFMT_PNG, 8},
    {"png_pal4.png", "png_pal4.ref.pnm", VXFMT_PNG, 4},
    {"png_pal2.png", "png_pal2.ref.pnm", VXFMT_PNG, 4},
    {"png_pal_trns.png", "png_pal_trns.ref.pnm", VXFMT_PNG, 4},
    {"png_grey_trns.png", "png_grey_trns.ref.pam", VXFMT_PNG, 24},
    {"png_interlaced.png", "png_interlaced.ref.pnm", VXFMT_PNG, 24},
    {"png_grey2_interlaced.png", "png_grey2_interlaced.ref.pnm", VXFMT_PNG, 4},
    {"png_rgb16.png", "png_rgb16.ref.pnm", VXFMT_PNG, 24},
    {"png_rgba.png", "png_rgba.ref.pam", VXFMT_PNG, 24},
    {"png_rgba_interlaced.png", "png_rgba_interlaced.ref.pam", VXFMT_PNG, 24},
    {"png_ga16.png", "png_ga16.ref.pam", VXFMT_PNG, 24},
    {"png_phys.png", "png_phys.ref.pnm", VXFMT_PNG, 24},
    {"png_ga8.png", "png_ga8.ref.pam", VXFMT_PNG, 24},
    {"png_rgba16.png", "png_rgba16.ref.pam", VXFMT_PNG, 24},
    {"png_rgb_trns.png", "png_rgb_trns.ref.pam", VXFMT_PNG, 24},
    {"gif_still91.gif", "gif_still91.ref.pnm", VXFMT_GIF, 8},
    {"gif_still16.gif", "gif_still16.ref.pnm", VXFMT_GIF, 4},
    {"gif_still2.gif", "gif_still2.ref.pnm", VXFMT_GIF, 1},
    {"gif_interlaced_h1.gif", "gif_interlaced_h1.ref.pnm", VXFMT_GIF, 4},
    {"gif_interlaced_h2.gif", "gif_interlaced_h2.ref.pnm", VXFMT_GIF, 8},
    {"gif_interlaced_h3.gif", "gif_interlaced_h3.ref.pnm", VXFMT_GIF, 8},
    {"gif_interlaced_h4.gif", "gif_interlaced_h4.ref.pnm", VXFMT_GIF, 8},
    {"gif_interlaced_h10.gif", "gif_interlaced_h10.ref.pnm", VXFMT_GIF, 8},
    // The second frame composed over the first; an animation is composed at
    // 8 bits.
    {"gif_anim3.gif", "gif_anim3_frame1.ref.pnm", VXFMT_GIF, 8, 1},
    // Files that bend their format as other programs' test suites do, and
    // that other readers show (scripts/make-odd-picture-fixtures.sh): OS/2
    // 2.x headers with a short
    // colour table (the second cut to 16 bytes), a 1-bit icon whose mask
    // has no spare palette index to become, an icon whose directory entry
    // claims twice its height, 12-bit LZW codes from the start, and frames
    // reaching past the logical screen.
    {"bmp8_os2v2_pal16.bmp", "bmp8_os2v2_pal16.ref.pnm", VXFMT_BMP, 8},
    {"bmp8_os2v2_hdr16.bmp", "bmp8_os2v2_pal16.ref.pnm", VXFMT_BMP, 8},
    {"ico1_mask_both_colours.ico", "ico1_mask_both_colours.ref.pam", VXFMT_ICO, 1},
    {"ico4_entry_taller.ico", "ico4_entry_taller.ref.pnm", VXFMT_ICO, 4},
    {"gif_lzw_code_size11.gif", "gif_lzw_code_size11.ref.pnm", VXFMT_GIF, 8},
    {"gif_lzw_code_size1.gif", "gif_lzw_code_size1.ref.pnm", VXFMT_GIF, 1},
    {"gif_frames_off_screen.gif", "gif_frames_off_screen.coalesce1.ref.pam", VXFMT_GIF, 8, 1},
    {"gif_frames_off_screen.gif", "gif_frames_off_screen.coalesce2.ref.pam", VXFMT_GIF, 8, 2},
    {"gif_frames_off_screen.gif", "gif_frames_off_screen.coalesce3.ref.pam", VXFMT_GIF, 8, 3},
};

// Same size, and the brightness of the pixels differs by at most meanError
// on average. A lossy coder keeps brightness at full resolution while it
// may average colour over neighbouring pixels, so only brightness is held
// to a tight bound.
::testing::AssertionResult CloseImage(const VxImage& a, const VxImage& b, double meanError)
{
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight())
        return ::testing::AssertionFailure() << "sizes differ";
    auto luma = [](const RGBQUAD& c) { return 0.299 * c.rgbRed + 0.587 * c.rgbGreen + 0.114 * c.rgbBlue; };
    double sum = 0;
    for (std::uint32_t y = 0; y < a.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < a.GetWidth(); ++x)
            sum += std::abs(luma(a.GetPixelColor(static_cast<int>(x), static_cast<int>(y), false)) -
                            luma(b.GetPixelColor(static_cast<int>(x), static_cast<int>(y), false)));
    const double mean = sum / (static_cast<double>(a.GetWidth()) * a.GetHeight());
    if (mean > meanError)
        return ::testing::AssertionFailure() << "mean brightness error " << mean;
    return ::testing::AssertionSuccess();
}

class CodecFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(CodecFixture, DecodesLikeTheReferenceByIdAndByPath)
{
    const FixtureCase& c = GetParam();
    const Picture ref = ReadPnm(FixturePath(c.reference));
    VxImage image;
    image.SetFrame(c.frame);
    ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), c.formatId)) << image.GetLastError();
    EXPECT_EQ(image.GetType(), c.formatId);
    EXPECT_EQ(image.GetBpp(), c.bpp);
    // Metafiles are drawn: another renderer's pixels agree but for edges.
    EXPECT_TRUE(c.formatId == VXFMT_WMF ? RenderedLike(image, ref) : SamePixels(image, ref, c.tolerance));
}

TEST_P(CodecFixture, RoundTripsThroughItsOwnEncoder)
{
    const FixtureCase& c = GetParam();
    VxImage image;
    image.SetFrame(c.frame);
    ASSERT_TRUE(DecodeBytes(image, ReadFile(FixturePath(c.file)), c.formatId));
    if (c.formatId == VXFMT_WMF) {
        // Metafiles are read only.
        bool written = true;
        EncodeBytes(image, c.formatId, &written);
        EXPECT_FALSE(written);
        EXPECT_STREQ(image.GetLastError(), "Save WMF not supported");
        return;
    }
    bool ok = false;
    const auto bytes = EncodeBytes(image, c.formatId, &ok);
    ASSERT_TRUE(ok) << image.GetLastError();
    VxImage again;
    ASSERT_TRUE(DecodeBytes(again, bytes, c.formatId)) << again.GetLastError();
    EXPECT_EQ(again.GetBpp(), image.GetBpp());
    if (c.lossy)
        EXPECT_TRUE(CloseImage(image, again, 3.0));
    else
        EXPECT_TRUE(SameImage(image, again));
}

TEST_P(CodecFixture, ACutFileIsRefusedOrShownDamaged)
{
    // One rule for every format: cut anywhere, a file is refused with a
    // message, or shows what it holds and says it is damaged, or (cut only
    // after its picture) gives the whole picture. Never a picture with a
    // part missing that passes for whole. Files are cut after every byte of
    // their first 4 KB (the headers) and, past that, after every few bytes,
    // a stride that grows with the file, so that a large fixture stays a
    // quick test; the sanitizers watch the reads.
    const FixtureCase& c = GetParam();
    const auto full = ReadFile(FixturePath(c.file));
    VxImage whole;
    whole.SetFrame(c.frame);
    ASSERT_TRUE(DecodeBytes(whole, full, c.formatId)) << whole.GetLastError();
    ASSERT_FALSE(whole.IsDamaged());
    constexpr std::size_t kEveryByte = 4096;
    const std::size_t stride = full.size() <= kEveryByte ? 1 : (full.size() + kEveryByte - 1) / kEveryByte + 1;
    std::size_t lastNumber = full.size();
    while (c.text && lastNumber > 0 && !std::isdigit(full[lastNumber - 1]))
        --lastNumber;
    while (c.text && lastNumber > 0 && std::isdigit(full[lastNumber - 1]))
        --lastNumber;
    for (std::size_t n = 0; n < full.size(); n += n < kEveryByte ? 1 : stride) {
        if (c.text && n > lastNumber)
            continue;
        VxImage image;
        image.SetFrame(c.frame);
        // The stream ends after n bytes of the file, read in place: a memory
        // stream never hands out a byte past its size.
        VxMemFile cut(const_cast<std::uint8_t*>(full.data()), static_cast<std::int32_t>(n));
        if (!image.Decode(&cut, c.formatId)) {
            EXPECT_FALSE(image.IsValid()) << n;
            EXPECT_STRNE(image.GetLastError(), "") << n;
        } else if (image.IsDamaged()) {
            EXPECT_TRUE(image.IsValid()) << n;
            // The damage text, and what the reader says is missing where
            // it can say.
            EXPECT_EQ(std::string(image.GetLastError()).rfind(VXIMAGE_DAMAGED_TEXT, 0), 0u)
                << n << ": " << image.GetLastError();
        } else {
            EXPECT_TRUE(SameImage(image, whole, true)) << "cut after " << n << " of " << full.size()
                                                 << " bytes, and not called damaged";
        }
    }
}

TEST_P(CodecFixture, APictureTheMemoryCannotHoldIsRefusedInOneWay)
{
    // Every format says the same when the machine cannot give a picture
    // its pixels, or its alpha plane once the pixels were given: the decode
    // fails, with the picture's size, and leaves no picture.
    const FixtureCase& c = GetParam();
    const auto bytes = ReadFile(FixturePath(c.file));
    VxImage whole;
    whole.SetFrame(c.frame);
    ASSERT_TRUE(DecodeBytes(whole, bytes, c.formatId)) << whole.GetLastError();
    const std::string message = "Picture of " + std::to_string(whole.GetWidth()) + " x " +
                                std::to_string(whole.GetHeight()) + " pixels is too big for the memory of this computer";
    std::vector<std::uint64_t> limits = {whole.GetDibSize() - 1};
    if (whole.HasAlpha())
        limits.push_back(whole.GetDibSize() + std::uint64_t{whole.GetWidth()} * whole.GetHeight() - 1);
    // A picture the caller will show counts with its bitmap of 32-bit
    // pixels, so that one the pane could not show is not decoded first (the
    // JPEG 2000 family's library decodes its samples, which the memory
    // bounds on their own, before the picture is made).
    const std::uint64_t shown = whole.GetDibSize() + std::uint64_t{4} * whole.GetWidth() * whole.GetHeight();
    if (c.formatId < VXFMT_JP2)
        limits.push_back(shown - 1);
    for (const std::uint64_t limit : limits) {
        ScopedPictureMemoryLimit scoped(limit);
        VxImage image;
        image.SetFrame(c.frame);
        if (limit == shown - 1)
            image.SetShownBytesPerPixel(4);
        EXPECT_FALSE(DecodeBytes(image, bytes, c.formatId)) << limit;
        EXPECT_EQ(image.GetLastError(), message) << limit;
        EXPECT_FALSE(image.IsValid()) << limit;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CodecFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             if (info.param.frame != 0)
                                 name += "_frame" + std::to_string(info.param.frame);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

TEST(CodecDetection, FindsEveryFixtureWithoutAnId)
{
    for (const FixtureCase& c : kFixtures) {
        // WBMP has no signature: detection reaches it only after every other
        // format refused, which the fixtures' first bytes may not give.
        if (c.formatId == VXFMT_WBMP)
            continue;
        VxImage image;
        image.SetFrame(c.frame);
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), VXFMT_UNKNOWN)) << c.file;
        // The JPEG 2000 family decoder gives its image the id it was called
        // with, which is 0 during detection.
        const std::uint32_t detected = c.formatId >= VXFMT_JP2 ? VXFMT_UNKNOWN : c.formatId;
        EXPECT_EQ(image.GetType(), detected) << c.file;
        const Picture ref = ReadPnm(FixturePath(c.reference));
        EXPECT_TRUE(c.formatId == VXFMT_WMF ? RenderedLike(image, ref) : SamePixels(image, ref, c.tolerance)) << c.file;
    }
}

TEST(CodecDetection, AFileItsFormatsReaderTakesStaysThatFormat)
{
    // A file whose header its format's reader takes, but whose data it
    // refuses, is refused with that reader's reason, by its id and through
    // detection: WBMP, which has no signature, never takes it (a Targa
    // header of 00 01 01 27 once made a 1 x 39 strip). A file no other
    // reader takes is still a WBMP.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t formatId;
        const char* reason;
    };
    std::vector<std::uint8_t> bmp = ReadFile(FixturePath("bmp24.bmp"));
    bmp.resize(60);
    std::vector<std::uint8_t> tga = ReadFile(FixturePath("tga8_cmap.tga"));
    tga.resize(40);
    std::vector<std::uint8_t> jpeg = ReadFile(FixturePath("jpg_rgb.jpg"));
    jpeg.resize(100);
    std::vector<std::uint8_t> icon = ReadFile(FixturePath("ico3.ico"));
    icon.resize(VxGet32Test(icon, 6 + 12) + 20);
    const Case cases[] = {
        {"a Targa colour map from entry 39, cut short", ReadFile(FixturePath("tga_cmap_from_39_cut_short.tga")),
         VXFMT_TGA, "The file is too short for a picture of 70 x 46 pixels"},
        {"a Targa cut inside its colour map", tga, VXFMT_TGA, nullptr},
        {"a BMP cut after its headers", bmp, VXFMT_BMP, nullptr},
        {"a JPEG cut inside its header", jpeg, VXFMT_JPG, "Premature end of JPEG file: it ends in its header"},
        {"an icon cut inside its first image's header", icon, VXFMT_ICO,
         "Corrupted icon: the file ends in the header of image 0"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxImage typed;
        EXPECT_FALSE(DecodeBytes(typed, c.bytes, c.formatId));
        const std::string reason = typed.GetLastError();
        if (c.reason) {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_NE(reason, "Decode: Unknown or wrong format");
        VxImage detected;
        EXPECT_FALSE(DecodeBytes(detected, c.bytes, VXFMT_UNKNOWN)) << "taken as format " << detected.GetType();
        EXPECT_EQ(std::string(detected.GetLastError()), reason);
        // Loading by path with the format's id does not go on to detection.
        dir.Write("picture", std::string(c.bytes.begin(), c.bytes.end()));
        VxImage loaded;
        EXPECT_FALSE(loaded.Load(dir.Path("picture").c_str(), c.formatId)) << "taken as format " << loaded.GetType();
        EXPECT_EQ(std::string(loaded.GetLastError()), reason);
    }
    VxImage wbmp;
    ASSERT_TRUE(DecodeBytes(wbmp, ReadFile(FixturePath("wbmp.wbmp")), VXFMT_UNKNOWN)) << wbmp.GetLastError();
    EXPECT_EQ(wbmp.GetType(), VXFMT_WBMP);
}

TEST(CodecCutShort, AnIconCutAnywhereIsDamagedOrRefusedAsAnIcon)
{
    // Icons of ppmtowinicon and ImageMagick (bitmap entries of 1 to 32
    // bits, PNG entries), cut at lengths from inside the directory to one
    // byte short: each copy, loaded as an icon, is shown said damaged or
    // refused in the icon reader's words; never sound, never another
    // format, whether or not the entry shown is whole.
    for (const char* name : {"ico4.ico", "ico3.ico", "ico_png256.ico", "ico32_soft.ico", "ico24_and_mask.ico"}) {
        const auto whole = ReadFile(FixturePath(name));
        TempDir dir;
        for (std::size_t step = 0; step <= 24; ++step) {
            const std::size_t size = step == 24 ? whole.size() - 1 : 8 + (whole.size() - 8) * step / 24;
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(size) + " bytes");
            const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            dir.Write("cut.ico", std::string(cut.begin(), cut.end()));
            VxImage byId, loaded;
            const bool shown = DecodeBytes(byId, cut, VXFMT_ICO);
            EXPECT_EQ(loaded.Load(dir.Path("cut.ico").c_str(), VXFMT_ICO), shown);
            for (const VxImage* image : {&byId, &loaded}) {
                if (shown) {
                    EXPECT_TRUE(image->IsDamaged());
                    EXPECT_EQ(image->GetType(), VXFMT_ICO);
                } else {
                    const std::string reason = image->GetLastError();
                    EXPECT_NE(reason, "Decode: Unknown or wrong format");
                    EXPECT_TRUE(reason.rfind("Corrupted icon: ", 0) == 0 ||
                                reason.rfind("The file is too short for a picture of ", 0) == 0 ||
                                reason == "Read Error")
                        << reason;
                }
            }
        }
    }
    // ImageMagick's 32-bit icon of soft alpha with its mask cut short and
    // its directory saying so: the alpha shows all of it, the cut mask says
    // the file is damaged.
    auto soft = ReadFile(FixturePath("ico32_soft.ico"));
    soft.resize(soft.size() - 10);
    soft[6 + 8] = static_cast<std::uint8_t>(soft[6 + 8] - 10);
    VxImage whole, cutMask;
    ASSERT_TRUE(DecodeBytes(whole, ReadFile(FixturePath("ico32_soft.ico")), VXFMT_ICO));
    ASSERT_TRUE(DecodeBytes(cutMask, soft, VXFMT_ICO)) << cutMask.GetLastError();
    EXPECT_FALSE(whole.IsDamaged());
    EXPECT_TRUE(cutMask.IsDamaged());
    EXPECT_TRUE(SameImage(cutMask, whole, true));
}

TEST(CodecCutShort, StoredRowsShowWhatTheFileHoldsOrAreRefused)
{
    // Formats whose rows are stored as they are: a file cut short (two of
    // its seven rows gone, and an icon's mask) shows the rows it holds as
    // the whole file does, the others black, and says it is damaged; a
    // file holding less than half of its rows (two of seven) is a header
    // that claims what the file cannot hold, refused before anything is
    // allocated.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint32_t formatId;
        std::uint32_t rowAlign;  // rows padded to this many bytes
        std::size_t trailer;     // bytes after the rows (an icon's mask)
    };
    const std::size_t iconMask = 4 * 7;
    // A cursor is an icon directory of type 2 whose entries keep the hot
    // spot where an icon keeps its planes and bit count.
    std::vector<std::uint8_t> cursor = ReadFile(FixturePath("ico4.ico"));
    cursor[2] = 2;
    cursor[6 + 4] = 3;
    cursor[6 + 6] = 2;
    const Case cases[] = {
        {"bmp24.bmp", ReadFile(FixturePath("bmp24.bmp")), VXFMT_BMP, 4, 0},
        {"bmp8.bmp", ReadFile(FixturePath("bmp8.bmp")), VXFMT_BMP, 4, 0},
        {"bmp4.bmp", ReadFile(FixturePath("bmp4.bmp")), VXFMT_BMP, 4, 0},
        {"ico4.ico", ReadFile(FixturePath("ico4.ico")), VXFMT_ICO, 4, iconMask},
        {"cursor of ico4.ico", cursor, VXFMT_ICO, 4, iconMask},
        {"wbmp.wbmp", ReadFile(FixturePath("wbmp.wbmp")), VXFMT_WBMP, 1, 0},
        {"tga24.tga", ReadFile(FixturePath("tga24.tga")), VXFMT_TGA, 1, 0},
        {"tga8_cmap.tga", ReadFile(FixturePath("tga8_cmap.tga")), VXFMT_TGA, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VxImage whole;
        ASSERT_TRUE(DecodeBytes(whole, c.bytes, c.formatId)) << whole.GetLastError();
        ASSERT_FALSE(whole.IsDamaged());
        ASSERT_EQ(whole.GetHeight(), 7u);
        const std::size_t fileRow = (whole.GetWidth() * whole.GetBpp() + 8 * c.rowAlign - 1) / (8 * c.rowAlign) * c.rowAlign;
        const std::size_t rowsEnd = c.bytes.size() - c.trailer;

        std::vector<std::uint8_t> cut(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(rowsEnd - 2 * fileRow));
        VxImage shown;
        ASSERT_TRUE(DecodeBytes(shown, cut, c.formatId)) << shown.GetLastError();
        EXPECT_TRUE(shown.IsDamaged());
        EXPECT_STREQ(shown.GetLastError(), VXIMAGE_DAMAGED_TEXT);
        ASSERT_EQ(shown.GetWidth(), whole.GetWidth());
        ASSERT_EQ(shown.GetHeight(), whole.GetHeight());
        ASSERT_EQ(shown.GetBpp(), whole.GetBpp());
        int read = 0, missing = 0;
        const std::size_t used = (whole.GetWidth() * whole.GetBpp() + 7) / 8;
        for (std::uint32_t y = 0; y < whole.GetHeight(); ++y) {
            const std::uint8_t* a = shown.GetRowBits(y);
            const std::uint8_t* b = whole.GetRowBits(y);
            const bool same = std::equal(a, a + used, b);
            const bool black = std::all_of(a, a + used, [](std::uint8_t v) { return v == 0; });
            EXPECT_TRUE(same || black) << "row " << y << " is neither the file's nor black";
            read += same && !black;
            missing += !same;
        }
        EXPECT_EQ(missing, 2);
        EXPECT_EQ(read, 5);

        cut.resize(rowsEnd - 5 * fileRow);
        VxImage refused;
        EXPECT_FALSE(DecodeBytes(refused, cut, c.formatId));
        EXPECT_FALSE(refused.IsValid());
        EXPECT_EQ(std::string(refused.GetLastError()), "The file is too short for a picture of " +
                                                           std::to_string(whole.GetWidth()) + " x 7 pixels");
    }
}

TEST(CodecOddPictures, RunLengthCodesPastARowsEndAreCutThereAndCalledDamaged)
{
    // Every row of the file codes 25 pixels of a 13-pixel row: shown cut at
    // the row's end, as ImageMagick shows it, and said to be damaged, as
    // the peers that read it warn.
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("bmp8_rle8_long_rows.bmp").c_str(), VXFMT_BMP)) << image.GetLastError();
    EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath("bmp8_rle8_long_rows.ref.pnm"))));
    EXPECT_TRUE(image.IsDamaged());
    EXPECT_STREQ(image.GetLastError(), VXIMAGE_DAMAGED_TEXT);
}

TEST(CodecOddPictures, FaultsAPictureCanBeReadPastAreShownAndCalledDamaged)
{
    // Both readers show these alike (test_support/bmp_flaw_cases.h).
    VxImage sound;
    ASSERT_TRUE(sound.Load(FixturePath(kBmpFlawSound).c_str(), VXFMT_BMP)) << sound.GetLastError();
    for (const BmpFlawCase& c : kBmpFlawCases) {
        SCOPED_TRACE(c.file);
        VxImage image;
        ASSERT_TRUE(image.Load(FixturePath(c.file).c_str(), VXFMT_BMP)) << image.GetLastError();
        EXPECT_EQ(image.IsDamaged(), c.damaged);
        if (c.damaged)
            EXPECT_STREQ(image.GetLastError(), VXIMAGE_DAMAGED_TEXT);
        ASSERT_EQ(image.GetWidth(), sound.GetWidth());
        ASSERT_EQ(image.GetHeight(), sound.GetHeight());
        const bool turned = c.Turned();
        const bool blackCorner = c.BottomLeftBlack();
        const std::int32_t h = static_cast<std::int32_t>(sound.GetHeight());
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(sound.GetWidth()); ++x) {
                const RGBQUAD got = image.GetPixelColor(x, y, false);
                const RGBQUAD want = blackCorner && x == 0 && y == 0 ? RGBQUAD{0, 0, 0, 0}
                                                                     : sound.GetPixelColor(x, turned ? h - 1 - y : y, false);
                ASSERT_TRUE(got.rgbRed == want.rgbRed && got.rgbGreen == want.rgbGreen && got.rgbBlue == want.rgbBlue)
                    << x << "," << y;
            }
    }
}

TEST(CodecOddPictures, IndicesPastAShortColourTableAreBlack)
{
    // The OS/2 2.x files hold 16 colours: a pixel of index 200 (and one of
    // 16) has no colour in the table and is black, as the reference
    // readers of such files draw it; its neighbours keep theirs.
    for (const char* file : {"bmp8_os2v2_pal16.bmp", "bmp8_os2v2_hdr16.bmp"}) {
        SCOPED_TRACE(file);
        std::vector<std::uint8_t> bytes = ReadFile(FixturePath(file));
        const std::uint32_t pixels = VxGet32Test(bytes, 10);
        bytes[pixels] = 200;      // bottom row, first pixel
        bytes[pixels + 1] = 16;   // and the second
        VxImage image;
        ASSERT_TRUE(DecodeBytes(image, bytes, VXFMT_BMP)) << image.GetLastError();
        const Picture ref = ReadPnm(FixturePath("bmp8_os2v2_pal16.ref.pnm"));
        for (int x = 0; x < 3; ++x) {
            const RGBQUAD c = image.GetPixelColor(x, 0, false);
            const RGBQUAD want = x < 2 ? RGBQUAD{0, 0, 0, 0} : ref.At(x, ref.height - 1);
            EXPECT_EQ(c.rgbRed, want.rgbRed) << x;
            EXPECT_EQ(c.rgbGreen, want.rgbGreen) << x;
            EXPECT_EQ(c.rgbBlue, want.rgbBlue) << x;
        }
    }
}

TEST(CodecOddPictures, EveryFrameCountsWhereverItLies)
{
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("gif_frames_off_screen.gif").c_str(), VXFMT_GIF)) << image.GetLastError();
    EXPECT_EQ(image.GetFrameCount(), 4);
    EXPECT_EQ(image.GetWidth(), 13u);
    EXPECT_EQ(image.GetHeight(), 7u);
}

TEST(CodecOddPictures, TheIconsOwnHeaderGivesItsSize)
{
    // The entry says 16 x 32; the bitmap's header says 16 x 16 (32 rows of
    // colours and mask): the picture is 16 x 16, with nothing made up.
    VxImage image;
    ASSERT_TRUE(image.Load(FixturePath("ico4_entry_taller.ico").c_str(), VXFMT_ICO)) << image.GetLastError();
    EXPECT_EQ(image.GetWidth(), 16u);
    EXPECT_EQ(image.GetHeight(), 16u);
    EXPECT_FALSE(image.IsDamaged());
}

TEST(CodecDetection, IconFramesSelectTheDirectoryEntry)
{
    VxImage image;
    image.SetFrame(2);
    ASSERT_TRUE(image.Load(FixturePath("ico3.ico").c_str(), VXFMT_ICO)) << image.GetLastError();
    EXPECT_EQ(image.GetFrameCount(), 3);
    EXPECT_EQ(image.GetWidth(), 13u);
    EXPECT_TRUE(SamePixels(image, ReadPnm(FixturePath("ico3_frame2.ref.pnm"))));

    VxImage missing;
    missing.SetFrame(3);
    VxMemFile f;
    auto bytes = ReadFile(FixturePath("ico3.ico"));
    VxMemFile mf(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_FALSE(missing.Decode(&mf, VXFMT_ICO));
    EXPECT_EQ(missing.GetFrameCount(), 3);
    EXPECT_FALSE(missing.IsValid());
}

}  // namespace
