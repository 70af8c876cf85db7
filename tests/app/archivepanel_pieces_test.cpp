// The archive panel on pieces cut by a file splitter (split -d -a 3), cut at
// test time from a committed ZIP: any piece chosen shows the whole
// archive's rows and extracts every entry; with a piece taken away the
// panel shows no rows and names the missing piece.
#include "archive_panel_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace {

class SplitterPiecesPanelTest : public ArchivePanelTest {
protected:
    // deflated.zip cut into four pieces: w.zip.001 to w.zip.004.
    std::string Cut()
    {
        const std::string whole = pieces.Path("w.zip");
        std::filesystem::copy_file(std::string(VISTREL_TEST_DATA) + "/../archive_extract/fixtures/deflated.zip", whole);
        const std::string command = "split -b 6000 -d -a 3 --numeric-suffixes=1 '" + whole + "' '" + whole + ".'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::filesystem::remove(whole);
        return whole;
    }
    std::vector<std::string> Names(TArchivePanel& p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < p.ListView1->Items().Count(); ++i)
            out.push_back(p.ListView1->Items()[i]->Caption());
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir pieces;
};

TEST_F(SplitterPiecesPanelTest, AnyPieceChosenShowsAndExtractsTheWholeArchive)
{
    const std::string whole = Cut();
    ASSERT_TRUE(std::filesystem::exists(whole + ".003"));
    for (const char* chosen : {".001", ".003"}) {
        SCOPED_TRACE(chosen);
        NextCase();
        WriteDefaults();
        ShowMainWindow();
        // Chosen as a user chooses it, through the preview's routing by name.
        form->OpenFilePath(whole + chosen);
        ASSERT_NE(form->ArchivePanel, nullptr);
        TArchivePanel& p = *form->ArchivePanel;
        EXPECT_EQ(Names(p), (std::vector<std::string>{"data.bin", "empty.txt", "notes.txt", "readme.txt"}));
        EXPECT_EQ(p.StatusText(), "");
        Script(p);
        p.bextractClick(nullptr);
        ASSERT_TRUE(std::filesystem::exists(target.Path("readme.txt")));
        ASSERT_TRUE(std::filesystem::exists(target.Path("docs/deep/data.bin")));
        EXPECT_EQ(std::filesystem::file_size(target.Path("readme.txt")), 20290u);
        EXPECT_EQ(std::filesystem::file_size(target.Path("docs/deep/data.bin")), 20000u);
        EXPECT_FALSE(p.Panel3->Visible());
    }
}

TEST_F(SplitterPiecesPanelTest, AMissingPieceIsNamedAndNoRowIsShown)
{
    const std::string whole = Cut();
    ASSERT_TRUE(std::filesystem::exists(whole + ".003"));
    std::filesystem::remove(whole + ".002");
    TArchivePanel& p = Show(whole + ".001");
    EXPECT_EQ(p.ListView1->Items().Count(), 0);
    EXPECT_NE(p.StatusText().find("w.zip.002 is missing"), std::string::npos) << p.StatusText();
}

}  // namespace
