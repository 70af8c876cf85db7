// The registry store, the Windows folder and the wallpaper setting without
// a settings tool.
#include "test_support/temp_dir.h"

#include "kernel/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Points the XDG folders (and PATH, when given) at a test folder for the
// life of the object.
class ScopedEnvironment {
public:
    // XDG_CONFIG_HOME and XDG_DATA_HOME point into the test folder, so the registry store and the
    // Windows folder are created there; the destructor restores every variable that Set changed.
    ScopedEnvironment(const TempDir& dir, const char* path = nullptr)
    {
        Set("XDG_CONFIG_HOME", dir.Path("config"));
        Set("XDG_DATA_HOME", dir.Path("data"));
        if (path)
            Set("PATH", path);
    }
    ~ScopedEnvironment()
    {
        for (auto& [name, value] : m_saved)
            if (value.first)
                ::setenv(name.c_str(), value.second.c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    void Set(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        // The flag tells an unset variable from an empty one, so the destructor unsets a variable
        // that had no value instead of setting it to "".
        m_saved.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : std::string()));
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> m_saved;
};

} // namespace

TEST(Registry, KeepsValuesWholeAcrossObjectsAndKeys)
{
    TempDir dir;
    ScopedEnvironment env(dir);
    {
        TRegistry reg;
        // In a fresh store the key does not exist and OpenKey without create fails; writing with
        // no open key throws.
        EXPECT_FALSE(reg.OpenKey("Control Panel\\Desktop", false));
        EXPECT_THROW(reg.WriteString("WallPaper", "x"), ERegistryException);
        // A trailing backslash and, in KeyExists, a leading one name the same key.
        ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop\\", true));
        reg.WriteString("WallPaper", "/a path/with = and [brackets]\\ and\nline");
        reg.WriteString("=odd name", "");
    }
    // A second TRegistry reads the store from disk, so the value with =, brackets, a backslash and
    // a newline must come back unchanged.
    TRegistry again;
    EXPECT_TRUE(again.KeyExists("\\Control Panel\\Desktop"));
    ASSERT_TRUE(again.OpenKey("Control Panel\\Desktop", false));
    EXPECT_EQ(again.ReadString("WallPaper"), "/a path/with = and [brackets]\\ and\nline");
    EXPECT_TRUE(again.ValueExists("=odd name"));
    EXPECT_FALSE(again.ValueExists("TileWallPaper"));
    // A missing value reads as an empty string, while ReadBinaryData throws for a missing value.
    EXPECT_EQ(again.ReadString("TileWallPaper"), "");
    // Another root is another key.
    again.RootKey = HKEY_LOCAL_MACHINE;
    EXPECT_FALSE(again.KeyExists("Control Panel\\Desktop"));
    // The store is one file in the configuration folder.
    EXPECT_TRUE(dir.Exists("config/vistrel/registry"));
}

TEST(Registry, AGarbledStoreReadsAsEmpty)
{
    TempDir dir;
    ScopedEnvironment env(dir);
    // The length is passed explicitly, so the leading zero byte is written too; the store must
    // then read as empty and still accept writes.
    dir.Write("config/vistrel/registry", std::string("\0\xFF garbage\n=x\n[unclosed\n", 24));
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Control Panel\\Desktop", false));
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.WriteString("WallPaper", "w");
    EXPECT_EQ(reg.ReadString("WallPaper"), "w");
}

TEST(Registry, BinaryValuesKeepEveryByteAndAreNoStrings)
{
    TempDir dir;
    ScopedEnvironment env(dir);
    // The explicit length of 8 keeps the embedded zero byte, which a C string would cut off.
    const std::string bytes("\x00\xC8\x5C\x78=\n[\xFF", 8);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Explorer", true));
        reg.WriteBinaryData("Cols", bytes.data(), static_cast<int>(bytes.size()));
        reg.WriteBinaryData("None", nullptr, 0);
        // A string that looks like the store's binary form stays a string.
        reg.WriteString("Text", "\\x41");
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Explorer", false));
    EXPECT_EQ(reg.GetDataSize("Cols"), 8);
    EXPECT_EQ(reg.GetDataSize("None"), 0);
    EXPECT_EQ(reg.GetDataSize("Text"), 5) << "a string's size counts its terminator";
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    char buffer[16] = {};
    EXPECT_EQ(reg.ReadBinaryData("Cols", buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 8), bytes);
    EXPECT_EQ(reg.ReadString("Text"), "\\x41");
    EXPECT_THROW(reg.ReadString("Cols"), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData("Text", buffer, sizeof buffer), ERegistryException);
    EXPECT_THROW(reg.ReadBinaryData("Cols", buffer, 7), ERegistryException) << "a value larger than the buffer";
    EXPECT_THROW(reg.ReadBinaryData("Missing", buffer, sizeof buffer), ERegistryException);
    // After CloseKey no key is open, so writing throws.
    reg.CloseKey();
    EXPECT_THROW(reg.WriteBinaryData("Cols", bytes.data(), 1), ERegistryException);
}

TEST(Registry, TheWindowsFolderIsTheDataFolderWhateverItsLength)
{
    TempDir dir;
    ScopedEnvironment env(dir);
    const std::string expected = dir.Path("data") + "/vistrel";
    char small[4];
    // A buffer that is too small gets the size needed including the terminator; a large enough one
    // gets the length without it. For example, a 30-character path gives 31, then 30.
    EXPECT_EQ(GetWindowsDirectoryA(small, sizeof small), expected.size() + 1);
    std::string buffer(expected.size() + 1, 'x');
    EXPECT_EQ(GetWindowsDirectoryA(buffer.data(), static_cast<UINT>(buffer.size())), expected.size());
    EXPECT_EQ(std::string(buffer.c_str()), expected);
    EXPECT_TRUE(dir.Exists("data/vistrel"));
}

TEST(Registry, TheWallpaperSettingFailsWithoutASettingsTool)
{
    TempDir dir;
    // PATH points at a folder that is never created, so no settings tool can be found and the
    // wallpaper call returns false; another action code also returns false.
    ScopedEnvironment env(dir, dir.Path("empty-bin").c_str());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Control Panel\\Desktop", true));
    reg.WriteString("WallPaper", "/x.bmp");
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETDESKWALLPAPER, 0, nullptr, SPIF_SENDCHANGE));
    EXPECT_FALSE(SystemParametersInfoA(0x1234, 0, nullptr, 0));
}
