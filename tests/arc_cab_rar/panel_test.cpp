// The archive panel with ARC, cabinet, RAR and the list-only formats: rows,
// "Extract..." through the scripted dialogs, the cabinet warning for
// selected rows, and the list-only types' refusal.
#include "../app/archive_panel_fixture.h"
#include "support.h"

#include "app/archivepanel.h"
#include "app/extractdialogs.h"
#include "archive/zadrecords.h"
#include "test_support/fuzz_corpus.h"

#include <gtest/gtest.h>

namespace {

class ArcPanelTest : public ArchivePanelTest {
protected:
    std::vector<std::string> Captions(TArchivePanel& p)
    {
        std::vector<std::string> out;
        for (int i = 0; i < p.ListView1->Items().Count(); ++i)
            out.push_back(p.ListView1->Items()[i]->Caption());
        return out;
    }
    bool Said(const std::string& text) const
    {
        for (const auto& a : prompts->asked)
            if (a.text.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ArcPanelTest, ArchivesListAndExtractAsThePeersDo)
{
    const struct {
        const char* fixture;
        const char* peer;
        int rows;
    } cases[] = {
        {"arc/stored.arc", "cd %d && arc x %a", 2},
        {"cab/mszip.cab", "cabextract -q -d %d %a", 3},
        // A cabinet behind a stub extracts as the cabinet alone does.
        {"cab/stub.exe", "cabextract -q -d %d %a", 3},
        {"rar/single.rar", "bsdtar -x -C %d -f %a", 3},
    };
    for (const auto& c : cases) {
        TArchivePanel& p = Show(Fixture(c.fixture));
        EXPECT_EQ(p.ListView1->Items().Count(), c.rows) << c.fixture;
        TempDir theirs;
        ASSERT_TRUE(Peer(c.peer, Fixture(c.fixture), theirs.Root()));
        Script(p, 1);
        p.bextractClick(nullptr);
        EXPECT_EQ(Digest(TreeOf(target.Root())), Digest(TreeOf(theirs.Root()))) << c.fixture;
        EXPECT_EQ(p.StatusText(), "") << c.fixture;
        NextCase();
    }
}

TEST_F(ArcPanelTest, RarArchivesTheLibraryCannotReadSayWhy)
{
    // Encrypted headers are no damage: the listing says what they are,
    // extraction asks for the password and then says the library cannot
    // read them.
    TArchivePanel& p = Show(Fixture("repro/rar-encrypted-headers-password-test.rar"));
    EXPECT_EQ(p.ListView1->Items().Count(), 0);
    EXPECT_EQ(p.StatusText(), std::string("Password protected: ") + kRarEncryptedHeadersRemark);
    Script(p, 1);
    prompts->PushText("test");
    p.bextractClick(nullptr);
    ASSERT_FALSE(prompts->asked.empty());
    EXPECT_TRUE(prompts->asked.back().password);
    EXPECT_TRUE(TreeOf(target.Root()).empty());
    EXPECT_EQ(p.StatusText(), std::string("0 entries extracted; Password protected: ") + kRarEncryptedHeadersRemark);
    NextCase();

    // RAR 1.5's compression: its three files are listed, and each fails for
    // the one reason said once.
    TArchivePanel& old = Show(Fixture("repro/rar-made-by-rar-1.5.rar"));
    EXPECT_EQ(Captions(old), (std::vector<std::string>{"TEST.EXE", "TEST.JPG", "TECT.TXT"}));
    EXPECT_EQ(old.StatusText(), "");
    Script(old, 1);
    old.bextractClick(nullptr);
    EXPECT_TRUE(TreeOf(target.Root()).empty());
    EXPECT_NE(old.StatusText().find("made by RAR 1.5, whose compression the RAR library cannot read"), std::string::npos)
        << old.StatusText();
}

TEST_F(ArcPanelTest, WithoutTheirLibrariesRarCabinetsAndAceListAndSayWhy)
{
    LibrariesAbsent absent;
    const struct {
        const char* fixture;
        int rows;
        const char* missing;
    } cases[] = {
        {"rar/single.rar", 3, "RAR library not found: install the package libarchive13 (libarchive.so.13)"},
        {"cab/mszip.cab", 3, "Cabinet library not found: install the package libmspack0 (libmspack.so.0)"},
        // No ACE library exists for this system: the panel's ACE extractor
        // says so, where the button said the type was not supported.
        {"list/files.ace", 2, "Error loading the ACE 2 decompression library: none is available on this system"},
    };
    for (const auto& c : cases) {
        TArchivePanel& p = Show(Fixture(c.fixture));
        EXPECT_EQ(p.ListView1->Items().Count(), c.rows) << c.fixture;
        EXPECT_EQ(p.StatusText(), std::string(c.missing) + "; the entries are listed but cannot be extracted");
        Script(p, 1);
        p.bextractClick(nullptr);
        EXPECT_TRUE(TreeOf(target.Root()).empty()) << c.fixture;
        EXPECT_EQ(p.StatusText(), std::string("0 entries extracted; ") + c.missing);
        NextCase();
    }
}

TEST_F(ArcPanelTest, SelectedCabinetRowsBringTheWarning)
{
    TArchivePanel& p = Show(Fixture("cab/mszip.cab"));
    ASSERT_EQ(p.ListView1->Items().Count(), 3);
    p.ListView1->Items()[0]->SetSelected(true);
    Script(p, 0);
    prompts->PushButton(IDYES);  // cancel the operation
    p.bextractClick(nullptr);
    EXPECT_TRUE(Said("CABs continuous compressed stream"));
    EXPECT_TRUE(TreeOf(target.Root()).empty());
    prompts->asked.clear();
    prompts->PushButton(IDNO);
    p.bextractClick(nullptr);
    EXPECT_TRUE(Said("CABs continuous compressed stream"));
    EXPECT_EQ(TreeOf(target.Root()).size(), 1u);
}

TEST_F(ArcPanelTest, ListOnlyTypesListButDoNotExtract)
{
    const struct {
        const char* fixture;
        std::vector<std::string> rows;
    } cases[] = {
        {"arc/pak.pak", {"CRUSHED.DAT", "PLAIN.TXT", "DISTILL.DAT"}},
        {"list/files.ha", {"one.txt", "two.txt", "three.txt"}},
        {"list/files.msgz", {"setup.ini", "\x81" "ber.txt"}},
    };
    for (const auto& c : cases) {
        TArchivePanel& p = Show(Fixture(c.fixture));
        EXPECT_EQ(Captions(p), c.rows) << c.fixture;
        if (c.fixture == std::string("list/files.ha")) {
            // The folder column shows where each entry is kept.
            std::vector<std::string> folders;
            for (int i = 0; i < p.ListView1->Items().Count(); ++i)
                folders.push_back(p.ListView1->Items()[i]->SubItems()[4]);
            EXPECT_EQ(folders, (std::vector<std::string>{"", "sub/", "sub/deep/"}));
        }
        Script(p, 1);
        prompts->asked.clear();
        p.bextractClick(nullptr);
        EXPECT_TRUE(Said("Extract not supported for this filetype")) << c.fixture;
        EXPECT_TRUE(TreeOf(target.Root()).empty());
        delete form;
        form = nullptr;
    }
}

// Every volume set the command line extracts, whichever of its files is
// chosen in the file list: the window lists the whole set and extracts it
// as a peer that reads sets does.
TEST_F(ArcPanelTest, VolumeSetsListAndExtractWhicheverVolumeIsChosen)
{
    const std::string split = std::string(VISTREL_TEST_DATA) + "/../archive_extract/fixtures/";
    const std::string rar = Fixture("rar/");
    const std::string documents = Fixture("repro/rar-volumes-named-000-001-002/");
    const struct {
        const char* label;
        // The set's files: where each is copied from, under the name it gets.
        std::vector<std::pair<std::string, std::string>> files;
        const char* chosen;
        // The peer reads the set under its own names, from the file a user
        // would open.
        std::string reference;
        const char* peer;
    } cases[] = {
        {"split ZIP by its .zip",
         {{split + "split.z01", "split.z01"}, {split + "split.z02", "split.z02"}, {split + "split.z03", "split.z03"},
          {split + "split.zip", "split.zip"}},
         "split.zip", split + "split.zip", "7z x -y -o%d %a"},
        {"split ZIP by its first piece",
         {{split + "split.z01", "split.z01"}, {split + "split.z02", "split.z02"}, {split + "split.z03", "split.z03"},
          {split + "split.zip", "split.zip"}},
         "split.z01", split + "split.zip", "7z x -y -o%d %a"},
        {"split ZIP by a middle piece",
         {{split + "split.z01", "split.z01"}, {split + "split.z02", "split.z02"}, {split + "split.z03", "split.z03"},
          {split + "split.zip", "split.zip"}},
         "split.z03", split + "split.zip", "7z x -y -o%d %a"},
        {"RAR volumes numbered partN, by the first",
         {{rar + "vol.part1.rar", "vol.part1.rar"}, {rar + "vol.part2.rar", "vol.part2.rar"}}, "vol.part1.rar",
         rar + "vol.part1.rar", "unar -q -D -o %d %a"},
        {"RAR volumes numbered partN, by the second",
         {{rar + "vol.part1.rar", "vol.part1.rar"}, {rar + "vol.part2.rar", "vol.part2.rar"}}, "vol.part2.rar",
         rar + "vol.part1.rar", "unar -q -D -o %d %a"},
        {"RAR volumes named .rar then .r00, by the .rar",
         {{rar + "vol.part1.rar", "set.rar"}, {rar + "vol.part2.rar", "set.r00"}}, "set.rar", rar + "vol.part1.rar",
         "unar -q -D -o %d %a"},
        {"RAR volumes named .rar then .r00, by the .r00",
         {{rar + "vol.part1.rar", "set.rar"}, {rar + "vol.part2.rar", "set.r00"}}, "set.r00", rar + "vol.part1.rar",
         "unar -q -D -o %d %a"},
        {"RAR volumes numbered from .000.rar, by the first",
         {{documents + "test-documents.000.rar", "test-documents.000.rar"},
          {documents + "test-documents.001.rar", "test-documents.001.rar"},
          {documents + "test-documents.002.rar", "test-documents.002.rar"}},
         "test-documents.000.rar", documents + "test-documents.000.rar", "unar -q -D -o %d %a"},
        {"RAR volumes numbered from .000.rar, by the last",
         {{documents + "test-documents.000.rar", "test-documents.000.rar"},
          {documents + "test-documents.001.rar", "test-documents.001.rar"},
          {documents + "test-documents.002.rar", "test-documents.002.rar"}},
         "test-documents.002.rar", documents + "test-documents.000.rar", "unar -q -D -o %d %a"},
        // Renamed to a number alone, as file splitters name pieces; the
        // peer reads the set under its .rar names.
        {"RAR volumes named .000, .001, .002, by the second",
         {{documents + "test-documents.000.rar", "test-documents.000"},
          {documents + "test-documents.001.rar", "test-documents.001"},
          {documents + "test-documents.002.rar", "test-documents.002"}},
         "test-documents.001", documents + "test-documents.000.rar", "unar -q -D -o %d %a"},
        {"RAR volumes named .001, .002, .003, by the first",
         {{documents + "test-documents.000.rar", "test-documents.001"},
          {documents + "test-documents.001.rar", "test-documents.002"},
          {documents + "test-documents.002.rar", "test-documents.003"}},
         "test-documents.001", documents + "test-documents.000.rar", "unar -q -D -o %d %a"},
        {"RAR volumes named .001, .002, .003, by the last",
         {{documents + "test-documents.000.rar", "test-documents.001"},
          {documents + "test-documents.001.rar", "test-documents.002"},
          {documents + "test-documents.002.rar", "test-documents.003"}},
         "test-documents.003", documents + "test-documents.000.rar", "unar -q -D -o %d %a"},
    };
    for (const auto& c : cases) {
        TempDir set;
        for (const auto& [from, name] : c.files)
            std::filesystem::copy_file(from, set.Path(name));
        TempDir theirs;
        ASSERT_TRUE(Peer(c.peer, c.reference, theirs.Root())) << c.label;
        WriteDefaults();
        ShowMainWindow();
        form->CurrentFile = set.Path(c.chosen);
        form->ViewCurrentFile();
        ASSERT_NE(form->ArchivePanel, nullptr) << c.label;
        TArchivePanel& p = *form->ArchivePanel;
        int files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(theirs.Root()))
            files += entry.is_regular_file();
        int rows = 0;
        for (int i = 0; i < p.ListView1->Items().Count(); ++i)
            rows += !p.ListView1->Items()[i]->Caption().empty();
        EXPECT_EQ(rows, files) << c.label;
        Script(p, 1);
        prompts->asked.clear();
        p.bextractClick(nullptr);
        EXPECT_FALSE(Said("Extract not supported")) << c.label;
        EXPECT_EQ(Digest(TreeOf(target.Root())), Digest(TreeOf(theirs.Root()))) << c.label;
        EXPECT_EQ(p.StatusText(), "") << c.label;
        NextCase();
    }
}

TEST_F(ArcPanelTest, ARarSetWithoutItsFirstVolumeShowsAndExtractsTheVolumesThere)
{
    // The set renamed .000, .001, .002, its .000 gone, chosen by its last
    // volume: the window lists the entries of the two volumes there and
    // extracts those that begin in them, as unar does; testPDF.pdf, which
    // goes on from the missing volume, is named as not extracted, and the
    // missing volume is said.
    const std::string documents = Fixture("repro/rar-volumes-named-000-001-002/");
    TempDir set, whole;
    for (const char* v : {"001", "002"})
        std::filesystem::copy_file(documents + "test-documents." + v + ".rar", set.Path(std::string("test-documents.") + v));
    ASSERT_TRUE(Peer("unar -q -D -o %d %a", documents + "test-documents.000.rar", whole.Root()));
    WriteDefaults();
    ShowMainWindow();
    form->CurrentFile = set.Path("test-documents.002");
    form->ViewCurrentFile();
    ASSERT_NE(form->ArchivePanel, nullptr);
    TArchivePanel& p = *form->ArchivePanel;
    EXPECT_EQ(Captions(p), (std::vector<std::string>{"testPDF.pdf", "testPPT.ppt", "testRTF.rtf", "testTXT.txt",
                                                     "testWORD.doc"}));
    Script(p, 1);
    prompts->asked.clear();
    p.bextractClick(nullptr);
    std::map<std::string, std::string> expected = TreeOf(whole.Root());
    for (auto it = expected.begin(); it != expected.end();)
        it = it->first == "testPPT.ppt" || it->first == "testRTF.rtf" || it->first == "testTXT.txt" ||
                     it->first == "testWORD.doc"
                 ? std::next(it)
                 : expected.erase(it);
    EXPECT_EQ(Digest(TreeOf(target.Root())), Digest(expected));
    EXPECT_TRUE(Said("testPDF.pdf"));
    EXPECT_TRUE(Said("it goes on from test-documents.000, which is not there"));
    EXPECT_NE(p.StatusText().find("the set begins in test-documents.000, which is not there"), std::string::npos)
        << p.StatusText();
}

TEST_F(ArcPanelTest, ASplitZipWithoutAPieceNamesThePieceMissing)
{
    const std::string split = std::string(VISTREL_TEST_DATA) + "/../archive_extract/fixtures/";
    TempDir set;
    for (const char* piece : {"split.z01", "split.z03", "split.zip"})
        std::filesystem::copy_file(split + piece, set.Path(piece));
    TArchivePanel& p = Show(set.Path("split.zip"));
    Script(p, 1);
    prompts->asked.clear();
    p.bextractClick(nullptr);
    EXPECT_FALSE(Said("Extract not supported"));
    EXPECT_TRUE(Said("the part split.z02 of the set is not there"));
    EXPECT_NE(p.StatusText().find("split.z02"), std::string::npos) << p.StatusText();
    // noise.bin runs from the first piece into the missing one: no part of
    // it is left.
    EXPECT_EQ(TreeOf(target.Root()).count("noise.bin"), 0u);
}

TEST_F(ArcPanelTest, RarCutShortIsSaidCut)
{
    // single.rar cut inside its main header, inside the first block's first
    // 7 bytes, and further into that block: the listing says where it ends.
    const std::string whole = Slurp(Fixture("rar/single.rar"));
    const struct {
        std::size_t length;
        const char* said;
    } cases[] = {
        {12, "the archive ends inside its main header"},
        {23, "the archive ends inside the block at offset 20"},
        {30, "the archive ends inside the block at offset 20"},
    };
    for (const auto& c : cases) {
        TempDir in;
        in.Write("cut.rar", whole.substr(0, c.length));
        TArchivePanel& p = Show(in.Path("cut.rar"));
        EXPECT_EQ(p.ListView1->Items().Count(), 0) << c.length;
        EXPECT_EQ(p.StatusText(), std::string("The archive is damaged (Error reading file or unexpected end of file: ") +
                                      c.said + "); 0 entries found")
            << c.length;
        NextCase();
    }
}

}  // namespace
