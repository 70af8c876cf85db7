// The PDF text window over a PDF that another program cuts short, or writes
// over where it lies, while it is read: a message, no output file, and an
// older output kept as it was.
#include "app/tools/extractpdf.h"
#include "test_support/read_hooks.h"
#include "tool_form_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

namespace {

const std::string kFixtures = std::string(VISTREL_TEST_DATA) + "/fixtures/convert/";

class PdfInputForm : public ToolFormTest<TfrmPDF> {
protected:
    std::vector<std::string> Messages() const { return ToolFormTest::Messages(Application->Title()); }
};

} // namespace

TEST_F(PdfInputForm, APdfCutShortWhileItIsReadEndsWithAMessageAndNoOutput)
{
    std::ifstream in(kFixtures + "cases.pdf", std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(pdf.size(), 100u);
    struct Case {
        const char* name;
        bool olderOutput;
    } cases[] = {{"no output yet", false}, {"an older output", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("in.pdf", pdf);
        if (c.olderOutput)
            dir.Write("out.txt", "an older text");
        const std::vector<std::string> before = dir.Names();
        const std::string input = dir.Path("in.pdf");
        prompts->asked.clear();
        {
            // The file is cut to half its size after it was opened and
            // before its first byte is read.
            const CutShortOnRead cut(input, -1, pdf.size() / 2);
            Run(form->Button1, input, dir.Path("out.txt"));
            EXPECT_TRUE(cut.Cut());
        }
        const std::vector<std::string> messages = Messages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind("Unable to read the input file!\n", 0), 0u) << messages[0];
        EXPECT_NE(messages[0].find("changed while it was read"), std::string::npos) << messages[0];
        EXPECT_EQ(dir.Names(), before);
        if (c.olderOutput) {
            EXPECT_EQ(dir.Read("out.txt"), "an older text");
        }
        std::filesystem::remove(dir.Path("out.txt"));
    }
}

TEST_F(PdfInputForm, APdfWrittenOverWhileItIsReadEndsWithAMessageAndNoOutput)
{
    std::ifstream in(kFixtures + "cases.pdf", std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(pdf.size(), 100u);
    dir.Write("in.pdf", pdf);
    const std::string input = dir.Path("in.pdf");
    // Last written long ago, so that the write below gives it a new time.
    std::filesystem::last_write_time(input, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    // Another program writes the same number of bytes over the file after
    // it was opened, before its first byte is read: the extraction could
    // read a mix of two versions.
    TFileReader::SetReadHook([input, done = std::make_shared<bool>(false)](const TFileReader& r, std::int64_t) {
        if (r.FileName() != input || *done)
            return;
        *done = true;
        std::fstream f(input, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(0);
        f.write("%PDF-1.9", 8);
    });
    Run(form->Button1, input, dir.Path("out.txt"));
    TFileReader::SetReadHook(nullptr);
    EXPECT_EQ(Messages(),
        std::vector<std::string> {"The PDF file changed while its text was extracted: no text file was written."});
    EXPECT_EQ(dir.Names(), std::vector<std::string> {"in.pdf"});
    // Read again unchanged, it gives its text.
    prompts->asked.clear();
    Run(form->Button1, input, dir.Path("out.txt"));
    EXPECT_EQ(Messages(), std::vector<std::string> {"Extract OK!"});
}
