// The OLE layer over Qt: registered format names, other programs' data read
// as formats, our data objects offered on the clipboard as MIME types, and
// Qt's drag events turned into drop-target calls.
#include "ole/ole2.h"

#include "test_support/scripted_drag.h"
#include "test_support/temp_dir.h"
#include "gui/extctrls.h"
#include "gui/forms.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <filesystem>
#include <fstream>

namespace {

// Creates the application on the first call and keeps it for every later test without deleting it.
// SetUp calls this so an application exists before any clipboard or drag call.
TApplication& App()
{
    static TApplication* app = new TApplication();
    return *app;
}

CLIPFORMAT Reg(const char* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatA(name)); }

// Lists the formats offered for reading, in the order the enumerator gives them; the tests compare
// that order exactly. If enumeration can't start, the list is empty.
std::vector<CLIPFORMAT> FormatsOf(IDataObject* data)
{
    std::vector<CLIPFORMAT> out;
    TComPtr<IEnumFORMATETC> e;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, e.Out())))
        return out;
    FORMATETC f;
    while (e->Next(1, &f, nullptr) == S_OK)
        out.push_back(f.cfFormat);
    return out;
}

// Reads one format through GetData. A failed read gives the text "<failed>", so a comparison
// reports the failure instead of reading a medium that was never filled.
std::string Get(IDataObject* data, CLIPFORMAT format)
{
    FORMATETC request = ContentFormat(format);
    STGMEDIUM medium{};
    return SUCCEEDED(data->GetData(&request, &medium)) ? TakeBlock(medium) : std::string("<failed>");
}

// The clipboard as another program leaves it.
TComPtr<IDataObject> Foreign(QMimeData* mime)
{
    // The Qt clipboard takes ownership of the MIME data, so callers create it with new and never
    // delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    TComPtr<IDataObject> data;
    // EXPECT rather than ASSERT, because an ASSERT cannot return from a function that returns a
    // value.
    EXPECT_EQ(OleGetClipboard(data.Out()), S_OK);
    return data;
}

class OleTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Clears the OLE clipboard and then Qt's, so no data object or foreign data carries over into
    // the next test.
    void TearDown() override
    {
        OleSetClipboard(nullptr);
        QGuiApplication::clipboard()->clear();
    }
};

TEST_F(OleTest, RegistersFormatNamesFromC000)
{
    const UINT a = RegisterClipboardFormatA("Vistrel test format A");
    // Registered names get ids from 0xC000 up. The same name gives the same id again, a new name
    // gives a new id, and an empty name gives 0.
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("Vistrel test format A"), a);
    EXPECT_NE(RegisterClipboardFormatA("Vistrel test format B"), a);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    char name[8];
    // An 8-byte buffer holds 7 characters and a terminator, so the name comes back cut short with
    // length 7. Standard formats such as CF_TEXT have no name and return 0.
    EXPECT_EQ(GetClipboardFormatNameA(a, name, sizeof name), 7);
    EXPECT_STREQ(name, "Vistrel");
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);
}

TEST_F(OleTest, ReadsAnotherProgramsTextAsWindowsWouldOfferIt)
{
    auto* mime = new QMimeData();
    mime->setText(QString::fromUtf8("caf\xC3\xA9"));
    TComPtr<IDataObject> data = Foreign(mime);
    // Plain text is offered as three formats in this fixed order.
    EXPECT_EQ(FormatsOf(data.Get()), (std::vector<CLIPFORMAT>{CF_TEXT, CF_UNICODETEXT, CF_OEMTEXT}));
    // CF_TEXT carries the UTF-8 bytes plus a terminator. CF_UNICODETEXT is UTF-16 little-endian: 4
    // characters of 2 bytes plus a 2-byte terminator make 10 bytes. In OEM text the accented
    // letter becomes a single byte.
    EXPECT_EQ(Get(data.Get(), CF_TEXT), std::string("caf\xC3\xA9") + '\0');
    EXPECT_EQ(Get(data.Get(), CF_UNICODETEXT), std::string("c\0a\0f\0\xE9\0\0\0", 10));
    EXPECT_EQ(Get(data.Get(), CF_OEMTEXT), std::string("caf\x82") + '\0');
    FORMATETC picture = ContentFormat(CF_DIB);
    // With no image on the clipboard, a picture request is refused with DV_E_FORMATETC.
    EXPECT_EQ(data->QueryGetData(&picture), DV_E_FORMATETC);
}

TEST_F(OleTest, ReadsFilesRichTextAndPicturesOfAnotherProgram)
{
    TempDir dir;
    dir.Write("a b.txt", "x");
    auto* mime = new QMimeData();
    // The space in the path is percent-encoded. The second line is a web address and must not turn
    // into a file.
    mime->setData("text/uri-list", "file://" + QByteArray::fromStdString(dir.Path("a b.txt")).replace(" ", "%20") +
                                       "\r\nhttp://example.org/x\r\n");
    mime->setData("text/rtf", "{\\rtf1 x}");
    mime->setData("application/x-other-thing", "other");
    mime->setImageData(QImage(3, 2, QImage::Format_RGB32));
    TComPtr<IDataObject> data = Foreign(mime);
    const std::vector<CLIPFORMAT> formats = FormatsOf(data.Get());
    // Each MIME type appears as a format: URIs as CF_HDROP, text/rtf as "Rich Text Format", an
    // image as CF_DIB, and an unknown type under a format registered with its MIME name.
    for (CLIPFORMAT f : {CF_HDROP, Reg("Rich Text Format"), Reg("application/x-other-thing"), CF_DIB})
        EXPECT_NE(std::find(formats.begin(), formats.end(), f), formats.end()) << f;

    FORMATETC request = ContentFormat(CF_HDROP);
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&request, &medium), S_OK);
    // An index of 0xFFFFFFFF asks for the file count.
    ASSERT_EQ(DragQueryFileA(medium.hGlobal, 0xFFFFFFFFu, nullptr, 0), 1u);  // the web address is no file
    // A null buffer returns the name length without its terminator. The second call passes size+1,
    // so the terminator lands in the string's own closing slot.
    std::string name(DragQueryFileA(medium.hGlobal, 0, nullptr, 0), '\0');
    DragQueryFileA(medium.hGlobal, 0, name.data(), static_cast<UINT>(name.size() + 1));
    EXPECT_EQ(name, dir.Path("a b.txt"));
    char shortName[4];
    // A 4-byte buffer receives 3 characters and a terminator.
    EXPECT_EQ(DragQueryFileA(medium.hGlobal, 0, shortName, sizeof shortName), 3u);
    ReleaseStgMedium(&medium);
    EXPECT_EQ(medium.hGlobal, nullptr);

    EXPECT_EQ(Get(data.Get(), Reg("Rich Text Format")), "{\\rtf1 x}");
    EXPECT_EQ(Get(data.Get(), Reg("application/x-other-thing")), "other");
    const std::string dib = Get(data.Get(), CF_DIB);
    // The DIB is a 40-byte BITMAPINFOHEADER followed by 3×2 pixels of 4 bytes each, 64 bytes in
    // all, with no color table.
    ASSERT_EQ(dib.size(), 40u + 3 * 2 * 4);
    BITMAPINFOHEADER h;
    std::memcpy(&h, dib.data(), sizeof h);
    EXPECT_EQ(h.biWidth, 3);
    EXPECT_EQ(h.biHeight, 2);
    EXPECT_EQ(h.biBitCount, 32);
}

TEST_F(OleTest, DragQueryFileReadsNothingPastADamagedBlock)
{
    // pFiles equal to the header size puts the names right after the header.
    DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
    std::string block(reinterpret_cast<const char*>(&header), sizeof header);
    block += "/a";  // no zero byte after the name
    HGLOBAL h = GlobalBlock(block);
    EXPECT_EQ(DragQueryFileA(h, 0xFFFFFFFFu, nullptr, 0), 0u);
    GlobalFree(h);
    // An offset far past the end of the block must also give no files.
    header.pFiles = 4000;
    h = GlobalBlock(std::string(reinterpret_cast<const char*>(&header), sizeof header) + std::string("/a\0\0", 4));
    EXPECT_EQ(DragQueryFileA(h, 0xFFFFFFFFu, nullptr, 0), 0u);
    GlobalFree(h);
}

TEST_F(OleTest, OffersOurObjectAndRendersAFormatOnlyWhenRead)
{
    // The TComPtr keeps the object alive until the test ends. The object's gets field counts the
    // GetData calls made on it.
    auto* object = new FixedDataObject();
    TComPtr<IDataObject> hold(object);
    object->AddBlock(CF_TEXT, std::string("hello") + '\0' + "rest");
    object->AddBlock(Reg("Vistrel test own"), "own");
    // CF_UNICODETEXT is not offered as a MIME type; only text/plain and the registered format are.
    object->AddBlock(CF_UNICODETEXT, std::string("h\0\0\0", 4));  // no Linux program reads this
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    EXPECT_EQ(OleIsCurrentClipboard(object), S_OK);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(mime->formats(), (QStringList{"text/plain", "application/x-vistrel-Vistrel test own"}));
    // No reads have happened yet: a format is rendered only when a program asks for it.
    EXPECT_EQ(object->gets, 0);
    // The text ends at the first zero byte, so "rest" is dropped.
    EXPECT_EQ(mime->text().toStdString(), "hello");
    EXPECT_EQ(mime->data("application/x-vistrel-Vistrel test own").toStdString(), "own");
    EXPECT_GE(object->gets, 2);

    TComPtr<IDataObject> back;
    ASSERT_EQ(OleGetClipboard(back.Out()), S_OK);
    EXPECT_EQ(back.Get(), object);  // our own object while it is current

    // Flushing writes the data into the clipboard itself, so the text stays after the object stops
    // being current.
    ASSERT_EQ(OleFlushClipboard(), S_OK);
    EXPECT_EQ(OleIsCurrentClipboard(object), S_FALSE);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "hello");

    auto* other = new QMimeData();
    other->setText("theirs");
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    // Qt replacing the clipboard contents ends our object's turn.
    QGuiApplication::clipboard()->setMimeData(other);
    EXPECT_EQ(OleIsCurrentClipboard(object), S_FALSE);
}

TEST_F(OleTest, OffersAVirtualFileToFileManagersAsAFileOfTheCache)
{
    TempDir cache;
    // Points the cache at a temporary folder so the virtual file lands where the test can check
    // it.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(cache.Path("")));
    // The 336 bytes are a FILEGROUPDESCRIPTORA holding one file. A 4-byte count comes first, and
    // the 72 bytes of fields before cFileName place the name at offset 76.
    std::string descriptor(336, '\0');
    descriptor[0] = 1;
    std::memcpy(descriptor.data() + 76, "../Dump of x.bin", 16);
    auto* object = new FixedDataObject();
    TComPtr<IDataObject> hold(object);
    object->AddBlock(Reg("FileGroupDescriptor"), descriptor);
    object->AddBlock(Reg("FileContents"), "bytes");
    ASSERT_EQ(OleSetClipboard(object), S_OK);
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime->hasUrls());
    const std::string path = mime->urls().at(0).toLocalFile().toStdString();
    // The slashes of "../" become underscores, so the file cannot escape the cache folder.
    EXPECT_EQ(std::filesystem::path(path).filename(), ".._Dump of x.bin");  // stays in its folder
    EXPECT_EQ(path.rfind(cache.Path("vistrel/drop-"), 0), 0u);
    std::ifstream in(path);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "bytes");
    QGuiApplication::clipboard()->clear();
    // Clearing the clipboard deletes the file it offered.
    EXPECT_FALSE(std::filesystem::exists(path));
    qunsetenv("XDG_CACHE_HOME");
}

TEST_F(OleTest, TurnsQtDragEventsIntoDropTargetCalls)
{
    DropWindow window;
    TPanel* panel = window.panel;
    auto* target = new RecordingDropTarget(DROPEFFECT_COPY);
    TComPtr<IDropTarget> hold(target);
    // A handle that is no window is refused, as are revoking an unregistered window and
    // registering one twice.
    EXPECT_EQ(RegisterDragDrop(0x7FFFFFF, target), DRAGDROP_E_INVALIDHWND);
    EXPECT_EQ(RevokeDragDrop(panel->Handle()), DRAGDROP_E_NOTREGISTERED);
    ASSERT_EQ(RegisterDragDrop(panel->Handle(), target), S_OK);
    EXPECT_EQ(RegisterDragDrop(panel->Handle(), target), DRAGDROP_E_ALREADYREGISTERED);
    QWidget* w = panel->Widget();
    const QPoint inside = w->mapToGlobal(QPoint(20, 30));
    // Lookup works in screen coordinates; a point 1000 pixels to the right lies outside the panel.
    EXPECT_EQ(RegisteredDropTargetAt({inside.x(), inside.y()}), target);
    EXPECT_EQ(RegisteredDropTargetAt({inside.x() + 1000, inside.y()}), nullptr);

    QMimeData mime;
    mime.setText("dropped");
    // Left button plus Ctrl becomes MK_LBUTTON | MK_CONTROL. The widget point reaches the target
    // in screen coordinates, and the target's copy answer becomes Qt's CopyAction.
    QDragEnterEvent enter(QPoint(20, 30), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    EXPECT_EQ(target->keys, MK_LBUTTON | MK_CONTROL);
    EXPECT_EQ(target->point.x, inside.x());
    EXPECT_EQ(target->point.y, inside.y());
    // The answer at the drop decides the final action: move.
    target->answer = DROPEFFECT_MOVE;
    QDropEvent drop(QPointF(20, 30), Qt::CopyAction | Qt::MoveAction, &mime, Qt::NoButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &drop);
    EXPECT_EQ(drop.dropAction(), Qt::MoveAction);
    EXPECT_EQ(target->keys, MK_SHIFT);
    // Only enter, carrying both offered effects, and drop were recorded.
    EXPECT_EQ(target->calls,
              (std::vector<std::string>{"enter " + std::to_string(DROPEFFECT_COPY | DROPEFFECT_MOVE), "drop"}));
    EXPECT_EQ(target->dropped, std::string("dropped") + '\0');

    // A drag that starts in the program hands the target the source's own
    // object, not one over its MIME data.
    auto* ours = new FixedDataObject();
    TComPtr<IDataObject> holdOurs(ours);
    ours->AddBlock(CF_TEXT, std::string("ours") + '\0');
    ASSERT_EQ(OleSetClipboard(ours), S_OK);
    // This MIME data wraps our own clipboard object.
    const QMimeData* adapter = QGuiApplication::clipboard()->mimeData();
    target->answer = DROPEFFECT_COPY;
    QDragEnterEvent enterFromUs(QPoint(20, 30), Qt::CopyAction, adapter, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enterFromUs);
    QDropEvent fromUs(QPointF(20, 30), Qt::CopyAction, adapter, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &fromUs);
    EXPECT_EQ(target->droppedObject, ours);
    EXPECT_EQ(target->dropped, std::string("ours") + '\0');

    // After revoking, the panel's point finds no target.
    ASSERT_EQ(RevokeDragDrop(panel->Handle()), S_OK);
    EXPECT_EQ(RegisteredDropTargetAt({inside.x(), inside.y()}), nullptr);
}

TEST_F(OleTest, ReleasesEveryKindOfMedium)
{
    STGMEDIUM medium{};
    medium.tymed = TYMED_HGLOBAL;
    medium.hGlobal = GlobalAlloc(GHND, 16);
    ReleaseStgMedium(&medium);
    // Releasing a global-memory medium resets tymed to TYMED_NULL.
    EXPECT_EQ(medium.tymed, TYMED_NULL);
    const std::string wmf(18, '\x01');
    // The picture record holds a metafile made from 18 bytes, stored inside a global block.
    METAFILEPICT picture{MM_TEXT, 1, 1, SetMetaFileBitsEx(18, reinterpret_cast<const BYTE*>(wmf.data()))};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = GlobalBlock(std::string(reinterpret_cast<const char*>(&picture), sizeof picture));
    ReleaseStgMedium(&medium);  // the metafile goes with its record (the leak checker watches)
    EXPECT_EQ(medium.hMetaFilePict, nullptr);
    // An impossible allocation returns null and sets the last error to ERROR_NOT_ENOUGH_MEMORY.
    EXPECT_EQ(GlobalAlloc(GMEM_FIXED, SIZE_MAX - 4), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

} // namespace
