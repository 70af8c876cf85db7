// The PDF text window over a PDF that another program cuts short, or writes
// over where it lies, while it is read: a message, no output file, and an
// older output kept as it was.
#include "app/tools/extractpdf.h"
#include "test_support/read_hooks.h"
#include "tool_form_fixture.h"

#include <gtest/gtest.h>

#include <QTimer>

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

// A large input is read on a thread of its own: the window answers while a
// piece is held back as on a slow disk, the boxes and Extract are locked
// meanwhile, and Close stops the run before anything is asked or written.
TEST_F(PdfInputForm, ALargeInputIsReadWhileTheWindowAnswersAndCloseStopsIt)
{
    dir.Write("big.pdf", "%PDF-1.4\n");
    std::filesystem::resize_file(dir.Path("big.pdf"), std::uintmax_t {40} << 20);
    dir.Write("out.txt", "an older text");
    const std::vector<std::string> before = dir.Names();
    HeldReader held(dir.Path("big.pdf"));
    bool answered = false;
    bool locked = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!held.Held())
            return;
        poll.stop();
        answered = true;
        locked = !form->Button1->Enabled() && !form->Edit1->Enabled() && !form->Edit2->Enabled();
        ClickWidget(form->Button2->Widget());
        held.Release();
    });
    poll.start();
    Run(form->Button1, dir.Path("big.pdf"), dir.Path("out.txt"));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(locked);
    EXPECT_FALSE(form->Widget()->isVisible());
    EXPECT_TRUE(prompts->asked.empty());
    EXPECT_EQ(dir.Names(), before);
    EXPECT_EQ(dir.Read("out.txt"), "an older text");
    EXPECT_TRUE(form->Button1->Enabled());

    // Shown again, the window extracts as before.
    std::ifstream in(kFixtures + "cases.pdf", std::ios::binary);
    dir.Write("in.pdf", std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    form->Show();
    prompts->PushButton(IDYES);
    Run(form->Button1, dir.Path("in.pdf"), dir.Path("out.txt"));
    ASSERT_EQ(prompts->asked.size(), 2u);
    EXPECT_EQ(prompts->asked.back().text, "Extract OK!");
    EXPECT_NE(dir.Read("out.txt"), "an older text");
}
