// Libraries loaded while the program runs: an optional library with its
// entry points, absent when the library or a required entry point is
// missing, and found again when a test's redirection ends. zlib stands in
// for the optional libraries here.
#include "win/dynlib.h"

#include <gtest/gtest.h>

namespace {

using TZlibVersion = const char* (*)();
using TCompressBound = unsigned long (*)(unsigned long);

}  // namespace

TEST(DynamicLibraries, LoadAndLookUp)
{
    HMODULE z = LoadLibraryA("libz.so.1");
    ASSERT_NE(z, nullptr) << LastLoadError();
    auto version = reinterpret_cast<TZlibVersion>(GetProcAddress(z, "zlibVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version()[0], '1');
    EXPECT_EQ(GetProcAddress(z, "no_such_entry_point"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(z));
    EXPECT_EQ(MyLoadLibrary("libvistrel-no-such-library.so.0"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_NE(LastLoadError().find("libvistrel-no-such-library.so.0"), std::string::npos);
}

TEST(DynamicLibraries, AnOptionalLibraryAndItsEntryPoints)
{
    TZlibVersion version = nullptr;
    TCompressBound bound = nullptr;
    TOptionalLibrary zlib("libz.so.1", "zlib1g",
                          {{"zlibVersion", EntrySlot(version)}, {"compressBound", EntrySlot(bound)}});
    ASSERT_TRUE(zlib.Available()) << zlib.Reason();
    EXPECT_EQ(zlib.Reason(), "");
    ASSERT_NE(bound, nullptr);
    EXPECT_GT(bound(1000), 1000u);

    // Made absent: no entry point is left to call by mistake.
    RedirectLibraryForTesting("libz.so.1", "libz-absent.so.1");
    EXPECT_FALSE(zlib.Available());
    EXPECT_EQ(version, nullptr);
    EXPECT_EQ(bound, nullptr);
    EXPECT_NE(zlib.Reason().find("libz-absent.so.1"), std::string::npos) << zlib.Reason();
    RedirectLibraryForTesting("libz.so.1", "");
    EXPECT_TRUE(zlib.Available());
    EXPECT_NE(version, nullptr);

    // A required entry point the library lacks makes it absent; an optional
    // one does not.
    void* missing = nullptr;
    TOptionalLibrary lacking("libz.so.1", "zlib1g", {{"zlibVersion", EntrySlot(version)}, {"no_such_entry_point", &missing}});
    EXPECT_FALSE(lacking.Available());
    EXPECT_EQ(lacking.Reason(), "libz.so.1 has no no_such_entry_point");
    EXPECT_EQ(version, nullptr);
    TOptionalLibrary optional("libz.so.1", "zlib1g",
                              {{"zlibVersion", EntrySlot(version)}, {"no_such_entry_point", &missing, false}});
    EXPECT_TRUE(optional.Available());
    EXPECT_NE(version, nullptr);
    EXPECT_EQ(missing, nullptr);
}
