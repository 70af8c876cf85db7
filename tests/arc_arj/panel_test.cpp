// The archive panel with ARJ archives: rows with sizes and method names,
// "Extract..." equal to arj's own extraction, and a garbled entry that asks
// for its password through the panel's prompt.
#include "../app/archive_panel_fixture.h"
#include "../arc_cab_rar/support.h"

#include "app/archivepanel.h"
#include "app/extractdialogs.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

namespace {

std::string ArjFixture(const std::string& name) { return std::string(VISTREL_TEST_DATA) + "/fixtures/" + name; }

using ArjPanelTest = ArchivePanelTest;

TEST_F(ArjPanelTest, ListsAndExtractsAsArjDoes)
{
    TArchivePanel& p = Show(ArjFixture("m4.arj"));
    ASSERT_EQ(p.ListView1->Items().Count(), 4);
    EXPECT_EQ(p.ListView1->Items()[0]->Caption(), "prose.txt");
    const TStringList& row = p.ListView1->Items()[0]->SubItems();
    bool method = false;
    for (int i = 0; i < row.Count(); ++i)
        method |= row[i] == "Fastest";
    EXPECT_TRUE(method);
    Script(p);
    p.bextractClick(nullptr);
    TempDir theirs;
    if (!Peer("cd %d && arj x -y %a", ArjFixture("m4.arj"), theirs.Root()))
        GTEST_SKIP() << "arj is not installed";
    EXPECT_EQ(Digest(TreeOf(target.Root())), Digest(TreeOf(theirs.Root())));
}

TEST_F(ArjPanelTest, AGarbledEntryAsksForItsPassword)
{
    TArchivePanel& p = Show(ArjFixture("garbled.arj"));
    ASSERT_EQ(p.ListView1->Items().Count(), 3);
    Script(p);
    prompts->PushText("wrong");
    prompts->PushText("secret");
    p.bextractClick(nullptr);
    EXPECT_EQ(Digest(TreeOf(target.Root())),
              Digest({{"plain.txt", Slurp(ArjFixture("originals/plain.txt"))},
                      {"prose.txt", Slurp(ArjFixture("originals/prose.txt"))},
                      {"binary.bin", Slurp(ArjFixture("originals/binary.bin"))}}));
    int inputs = 0;
    for (const auto& a : prompts->asked)
        inputs += a.kind == "input" && a.caption == "Encrypted file...";
    EXPECT_EQ(inputs, 2);
}

TEST_F(ArjPanelTest, AMissingVolumeIsNamedAndItsEntryFailsAloud)
{
    // vol.arj without vol.a01: big.bin begins in vol.arj and goes on in
    // the missing volume. It is listed (as arj l and lsar list it), the
    // status bar names the missing volume, and extracting says that
    // big.bin failed and why, where the run reported nothing at all.
    TempDir set;
    set.Write("vol.arj", Slurp(ArjFixture("vol.arj")));
    TArchivePanel& p = Show(set.Path("vol.arj"));
    ASSERT_EQ(p.ListView1->Items().Count(), 2);
    EXPECT_EQ(p.ListView1->Items()[1]->Caption(), "big.bin");
    EXPECT_EQ(p.StatusText(), "A volume of the set is missing: vol.a01 is not there; 2 entries found");
    Script(p);
    p.bextractClick(nullptr);
    EXPECT_EQ(Digest(TreeOf(target.Root())), Digest({{"plain.txt", Slurp(ArjFixture("originals/plain.txt"))}}));
    EXPECT_EQ(p.StatusText(), "1 entry extracted; A volume of the set is missing: vol.a01 is not there");
    std::vector<std::string> boxes;
    for (const auto& a : prompts->asked)
        if (a.kind == "message")
            boxes.push_back(a.text);
    EXPECT_EQ(boxes, std::vector<std::string>{target.Path("big.bin") +
                                              "\nExtract failed\n\nA volume of the set is missing: vol.a01 is not there"});
}

}  // namespace
