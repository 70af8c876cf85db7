// A path the user gives is theirs, byte for byte: an archive whose own path,
// or a target folder whose path, holds '\', ':', '*', a newline or bytes
// that are no UTF-8 is read and written where it names, in every format,
// and never where such a byte read as a DOS separator or drive would lead.
#include "every_format.h"
#include "unix_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char* const kAwkward[] = {"back\\slash", "c:olon", "st*ar", "new\nline", "no\xE9\xFFutf8"};

// The path a '\' read as a separator would lead to.
std::string WithSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string Extension(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A name gzip and compress files take from the archive file itself.
std::string Renamed(const std::string& name, const std::string& from, const std::string& to)
{
    return name == from ? to : name;
}

TEST(UserPaths, ArchivesAndTargetFoldersOfAnyBytesInEveryFormat)
{
    TempDir made;
    zipwriter::Archive decoyZip;
    decoyZip.Add("decoy.txt", "another archive\n", 0);
    const std::string decoy = decoyZip.Build();
    for (const FormatCase& c : EveryFormatCases(made)) {
        SCOPED_TRACE(c.archive);
        const std::string ext = Extension(c.archive);
        TempDir plain;
        std::filesystem::copy_file(c.archive, plain.Path("plain" + ext));
        std::filesystem::create_directories(plain.Path("out"));
        const UnixListing listed = ListArchive(plain.Path("plain" + ext));
        const UnixExtraction extracted = ExtractArchive(plain.Path("plain" + ext), plain.Path("out"), {},
                                                        [&](TCustomDClass& x) { x.Password = c.password; });
        ASSERT_GT(extracted.files.size(), 0u);
        for (const std::string awkward : kAwkward) {
            SCOPED_TRACE(testing::PrintToString(awkward));
            TempDir box;
            const std::string folder = box.Path("in " + awkward);
            const std::string archive = folder + "/" + awkward + ext;
            const std::string target = box.Path("out " + awkward);
            std::filesystem::create_directories(folder);
            std::filesystem::create_directories(target);
            std::filesystem::copy_file(c.archive, archive);
            if (awkward.find('\\') != std::string::npos) {
                // Another archive where the path would lead with '\' as '/'.
                std::filesystem::create_directories(std::filesystem::path(WithSlashes(archive)).parent_path());
                box.Write(WithSlashes(archive).substr(box.Root().size()), decoy);
            }
            const UnixListing l = ListArchive(archive);
            std::vector<std::string> names;
            for (const std::string& n : listed.names)
                names.push_back(Renamed(n, "plain", awkward));
            EXPECT_EQ(l.type, listed.type);
            EXPECT_EQ(l.result, listed.result);
            EXPECT_EQ(l.names, names);
            EXPECT_EQ(l.errors, listed.errors);

            const UnixExtraction x =
                ExtractArchive(archive, target, {}, [&](TCustomDClass& e) { e.Password = c.password; });
            std::map<std::string, std::string> files;
            for (const auto& [rel, bytes] : extracted.files)
                files[Renamed(rel, "plain", awkward)] = bytes;
            EXPECT_EQ(x.count, extracted.count);
            EXPECT_EQ(x.files, files);
            // Nothing beside the archive's folder, the target and the decoy.
            std::set<std::string> top;
            for (const auto& e : std::filesystem::directory_iterator(box.Root()))
                top.insert(e.path().filename().string());
            std::set<std::string> expected{"in " + awkward, "out " + awkward};
            if (awkward.find('\\') != std::string::npos)
                expected.insert("in back");
            EXPECT_EQ(top, expected);
        }
    }
}

}  // namespace
