// The "Disk Files" list in each of its styles, driven as a person drives it:
// a click or a key on the real list moves the highlight, and the preview,
// the caption, the status bar and the archive panel follow the highlighted
// file; Extract acts on the highlighted archive. Archives:
// tests/archive_extract/fixtures (scripts/make-extract-fixtures.sh) and
// tests/arc_cab_rar/fixtures/cab.
#include "app_fixture.h"

#include "app/archivepanel.h"
#include "app/extractdialogs.h"

#include "archive/zadvirov.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <filesystem>

namespace {

std::string Fixture(const std::string& relative) { return std::string(VISTREL_TEST_DATA) + "/../" + relative; }

class ListStyleTest : public AppTest {
protected:
    void SetUp() override
    {
        UseManualClock();
        WriteDefaults();
        dir.Write("box/a.txt", "alpha\n");
        std::filesystem::copy_file(Fixture("arc_cab_rar/fixtures/cab/stored.cab"), dir.Path("box/t.cab"));
        std::filesystem::copy_file(Fixture("archive_extract/fixtures/deflated.zip"), dir.Path("box/t.zip"));
        ShowMainWindow();
        QWidget* window = form->Widget();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    QAbstractItemView* View() const { return qobject_cast<QAbstractItemView*>(form->list->ActiveView()); }

    // The row of the file of that name in the list's order.
    int RowOf(const std::string& name) const
    {
        const QAbstractItemModel* model = View()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            if (model->index(i, 0).data().toString().toStdString() == name)
                return i;
        return -1;
    }

    void Click(const std::string& name, Qt::KeyboardModifiers modifiers = {})
    {
        QAbstractItemView* view = View();
        const QRect cell = view->visualRect(view->model()->index(RowOf(name), 0));
        ASSERT_TRUE(cell.isValid()) << name;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, cell.center());
        QCoreApplication::processEvents();
    }

    void Key(Qt::Key key)
    {
        QTest::keyClick(View(), key);
        QCoreApplication::processEvents();
    }

    // Everything the window shows is about the one highlighted file.
    void ExpectShown(const std::string& name)
    {
        const std::string path = dir.Path("box/" + name);
        EXPECT_EQ(form->DiskListSelectedPath(), path);
        EXPECT_EQ(form->CurrentFile, path);
        EXPECT_EQ(form->Caption(), "Vistrel 1.0 - " + path);
        EXPECT_EQ(form->StatusBar1->Panel(0).Text, path);
        const bool archive = name != "a.txt";
        EXPECT_EQ(FrontPreviewPanel(), archive ? "PanelZip" : "PanelRichedit");
        if (archive) {
            ASSERT_TRUE(form->ArchivePanel);
            EXPECT_EQ(form->ArchivePanel->VirOV1->ArchiveFile(), path);
        }
    }
};

} // namespace

TEST_F(ListStyleTest, EveryStyleShowsTheHighlightedFileAndExtractsIt)
{
    TForm1& f = *form;
    struct Style {
        TMenuItem* menu;
        const char* name;
        Qt::Key next;  // the key that moves to the next file in this style
    };
    const Style styles[] = {
        {f.menuVV1, "Details", Qt::Key_Down},
        {f.menuVV2, "List", Qt::Key_Down},
        {f.menuVV3, "Large Icon", Qt::Key_Right},
        {f.menuVV4, "Small Icon", Qt::Key_Right},
    };
    for (const Style& s : styles) {
        SCOPED_TRACE(s.name);
        s.menu->Click();
        ASSERT_TRUE(s.menu->Checked());
        // Each round starts in the folder: an extraction shows its target.
        f.SelectStartFolder(dir.Path("box"));
        View()->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(f.list->Items().Count(), 3);

        Click("t.cab");
        ExpectShown("t.cab");
        Key(s.next);
        ExpectShown("t.zip");
        Key(Qt::Key_Home);
        ExpectShown("a.txt");
        Key(Qt::Key_End);
        ExpectShown("t.zip");
        Click("a.txt");
        ExpectShown("a.txt");
        Click("t.cab");
        ExpectShown("t.cab");
        Key(s.next);
        ExpectShown("t.zip");

        // Extract takes the highlighted archive: the ZIP's entries arrive,
        // none of the cabinet's.
        TArchivePanel& p = *f.ArchivePanel;
        TempDir target;
        int asked = 0;
        const auto showModal = p.RunModal;
        p.RunModal = [&](TForm* dialog) {
            if (dialog != p.frmExtract)
                return static_cast<int>(mrCancel);
            ++asked;
            p.frmExtract->Edit1->SetText(target.Root());
            p.frmExtract->RadioGroup1->SetItemIndex(1);
            p.frmExtract->BitBtn1Click(nullptr);
            return p.frmExtract->ModalResult();
        };
        p.bextract->Click();
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(std::filesystem::exists(target.Path("readme.txt")));
        EXPECT_TRUE(std::filesystem::exists(target.Path("docs/notes.txt")));
        EXPECT_FALSE(std::filesystem::exists(target.Path("text.txt")));
        p.RunModal = showModal;
    }
}

// A change of style keeps the highlighted file, and the details style
// highlights its whole row.
TEST_F(ListStyleTest, AChangeOfStyleKeepsTheHighlightedFile)
{
    TForm1& f = *form;
    f.menuVV2->Click();
    f.SelectStartFolder(dir.Path("box"));
    View()->setFocus();
    QCoreApplication::processEvents();
    Click("t.zip");
    ExpectShown("t.zip");
    for (TMenuItem* menu : {f.menuVV3, f.menuVV4, f.menuVV1, f.menuVV2, f.menuVV1}) {
        SCOPED_TRACE(menu->Caption());
        menu->Click();
        QCoreApplication::processEvents();
        ExpectShown("t.zip");
        const int row = RowOf("t.zip");
        for (int column = 0; column < View()->model()->columnCount(); ++column)
            EXPECT_TRUE(View()->selectionModel()->isSelected(View()->model()->index(row, column))) << column;
        EXPECT_EQ(View()->currentIndex().row(), row);
    }
    // The keyboard goes on from there.
    View()->setFocus();
    Key(Qt::Key_Up);
    ExpectShown("t.cab");
}
