// The BMPs of scripts/make-bmp-flaw-fixtures.sh and what each reader of
// them should say: the sound file's picture with one fault each. A file
// size field of 0 or too small is common and sound; the others show what
// the file holds and are damaged: an index past the table draws black
// (the bottom row's first pixel), and run-length rows under a top-down
// header are turned as it says.
#pragma once

#include <string>

struct BmpFlawCase {
    const char* file;
    bool damaged;
    bool Turned() const { return std::string(file) == "bmpflaw_rle8_topdown.bmp"; }
    bool BottomLeftBlack() const { return std::string(file) == "bmpflaw_index_past.bmp"; }
};

inline constexpr const char* kBmpFlawSound = "bmpflaw_sound.bmp";

inline constexpr BmpFlawCase kBmpFlawCases[] = {
    {"bmpflaw_sound.bmp", false}, {"bmpflaw_filesize_zero.bmp", false}, {"bmpflaw_filesize_short.bmp", false},
    {"bmpflaw_rle8.bmp", false}, {"bmpflaw_filesize_past.bmp", true}, {"bmpflaw_planes.bmp", true},
    {"bmpflaw_colors_over.bmp", true}, {"bmpflaw_header66.bmp", true}, {"bmpflaw_index_past.bmp", true},
    {"bmpflaw_rle8_topdown.bmp", true},
};
