// Named pipes, sockets and devices chosen in the main window: every viewer
// and the hex-text export refuse them at once with their own failure, and
// the window goes on answering. Before, a pipe blocked the user-interface
// thread in open() until a writer came, and /dev/zero was read without end.
#include "app_fixture.h"

#include "app/tools/commonfunc.h"
#include "test_support/special_files.h"

#include <filesystem>
#include <map>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

class SpecialFileTest : public AppTest {
protected:
    void SetUp() override
    {
        WriteDefaults();
        ShowMainWindow();
        dir.Write("earlier.txt", "earlier file");
        // One pipe, one socket and one link to /dev/zero per viewer's extension.
        for (const char* ext : {"", ".txt", ".rtf", ".exe", ".zip", ".bin"}) {
            MakeFifo(dir.Path(std::string("pipe") + ext));
            std::filesystem::create_symlink("/dev/zero", dir.Path(std::string("zero") + ext));
            sockets.push_back(std::make_unique<BoundSocket>(dir.Path(std::string("s") + ext)));
        }
    }

    // Views the file in a mode, after an ordinary file; answers whether the
    // view had to be rescued from a wait on one of the pipes.
    bool View(const std::string& name, int mode)
    {
        form->SetViewMode(0);
        form->CurrentFile = dir.Path("earlier.txt");
        form->ViewCurrentFile();
        form->SetViewMode(mode);
        form->CurrentFile = name[0] == '/' ? name : dir.Path(name);
        PipeWaitGuard guard(dir.Path("pipe" + std::filesystem::path(name).extension().string()));
        form->ViewCurrentFile();
        guard.Finish();
        return guard.Rescued();
    }
    std::string Status() const { return form->StatusBar1->Panel(0).Text; }

    std::vector<std::unique_ptr<BoundSocket>> sockets;
};

const std::string kPipeSaid = "Failed to open this file! It is a named pipe (FIFO), which passes what one program "
                              "writes to another: it holds no contents to show.";
const std::string kSocketSaid
    = "Failed to open this file! It is a socket, through which programs connect to each other: it holds no "
      "contents to show.";
const std::string kCharacterDeviceSaid = "Failed to open this file! It is a character device (a terminal, a port, "
                                         "or a stream such as /dev/zero that never ends): it is not read as a file.";
const std::string kBlockDeviceSaid = "Failed to open this file! It is a block device (a disk or a partition): its "
                                     "files are seen in the folder it is mounted on.";

} // namespace

// The preview refuses them before any viewer opens them, saying what each
// is, whatever the viewer and the mode: a pipe named like an archive said
// "Invalid or unsupported archive type", a picture its decoder's error, and
// none said what it was.
TEST_F(SpecialFileTest, ThePreviewSaysWhatEachIsForEveryViewerAndMode)
{
    const std::map<std::string, std::string> said = {
        {"pipe", kPipeSaid}, {"s", kSocketSaid}, {"zero", kCharacterDeviceSaid}};
    for (const char* ext : {"", ".txt", ".rtf", ".exe", ".zip", ".bin"}) {
        for (const auto& [kind, reason] : said) {
            for (int mode : {0, 1, 2}) {
                const std::string name = kind + ext;
                SCOPED_TRACE(name + " mode " + std::to_string(mode));
                EXPECT_FALSE(View(name, mode)) << "waited on the pipe";
                EXPECT_EQ(Status(), reason);
                EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
            }
        }
    }
    for (int mode : {0, 2}) {
        EXPECT_FALSE(View("/dev/zero", mode));
        EXPECT_EQ(Status(), kCharacterDeviceSaid);
    }
    // A block device, where the system lets the test make one (a loop
    // device's numbers; nothing is opened).
    if (::mknod(dir.Path("disk.img").c_str(), S_IFBLK | 0600, makedev(7, 250)) == 0) {
        for (int mode : {0, 1, 2}) {
            EXPECT_FALSE(View("disk.img", mode));
            EXPECT_EQ(Status(), kBlockDeviceSaid);
        }
    }
    // Every other kind of viewer: pictures, documents, pages, sound, archives.
    for (const char* name : {"p.jpg", "p.png", "p.tif", "d.pdf", "w.html", "w.mht", "m.mp3", "r.ra", "d.doc",
             "a.tar", "a.lzh", "a.gz", "a.rar", "a.uue"}) {
        SCOPED_TRACE(name);
        MakeFifo(dir.Path(name));
        EXPECT_FALSE(View(name, 0));
        EXPECT_EQ(Status(), kPipeSaid);
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
    }
}

// A file that changes into a pipe or device between that check and the
// open (or one given to a viewer directly) is still refused by the viewer
// itself without waiting.
TEST_F(SpecialFileTest, EachViewerStillRefusesThemItself)
{
    struct Case {
        const char* name;
        int mode;
        const char* front;  // the panel in front afterwards
        std::string status;
    };
    const std::string notRegular = "Failed to open this file! Not a regular file.";
    const Case cases[] = {
        // Unknown types of no size go to the text viewer, which says why it
        // failed.
        {"pipe", 0, "PanelRichedit", notRegular},
        {"zero", 0, "PanelRichedit", notRegular},
        {"pipe.txt", 1, "PanelRichedit", notRegular},
        // The rich-text and hex viewers raise; the preview shows nothing.
        {"pipe.rtf", 0, "PanelBlank", "Failed to open this file!"},
        {"s.rtf", 0, "PanelBlank", "Failed to open this file!"},
        {"pipe.bin", 2, "PanelBlank", "Failed to open this file!"},
        {"zero.bin", 2, "PanelBlank", "Failed to open this file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        form->CurrentFile = dir.Path(c.name);
        PipeWaitGuard guard(dir.Path("pipe" + std::filesystem::path(c.name).extension().string()));
        try {
            switch (c.mode) {
            case 1: form->ViewAscii(); break;
            case 2: form->ViewHex(); break;
            default: form->ViewByExtension(); break;
            }
        } catch (...) {
            form->ShowViewFailure(std::current_exception());
        }
        guard.Finish();
        EXPECT_FALSE(guard.Rescued()) << "waited on the pipe";
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(FrontPreviewPanel(), c.front);
    }
    for (const char* name : {"pipe.exe", "zero.exe"}) {
        form->CurrentFile = dir.Path(name);
        form->ViewByExtension();
        EXPECT_EQ(form->RichEditPe->Text(), "Failed to load file!") << name;
    }
    for (const char* name : {"pipe.zip", "zero.zip"}) {
        form->CurrentFile = dir.Path(name);
        PipeWaitGuard guard(dir.Path("pipe.zip"));
        form->ViewByExtension();
        guard.Finish();
        EXPECT_FALSE(guard.Rescued()) << name << " waited on the pipe";
        ASSERT_TRUE(form->ArchivePanel) << name;
        EXPECT_EQ(form->ArchivePanel->ListView1->Items().Count(), 0) << name;
    }
}

// A link loop, a dangling link, a folder, an unreadable file and an empty one
// are each said as what they are, before any viewer opens them; the text,
// rich-text, hex and web-page views still show an empty file.
TEST_F(SpecialFileTest, EachOddFileIsSaidAsWhatItIs)
{
    std::filesystem::create_symlink("loop2.jpg", dir.Path("loop1.jpg"));
    std::filesystem::create_symlink("loop1.jpg", dir.Path("loop2.jpg"));
    std::filesystem::create_symlink("loop1.jpg", dir.Path("loop.zip"));
    std::filesystem::create_symlink("missing.pdf", dir.Path("dangling.pdf"));
    std::filesystem::create_directory(dir.Path("folder.zip"));
    struct Case {
        const char* name;
        int mode;
        std::string status;
    };
    const std::string loop = "Failed to open this file! Too many levels of symbolic links.";
    const Case odd[] = {
        {"loop1.jpg", 0, loop},
        {"loop.zip", 0, loop},
        {"loop.zip", 2, loop},
        {"dangling.pdf", 0, "Failed to open this file! The link's target does not exist."},
        {"folder.zip", 0, "Failed to open this file! Is a directory."},
    };
    for (const Case& c : odd) {
        SCOPED_TRACE(c.name);
        View(c.name, c.mode);
        EXPECT_EQ(Status(), c.status);
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
    }

    // Empty: every viewer of content says so, where a picture said its
    // decoder's error and a PDF an error code.
    for (const char* name : {"e.jpg", "e.png", "e.gif", "e.bmp", "e.tif", "e.jp2", "e.pdf", "e.mp3", "e.wav", "e.ra",
             "e.mht", "e.doc", "e.exe", "e.zip", "e.tar", "e.lzh"}) {
        SCOPED_TRACE(name);
        dir.Write(name, "");
        View(name, 0);
        EXPECT_EQ(Status(), "The file is empty.");
        EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
    }
    struct Shown {
        const char* name;
        int mode;
        const char* front;
    };
    for (const Shown& c : {Shown {"e.txt", 0, "PanelRichedit"}, Shown {"e", 0, "PanelRichedit"},
             Shown {"e.rtf", 0, "PanelRtf"}, Shown {"e.html", 0, "Panelbs"}, Shown {"e.jpg", 1, "PanelRichedit"},
             Shown {"e.zip", 2, "PanelHex"}}) {
        SCOPED_TRACE(c.name);
        dir.Write(c.name, "");
        View(c.name, c.mode);
        EXPECT_EQ(Status(), dir.Path(c.name));
        EXPECT_EQ(FrontPreviewPanel(), c.front);
    }

    // Unreadable: the system's reason, in every mode, for a file whose
    // content a user may not read. Root reads every file: the test then
    // looks as an ordinary user, through the thread's file-system user.
    dir.Write("secret.zip", "PK not for you");
    ::chmod(dir.Path("secret.zip").c_str(), 0);
    if (::geteuid() == 0)
        ::setfsuid(65534);
    const bool asUser = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != 0;
    for (int mode : {0, 1, 2}) {
        View("secret.zip", mode);
        if (asUser) {
            EXPECT_EQ(Status(), "Failed to open this file! Permission denied.") << mode;
            EXPECT_EQ(FrontPreviewPanel(), "PanelBlank");
        }
    }
    if (::geteuid() == 0)
        ::setfsuid(0);
    EXPECT_TRUE(asUser) << "the test could not look as an ordinary user";
}

TEST_F(SpecialFileTest, HexTextExportRefusesThem)
{
    for (const char* name : {"pipe.bin", "s.bin", "zero.bin"}) {
        prompts->asked.clear();
        PipeWaitGuard guard(dir.Path("pipe.bin"));
        SaveFileAsHexText(dir.Path(name), dir.Path("out.txt"));
        guard.Finish();
        EXPECT_FALSE(guard.Rescued()) << name << " waited on the pipe";
        ASSERT_EQ(prompts->asked.size(), 1u) << name;
        EXPECT_EQ(prompts->asked[0].text, "Failed to open this file!") << name;
        EXPECT_FALSE(dir.Exists("out.txt")) << name;
    }
}
