// Reading the reference pictures that netpbm and ImageMagick wrote for the
// fixtures (P4, P5, P6 and PAM) as 0x00RRGGBB pixels. Samples of another
// maxval than 255 (two bytes each above 255) are scaled to 0..255 and
// rounded, as netpbm's pamdepth scales them.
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

inline PnmPicture ReadPnmBytes(const std::string& bytes)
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
    // PAM: the header's fields by name; a fourth sample (alpha) is passed
    // over, as are the colours of a grey picture.
    int depth = 0;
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
    }
    ++pos;  // the one white space before the samples
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height);
    const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data()) + pos;
    const std::size_t size = maxval > 255 ? 2 : 1;
    auto sample = [&](std::size_t index) {
        const std::uint8_t* s = d + index * size;
        const unsigned v = size == 2 ? (s[0] << 8) | s[1] : s[0];
        return static_cast<std::uint32_t>((v * 255u + maxval / 2) / maxval);
    };
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            std::uint32_t c = 0;
            const std::size_t index = static_cast<std::size_t>(y) * p.width + x;
            if (magic == "P7") {
                const std::size_t first = index * static_cast<std::size_t>(depth);
                c = depth >= 3 ? (sample(first) << 16) | (sample(first + 1) << 8) | sample(first + 2)
                               : (sample(first) << 16) | (sample(first) << 8) | sample(first);
            } else if (magic == "P6") {
                c = (sample(3 * index) << 16) | (sample(3 * index + 1) << 8) | sample(3 * index + 2);
            } else if (magic == "P5") {
                const std::uint32_t v = sample(index);
                c = (v << 16) | (v << 8) | v;
            } else {
                const std::size_t stride = (static_cast<std::size_t>(p.width) + 7) / 8;
                const bool black = (d[y * stride + x / 8] >> (7 - x % 8)) & 1;
                c = black ? 0 : 0xFFFFFF;
            }
            p.pixels[static_cast<std::size_t>(y) * p.width + x] = c;
        }
    return p;
}

inline PnmPicture ReadPnmFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return ReadPnmBytes(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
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
