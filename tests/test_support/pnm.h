// Reading the reference pictures that netpbm and ImageMagick wrote for the
// fixtures (P4, P5, P6 and PAM: GRAYSCALE, RGB, GRAYSCALE_ALPHA and
// RGB_ALPHA) as 0x00RRGGBB pixels, and the alpha of a PAM that has it.
// Samples of another maxval than 255 (two bytes each above 255) are scaled
// to 0..255 and rounded, as netpbm's pamdepth scales them and as
// ImageMagick rounds a 16-bit picture it shows at 8 bits. A raster shorter
// than its header says throws std::out_of_range.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct PnmPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // top row first
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The picture; its alpha, top row first, goes to alpha when asked for (left
// empty when the picture has none).
inline PnmPicture ReadPnmBytes(const std::string& bytes, std::vector<std::uint8_t>* alpha = nullptr)
{
    PnmPicture p;
    std::size_t pos = 0;
    auto token = [&]() {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#')
                while (pos < bytes.size() && bytes[pos] != '\n')
                    ++pos;
            else if (std::isspace(static_cast<unsigned char>(bytes[pos])))
                ++pos;
            else
                break;
        }
        std::string t;
        while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
            t += bytes[pos++];
        return t;
    };
    const std::string magic = token();
    // PAM: the header's fields by name; its last sample is alpha when it
    // has two or four.
    int depth = 1;
    unsigned maxval = 1;
    if (magic == "P7") {
        for (std::string key = token(); key != "ENDHDR" && !key.empty(); key = token()) {
            const std::string value = token();
            if (key == "WIDTH")
                p.width = std::stoi(value);
            else if (key == "HEIGHT")
                p.height = std::stoi(value);
            else if (key == "DEPTH")
                depth = std::stoi(value);
            else if (key == "MAXVAL")
                maxval = static_cast<unsigned>(std::stoi(value));
        }
    } else {
        p.width = std::stoi(token());
        p.height = std::stoi(token());
        if (magic != "P4")
            maxval = static_cast<unsigned>(std::stoi(token()));
        depth = magic == "P6" ? 3 : 1;
    }
    ++pos;  // the one white space before the samples
    const std::size_t count = static_cast<std::size_t>(p.width) * p.height;
    p.pixels.resize(count);
    const bool hasAlpha = alpha && magic == "P7" && (depth == 2 || depth == 4);
    if (alpha)
        alpha->assign(hasAlpha ? count : 0, 0);
    auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes.at(pos + at)); };
    const std::size_t size = maxval > 255 ? 2 : 1;
    auto sample = [&](std::size_t index) {
        const unsigned v = size == 2 ? (byte(index * 2) << 8) | byte(index * 2 + 1) : byte(index);
        return static_cast<std::uint32_t>((v * 255u + maxval / 2) / maxval);
    };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::size_t index = static_cast<std::size_t>(y) * p.width + x;
            std::uint32_t c = 0;
            if (magic == "P4") {
                const std::size_t stride = (static_cast<std::size_t>(p.width) + 7) / 8;
                const bool black = (byte(y * stride + x / 8) >> (7 - x % 8)) & 1;
                c = black ? 0 : 0xFFFFFF;
            } else {
                const std::size_t first = index * static_cast<std::size_t>(depth);
                c = depth >= 3 ? (sample(first) << 16) | (sample(first + 1) << 8) | sample(first + 2)
                               : (sample(first) << 16) | (sample(first) << 8) | sample(first);
                if (hasAlpha)
                    (*alpha)[index] = static_cast<std::uint8_t>(sample(first + static_cast<std::size_t>(depth) - 1));
            }
            p.pixels[index] = c;
        }
    return p;
}

inline PnmPicture ReadPnmFile(const std::string& path, std::vector<std::uint8_t>* alpha = nullptr)
{
    std::ifstream in(path, std::ios::binary);
    return ReadPnmBytes(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), alpha);
}

// The output of a command (a netpbm tool reading a file we wrote).
inline std::string CommandOutput(const std::string& command)
{
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        char buf[65536];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        pclose(f);
    }
    return out;
}
