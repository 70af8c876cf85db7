// One or two archives of every format the extractors read, each with files
// of several kilobytes, and the password each needs: the table of the tests
// that disturb an extraction (a full disk, a run killed while it writes).
#pragma once

#include "../archive/zip_writer.h"
#include "test_support/temp_dir.h"

#include <string>
#include <vector>

struct FormatCase {
    std::string archive;
    std::string password;
};

inline std::string SuiteFixture(const std::string& path) { return std::string(VISTREL_TEST_DATA) + "/../" + path; }

// Deflated entries larger than what the extractor inflates whole in
// memory, so that they are inflated as a stream; written into dir.
inline std::string StreamedZip(const TempDir& dir)
{
    zipwriter::Archive a;
    std::string big;
    for (int i = 0; big.size() < (3u << 19); ++i)
        big += "line " + std::to_string(i) + " of a text that fills more than a megabyte\n";
    a.Add("big.txt", big, 8);
    a.Add("second/big.txt", big + "second\n", 8);
    a.Add("after.txt", "after\n", 8);
    dir.Write("streamed.zip", a.Build());
    return dir.Path("streamed.zip");
}

// The archives of every format; what must be made is made in made.
inline std::vector<FormatCase> EveryFormatCases(const TempDir& made)
{
    return {
        {SuiteFixture("archive_extract/fixtures/stored.zip"), ""},
        {SuiteFixture("archive_extract/fixtures/deflated.zip"), ""},  // inflated whole
        {StreamedZip(made), ""},                                      // inflated as a stream
        {SuiteFixture("archive_extract/fixtures/deflate64.zip"), ""},
        {SuiteFixture("archive_extract/fixtures/legacy.zip"), ""},
        {SuiteFixture("archive_extract/fixtures/aes256.zip"), "Secret1"},
        {SuiteFixture("archive_extract/fixtures/gztar/gnu.tar"), ""},
        {SuiteFixture("archive_extract/fixtures/gztar/plain.gz"), ""},
        {SuiteFixture("archive_extract/fixtures/lzw/b12.Z"), ""},
        {SuiteFixture("archive_extract/fixtures/text/uu.uue"), ""},
        {SuiteFixture("arc_lzh/fixtures/lzh/level2.lzh"), ""},
        {SuiteFixture("arc_lzh/fixtures/lzh/stored.lzh"), ""},
        {SuiteFixture("arc_lzh/fixtures/zoo/mixed.zoo"), ""},
        {SuiteFixture("arc_lzh/fixtures/bh/mixed.bh"), "secret"},
        {SuiteFixture("arc_arj/fixtures/m0.arj"), ""},
        {SuiteFixture("arc_arj/fixtures/m4.arj"), ""},
        {SuiteFixture("arc_cab_rar/fixtures/arc/stored.arc"), ""},
        {SuiteFixture("arc_cab_rar/fixtures/arc/mixed.arc"), ""},
        {SuiteFixture("arc_cab_rar/fixtures/cab/mszip.cab"), ""},
        {SuiteFixture("arc_cab_rar/fixtures/cab/stored.cab"), ""},
        {SuiteFixture("arc_cab_rar/fixtures/rar/single.rar"), ""},
    };
}
