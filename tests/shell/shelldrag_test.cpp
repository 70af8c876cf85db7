// Shell items in drag and drop: the exact blocks of the data object, its
// answers and the drop source's rules, the effects dragged items allow (and
// a damaged item block counting as absent), and the folder drop target over
// the file-operation engine: effects by keys and file system, the
// right-button menu, moves onto the items' own folder, links and another
// program's list of URLs.
#include "shell_env.h"

#include "ole/ole_p.h"
#include "shell/shldragdrop.h"

#include "test_support/scripted_prompts.h"

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Copies every byte GlobalSize reports, so the tests below compare exact block sizes; the handle
// must be a valid global block that can be locked.
std::vector<BYTE> BytesOf(HGLOBAL block)
{
    const auto* p = static_cast<const BYTE*>(GlobalLock(block));
    std::vector<BYTE> bytes(p, p + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

// Asks for the format as content in global memory; any answer other than S_OK gives an empty
// vector, so a refused format reads as no bytes.
std::vector<BYTE> DataBytes(IDataObject* data, CLIPFORMAT format)
{
    FORMATETC request{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data->GetData(&request, &medium) != S_OK)
        return {};
    std::vector<BYTE> bytes = BytesOf(medium.hGlobal);
    ReleaseStgMedium(&medium);
    return bytes;
}

// Little-endian read of four bytes at the offset. The top byte is widened to 32 bits before its
// shift of 24, so a byte of 0x80 or more cannot overflow a signed int. Bytes 20, 0, 0, 0 read as
// 20.
std::uint32_t Dword(const std::vector<BYTE>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The data object of items given by full path, all in one folder.
TComPtr<IDataObject> DataOfPaths(const std::string& folder, const std::vector<std::string>& paths)
{
    // Every path must lie directly in this folder, because only the last item of each absolute
    // list is passed on as the relative item.
    Pidl parent(ParsePath(folder));
    // A deque never moves its elements when one is added at the end, so the pointers into earlier
    // lists kept in items stay valid for the whole loop.
    std::deque<Pidl> absolute;
    std::vector<LPCITEMIDLIST> items;
    for (const std::string& p : paths) {
        absolute.emplace_back(ParsePath(p));
        const BYTE* b = reinterpret_cast<const BYTE*>(absolute.back().p);
        // The last item of the absolute list is the relative one.
        std::size_t at = 0, last = 0;
        // Walks the list until the zero-sized terminator, remembering where the last item starts.
        // For items of sizes 10, 12 and 8, at runs 0, 10, 22, 30 and last ends at 22.
        while (ItemIdSize(b + at)) {
            last = at;
            at += ItemIdSize(b + at);
        }
        items.push_back(reinterpret_cast<LPCITEMIDLIST>(b + last));
    }
    // The Pidls in parent and absolute die when this returns, so the data object must keep what it
    // needs from them itself.
    return TComPtr<IDataObject>(new TShellDataObject(parent, items, paths));
}

TComPtr<IDropTarget> FolderTarget(const std::string& folder)
{
    Pidl absolute(ParsePath(folder));
    TComPtr<IDropTarget> target;
    // EXPECT rather than ASSERT because the function returns a value; on failure target stays
    // empty, which callers check with ASSERT_TRUE(target).
    EXPECT_EQ(ShellGetUIObjectOfIdList(absolute, IID_IDropTarget, reinterpret_cast<void**>(target.Out())), S_OK);
    return target;
}

// Enter, over and drop as the drag loop does; the effect the drop performed.
DWORD DropOn(IDropTarget* target, IDataObject* data, DWORD keys, DWORD offered, DWORD* entered = nullptr)
{
    // Each call writes its chosen effect back into e, so e is reset to the offered effects before
    // every step. Without the reset, DragOver and Drop would see only what the step before them
    // chose.
    DWORD e = offered;
    EXPECT_EQ(target->DragEnter(data, keys, POINTL{10, 10}, &e), S_OK);
    if (entered)
        *entered = e;
    e = offered;
    // The answer of DragOver is not checked; only DragEnter's effect, through entered, and Drop's
    // effect are reported.
    target->DragOver(keys, POINTL{10, 10}, &e);
    e = offered;
    EXPECT_EQ(target->Drop(data, keys, POINTL{10, 10}, &e), S_OK);
    return e;
}

constexpr DWORD kAll = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

// env is built before SetUp runs, so each test gets its own ShellEnv, with its home folder and
// directory, after the shell application has been made sure to exist.
class ShellDrag : public ::testing::Test {
protected:
    void SetUp() override { EnsureShellApplication(); }
    ShellEnv env;
};

} // namespace

TEST_F(ShellDrag, HDropOfAnEightCharacterPathIsSizedFromTheName)
{
    HGLOBAL block = nullptr;
    ASSERT_EQ(BuildHDropGlobal({"/tmp/a.b"}, &block), S_OK);
    const std::vector<BYTE> bytes = BytesOf(block);
    GlobalFree(block);
    // 20 bytes of header, the 8 characters of the name, its zero byte and the zero that ends the
    // list: 30 bytes in all.
    ASSERT_EQ(bytes.size(), 20u + 8 + 1 + 1);
    // The header's first DWORD is the offset of the first name, here straight after the 20-byte
    // header; every other header byte stays zero.
    EXPECT_EQ(Dword(bytes, 0), 20u);
    for (std::size_t at = 4; at < 20; ++at)
        EXPECT_EQ(bytes[at], 0) << at;
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 28), "/tmp/a.b");
    EXPECT_EQ(bytes[28], 0);
    EXPECT_EQ(bytes[29], 0);
}

TEST_F(ShellDrag, LongPathsTravelWholeAsHDropAndUriList)
{
    const std::string dir = env.Home() + "/" + std::string(200, 'd') + "/" + std::string(200, 'e');
    fs::create_directories(dir);
    // Fills the file name so that dir, a slash and the name add up to exactly 600 characters, far
    // past a short path limit.
    std::string path = dir + "/" + std::string(600 - dir.size() - 1, 'f');
    ASSERT_EQ(path.size(), 600u);
    std::ofstream(path) << "x";
    std::ofstream(dir + "/short") << "y";
    TComPtr<IDataObject> data = DataOfPaths(dir, {path, dir + "/short"});
    const std::vector<BYTE> bytes = DataBytes(data.Get(), CF_HDROP);
    const std::vector<std::string> names = NamesOfDropFiles(bytes.data(), bytes.size());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], path);
    EXPECT_EQ(names[1], dir + "/short");
    // 20 bytes of header, 601 for the long path with its zero, dir.size() + 7 for dir, "/short"
    // and its zero, and 1 for the zero that ends the list.
    EXPECT_EQ(bytes.size(), 20u + 601 + dir.size() + 7 + 1);
    // Another program reads it as a list of file URLs.
    TDataObjectMime mime(data.Get());
    const QList<QUrl> urls = mime.urls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0].toLocalFile().toStdString(), path);
}

// The file list another program reads, byte for byte: every byte but the
// unreserved ones and "/" escaped, names of any bytes, one line each.
TEST_F(ShellDrag, TheUriListIsWrittenStraightFromTheFileList)
{
    std::string accents, escaped;
    // 3000 two-byte characters: 6000 raw bytes, which become 18000 once each byte is escaped as
    // three characters.
    for (int i = 0; i < 3000; ++i) {
        accents += "\xC3\xA9";
        escaped += "%C3%A9";
    }
    const struct {
        std::string path;
        std::string line;
    } cases[] = {
        {"/tmp/a.b", "file:///tmp/a.b"},
        {"/tmp/A-Z_0~9", "file:///tmp/A-Z_0~9"},
        {"/tmp/a b%#?&+", "file:///tmp/a%20b%25%23%3F%26%2B"},
        {"/tmp/\xC3\xA9t\xC3\xA9", "file:///tmp/%C3%A9t%C3%A9"},
        {"/tmp/bad\xFF\x01", "file:///tmp/bad%FF%01"},
        // Three times as long as a URL: more than the list's first room.
        {"/tmp/" + accents, "file:///tmp/" + escaped},
        {"/tmp/z", "file:///tmp/z"},
    };
    std::vector<LPCITEMIDLIST> items;
    std::vector<std::string> paths;
    std::string expected;
    // One shared item serves every case; only the paths decide what the URI list holds.
    static const BYTE item[] = {4, 0, 0x56, 0, 0, 0};
    for (const auto& c : cases) {
        items.push_back(reinterpret_cast<LPCITEMIDLIST>(item));
        paths.push_back(c.path);
        // Every line, the last included, ends with CR LF.
        expected += c.line + "\r\n";
    }
    // No parent list is given; the URI list is built from the paths alone.
    TComPtr<IDataObject> data(new TShellDataObject(nullptr, items, paths));
    TDataObjectMime mime(data.Get());
    EXPECT_EQ(mime.data("text/uri-list").toStdString(), expected);
}

// Names added one by one grow the block as needed; the block handed out is
// exactly the header, the names and the final zero byte.
TEST_F(ShellDrag, AFileListBuiltNameByNameIsSizedToItsNames)
{
    TDropNames names;
    std::vector<std::string> expected;
    std::size_t bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        // Names of 5 to 78 characters of varied length, so the block must grow many times. For i =
        // 0 the full name is "/folder/name 0": 14 characters, 15 bytes with its zero.
        const std::string name = "name " + std::string(static_cast<std::size_t>(i % 70), 'x') + std::to_string(i);
        names.Add("/folder/", name);
        expected.push_back("/folder/" + name);
        // Running total of each full name plus its zero byte, to check the block's exact size.
        bytes += expected.back().size() + 1;
    }
    EXPECT_EQ(names.Count(), 1000u);
    HGLOBAL block = names.TakeBlock();
    ASSERT_NE(block, nullptr);
    // The first TakeBlock hands the block over to the caller, who must free it; after that the
    // builder has nothing left to give.
    EXPECT_EQ(names.TakeBlock(), nullptr) << "the block is handed out once";
    const std::vector<BYTE> b = BytesOf(block);
    GlobalFree(block);
    // 20 bytes of header, then the names with their zeros, then one final zero that ends the list.
    EXPECT_EQ(b.size(), 20 + bytes + 1);
    EXPECT_EQ(NamesOfDropFiles(b.data(), b.size()), expected);
}

// A reader is handed the object's own block, kept alive by the medium: it
// stays readable after the object's last other reference has gone.
TEST_F(ShellDrag, TheFileListOutlivesTheObjectUntilTheMediumIsReleased)
{
    static const BYTE item[] = {4, 0, 0x56, 0, 0, 0};
    // Declared outside the scope so that it outlives the data object's own reference.
    STGMEDIUM medium{};
    {
        TComPtr<IDataObject> data(new TShellDataObject(nullptr, {reinterpret_cast<LPCITEMIDLIST>(item)}, {"/tmp/x"}));
        FORMATETC request{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        ASSERT_EQ(data->GetData(&request, &medium), S_OK);
        // A non-null pUnkForRelease is what keeps the object, and with it the block, alive after
        // the scope closes.
        EXPECT_NE(medium.pUnkForRelease, nullptr);
    }
    const std::vector<BYTE> bytes = BytesOf(medium.hGlobal);
    EXPECT_EQ(NamesOfDropFiles(bytes.data(), bytes.size()), std::vector<std::string>({"/tmp/x"}));
    // Releasing the medium drops that last reference.
    ReleaseStgMedium(&medium);
}

TEST_F(ShellDrag, IdListArrayOfTwoDesktopItems)
{
    // Computer and the home folder lie on the desktop itself: their absolute
    // lists have one item each.
    Pidl one, two(ParsePath(env.Home()));
    ASSERT_EQ(SHGetSpecialFolderLocation(0, CSIDL_DRIVES, &one), S_OK);
    // The item after the first is the terminator, so each absolute list has exactly one item.
    ASSERT_EQ(ItemIdSize(reinterpret_cast<const BYTE*>(one.p) + ItemIdSize(one.p)), 0);
    ASSERT_EQ(ItemIdSize(reinterpret_cast<const BYTE*>(two.p) + ItemIdSize(two.p)), 0);
    HGLOBAL block = nullptr;
    // A null parent is written as an empty list: just its two-byte terminator.
    ASSERT_EQ(BuildIdListArrayGlobal(nullptr, {one.p, two.p}, &block), S_OK);
    const std::vector<BYTE> b = BytesOf(block);
    GlobalFree(block);
    const std::size_t size1 = ItemIdSize(one.p), size2 = ItemIdSize(two.p);
    // Header of a count and three offsets, one for the parent and one per item (16 bytes), then
    // the parent's empty list (2), then each item with its terminator (size1 + 2 and size2 + 2).
    EXPECT_EQ(b.size(), 4u * 2 + 8 + 2 + size1 + 2 + size2 + 2);
    EXPECT_EQ(Dword(b, 0), 2u);
    // The parent's list starts right after the header, at 16; its two zero bytes end at 18, where
    // the first item starts.
    EXPECT_EQ(Dword(b, 4), 16u);
    EXPECT_EQ(Dword(b, 8), 18u);
    EXPECT_EQ(Dword(b, 12), 18u + size1 + 2);
    EXPECT_EQ(b[16], 0);
    EXPECT_EQ(b[17], 0);
    EXPECT_EQ(std::memcmp(b.data() + 18, one.p, size1 + 2), 0);
    EXPECT_EQ(std::memcmp(b.data() + Dword(b, 12), two.p, size2 + 2), 0);

    ShellIdListArray read;
    ASSERT_TRUE(ReadIdListArray(b.data(), b.size(), read));
    EXPECT_EQ(ItemIdSize(read.parent), 0);
    ASSERT_EQ(read.items.size(), 2u);
    // The lists read back point into the buffer b itself, not into copies, so read must not be
    // used after b is gone.
    EXPECT_EQ(reinterpret_cast<const BYTE*>(read.items[1]), b.data() + Dword(b, 12));
}

// Lists added one at a time, the block growing from no room at all and
// the header made for more items than came, give the block of all the
// lists at once; more items than announced give none.
TEST_F(ShellDrag, AnIdListArrayBuiltListByListIsTheWholeBlock)
{
    Pidl parent(ParsePath(env.Home()));
    std::deque<Pidl> relative;
    std::vector<LPCITEMIDLIST> items;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "file " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 50), 'x');
        env.dir.Write("home/" + name, "");
        Pidl absolute(ParsePath(env.Home() + "/" + name));
        TPTIdListArray levels(absolute.p);
        // The last level of the absolute list is the file's own relative item; it is copied so it
        // outlives absolute and levels, which die at the end of each turn.
        relative.emplace_back(CopyIdList(nullptr, levels.GetItem(levels.GetCount() - 1)));
        items.push_back(relative.back().p);
    }
    HGLOBAL whole = nullptr;
    ASSERT_EQ(BuildIdListArrayGlobal(parent.p, items, &whole), S_OK);
    const std::vector<BYTE> expected = BytesOf(whole);
    GlobalFree(whole);
    // Room for exactly the items, one more, and twice as many: the block handed out must match the
    // whole block byte for byte each time, so unused header room does not show up in it.
    for (const std::size_t room : {items.size(), items.size() + 1, 2 * items.size()}) {
        TIdListArrayBuilder builder(parent.p, room, 0);
        for (LPCITEMIDLIST item : items)
            builder.Add(item);
        EXPECT_EQ(builder.Count(), items.size());
        HGLOBAL block = builder.TakeBlock();
        ASSERT_NE(block, nullptr) << room;
        EXPECT_EQ(BytesOf(block), expected) << room;
        for (std::size_t k = 0; k < items.size(); k += 37)
            EXPECT_EQ(std::memcmp(TIdListArrayBuilder::ListOf(block, k + 1), items[k], ItemIdSize(items[k]) + 2), 0);
        GlobalFree(block);
    }
    // Room for one item fewer than are added: no block is handed out at all.
    TIdListArrayBuilder tooMany(parent.p, items.size() - 1, 0);
    for (LPCITEMIDLIST item : items)
        tooMany.Add(item);
    EXPECT_EQ(tooMany.TakeBlock(), nullptr);
}

// A data object offering only the bytes it is given as "Shell IDList Array".
class RawIdListObject : public TDataObjectBase {
public:
    explicit RawIdListObject(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
    HRESULT QueryGetData(const FORMATETC* f) override
    {
        // Only the shell ID list format is accepted; aspect and medium are not looked at here.
        return f && f->cfFormat == ShellIdListFormat() ? S_OK : DV_E_FORMATETC;
    }
    HRESULT GetData(const FORMATETC* f, STGMEDIUM* m) override
    {
        // The medium is filled from m_bytes only once StartGetData has answered S_OK; any other
        // answer is passed back as it is.
        const HRESULT hr = StartGetData(f, m);
        if (hr != S_OK)
            return hr;
        m->tymed = TYMED_HGLOBAL;
        m->hGlobal = BlockOfBytes(reinterpret_cast<const char*>(m_bytes.data()), m_bytes.size());
        return S_OK;
    }

protected:
    // Enumerates the one format this object answers.
    IEnumFORMATETC* NewFormatEnumerator() override { return new TEnumFormatEtc({ContentFormat(ShellIdListFormat())}); }

private:
    std::vector<BYTE> m_bytes;
};

TEST_F(ShellDrag, AGarbledIdListArrayCountsAsAbsent)
{
    // Computer alone allows only a link: a sound block of it answers 4.
    Pidl computer;
    ASSERT_EQ(SHGetSpecialFolderLocation(0, CSIDL_DRIVES, &computer), S_OK);
    HGLOBAL block = nullptr;
    ASSERT_EQ(BuildIdListArrayGlobal(nullptr, {computer.p}, &block), S_OK);
    const std::vector<BYTE> sound = BytesOf(block);
    GlobalFree(block);
    TComPtr<IDataObject> good(new RawIdListObject(sound));
    // A sound block holding only Computer restricts the effects to a link.
    EXPECT_EQ(GetDataObjectEffects(good.Get()), DROPEFFECT_LINK);

    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
    };
    const Case cases[] = {
        {"count past the block", [](std::vector<BYTE>& b) { b[0] = 0xFF, b[1] = 0xFF, b[2] = 0xFF, b[3] = 0x7F; }},
        {"offset past the block", [](std::vector<BYTE>& b) { b[8] = 0xF0, b[9] = 0xFF; }},
        {"offset into the header", [](std::vector<BYTE>& b) { b[8] = 4; }},
        {"list without terminator", [](std::vector<BYTE>& b) { b.resize(b.size() - 2); }},
        {"item size past the end", [](std::vector<BYTE>& b) { b[14] = 0xFF, b[15] = 0x7F; }},
        {"shorter than a header", [](std::vector<BYTE>& b) { b.resize(6); }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = sound;
        c.damage(bytes);
        ShellIdListArray read;
        EXPECT_FALSE(ReadIdListArray(bytes.data(), bytes.size(), read)) << c.what;
        TComPtr<IDataObject> bad(new RawIdListObject(bytes));
        // A block that fails to read restricts nothing: it gives all three effects, just as no
        // data object does at all.
        EXPECT_EQ(GetDataObjectEffects(bad.Get()), kAll) << c.what;
    }
    EXPECT_EQ(GetDataObjectEffects(nullptr), kAll);
}

TEST_F(ShellDrag, EffectsOfMixedItemsAreWhatEveryItemAllows)
{
    // Computer can only be linked to, the home folder not moved, a file
    // anything.
    Pidl computer, home(ParsePath(env.Home()));
    ASSERT_EQ(SHGetSpecialFolderLocation(0, CSIDL_DRIVES, &computer), S_OK);
    struct Case {
        std::vector<LPCITEMIDLIST> items;
        DWORD effects;
    };
    const Case cases[] = {
        {{home.p}, DROPEFFECT_COPY | DROPEFFECT_LINK},
        {{computer.p}, DROPEFFECT_LINK},
        {{home.p, computer.p}, DROPEFFECT_LINK},
    };
    for (const Case& c : cases) {
        // The paths are empty strings, as items with no place in the file system have.
        TComPtr<IDataObject> data(new TShellDataObject(nullptr, c.items, std::vector<std::string>(c.items.size())));
        EXPECT_EQ(GetDataObjectEffects(data.Get()), c.effects) << c.items.size();
        // Virtual items have no paths: no CF_HDROP.
        FORMATETC hdrop = ContentFormat(CF_HDROP);
        EXPECT_EQ(data->QueryGetData(&hdrop), DV_E_FORMATETC);
    }
    std::ofstream(env.Home() + "/file") << "1";
    // A real file in a real folder restricts nothing.
    EXPECT_EQ(GetDataObjectEffects(DataOfPaths(env.Home(), {env.Home() + "/file"}).Get()), kAll);
}

TEST_F(ShellDrag, DataObjectAnswersAndFormats)
{
    std::ofstream(env.Home() + "/f") << "1";
    TComPtr<IDataObject> data = DataOfPaths(env.Home(), {env.Home() + "/f"});
    struct Case {
        CLIPFORMAT format;
        DWORD aspect;
        DWORD tymed;
        HRESULT answer;
    };
    const Case cases[] = {
        {CF_HDROP, DVASPECT_CONTENT, TYMED_HGLOBAL, S_OK},
        {ShellIdListFormat(), DVASPECT_CONTENT, TYMED_HGLOBAL | TYMED_ISTREAM, S_OK},
        {CF_HDROP, DVASPECT_CONTENT, TYMED_ISTREAM, DV_E_TYMED},
        {CF_TEXT, DVASPECT_CONTENT, TYMED_HGLOBAL, DV_E_FORMATETC},
        {CF_HDROP, DVASPECT_ICON, TYMED_HGLOBAL, DV_E_FORMATETC},
    };
    for (const Case& c : cases) {
        // lindex is 5 in every case, yet the answers follow only format, aspect and medium.
        FORMATETC f{c.format, nullptr, c.aspect, 5, c.tymed};
        EXPECT_EQ(data->QueryGetData(&f), c.answer) << c.format << " " << c.aspect << " " << c.tymed;
        STGMEDIUM m{};
        EXPECT_EQ(data->GetData(&f, &m), c.answer);
        // On a refusal the medium stays zeroed, with TYMED_NULL, which ReleaseStgMedium leaves
        // alone.
        ReleaseStgMedium(&m);
    }
    // Two formats in order; the enumerator steps, skips and clones.
    TComPtr<IEnumFORMATETC> formats;
    ASSERT_EQ(data->EnumFormatEtc(DATADIR_GET, formats.Out()), S_OK);
    FORMATETC got[3];
    ULONG fetched = 0;
    // Asking for three of two formats gives both and S_FALSE.
    EXPECT_EQ(formats->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].cfFormat, ShellIdListFormat());
    EXPECT_EQ(got[1].cfFormat, CF_HDROP);
    // A clone goes on from where the original stands; skipping past the
    // end stops there; skipping exactly what is left succeeds.
    formats->Reset();
    EXPECT_EQ(formats->Skip(1), S_OK);
    TComPtr<IEnumFORMATETC> clone;
    ASSERT_EQ(formats->Clone(clone.Out()), S_OK);
    fetched = 0;
    // The clone starts at position 1, where the original stood after Skip(1), so its first format
    // is CF_HDROP.
    EXPECT_EQ(clone->Next(1, got, &fetched), S_OK);
    EXPECT_EQ(got[0].cfFormat, CF_HDROP);
    // From position 1 only one format is left: skipping two answers S_FALSE and leaves the
    // enumerator at the end, where Next fetches nothing.
    EXPECT_EQ(formats->Skip(2), S_FALSE);
    EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    formats->Reset();
    EXPECT_EQ(formats->Skip(2), S_OK);
    EXPECT_EQ(formats->Next(1, got, &fetched), S_FALSE);
    TComPtr<IEnumFORMATETC> none;
    EXPECT_EQ(data->EnumFormatEtc(DATADIR_SET, none.Out()), E_NOTIMPL);
    EXPECT_FALSE(none);
    FORMATETC f = ContentFormat(CF_HDROP);
    STGMEDIUM m{};
    EXPECT_EQ(data->GetDataHere(&f, &m), E_NOTIMPL);
    alignas(8) unsigned char device[16] {};
    // The output is filled with unrelated values first, to show that the call clears ptd even
    // while refusing; device gives ptd a real, aligned address.
    FORMATETC canonical {CF_TEXT, reinterpret_cast<DVTARGETDEVICE*>(device), DVASPECT_ICON, 3, TYMED_FILE};
    EXPECT_EQ(data->GetCanonicalFormatEtc(&f, &canonical), E_NOTIMPL);
    EXPECT_EQ(canonical.ptd, nullptr);
    EXPECT_EQ(data->DAdvise(&f, 0, nullptr, nullptr), OLE_E_ADVISENOTSUPPORTED);
    // An object of no items offers nothing.
    TComPtr<IDataObject> empty(new TShellDataObject(nullptr, {}, {}));
    // With no items even CF_HDROP is refused.
    EXPECT_EQ(empty->QueryGetData(&f), DV_E_FORMATETC);
}

TEST_F(ShellDrag, DropSourceRules)
{
    struct Case {
        int button;
        BOOL escape;
        DWORD keys;
        HRESULT answer;
    };
    // Button 0 is left, 1 right and 2 middle. Escape cancels; another button pressed cancels, even
    // when the drag's own button has been released (the last case); the drag's button released
    // drops; modifier keys change nothing.
    const Case cases[] = {
        {0, FALSE, MK_LBUTTON, S_OK},
        {0, FALSE, 0, DRAGDROP_S_DROP},
        {0, FALSE, MK_LBUTTON | MK_CONTROL, S_OK},
        {0, TRUE, MK_LBUTTON, DRAGDROP_S_CANCEL},
        {0, FALSE, MK_LBUTTON | MK_RBUTTON, DRAGDROP_S_CANCEL},
        {1, FALSE, MK_RBUTTON, S_OK},
        {1, FALSE, MK_SHIFT, DRAGDROP_S_DROP},
        {1, FALSE, MK_RBUTTON | MK_MBUTTON, DRAGDROP_S_CANCEL},
        {2, FALSE, MK_MBUTTON, S_OK},
        {2, FALSE, MK_LBUTTON, DRAGDROP_S_CANCEL},
    };
    for (const Case& c : cases) {
        TComPtr<IDropSource> source(new TShellDropSource(c.button));
        EXPECT_EQ(source->QueryContinueDrag(c.escape, c.keys), c.answer) << c.button << " " << c.keys;
        // The source never draws its own cursors.
        EXPECT_EQ(source->GiveFeedback(DROPEFFECT_COPY), DRAGDROP_S_USEDEFAULTCURSORS);
    }
}

TEST_F(ShellDrag, FolderDropMovesCopiesAndLinksByKeys)
{
    const std::string from = env.Home() + "/from", to = env.Home() + "/to";
    fs::create_directories(from);
    fs::create_directories(to);
    TComPtr<IDropTarget> target = FolderTarget(to);
    ASSERT_TRUE(target);
    struct Case {
        const char* name;
        DWORD keys;
        DWORD effect;
    };
    // Ctrl copies, Shift moves, Ctrl+Shift or Alt links, and no key moves within one file system.
    const Case cases[] = {
        {"plain", MK_LBUTTON, DROPEFFECT_MOVE},  // one file system: a move
        {"ctrl", MK_LBUTTON | MK_CONTROL, DROPEFFECT_COPY},
        {"shift", MK_LBUTTON | MK_SHIFT, DROPEFFECT_MOVE},
        {"ctrlshift", MK_LBUTTON | MK_CONTROL | MK_SHIFT, DROPEFFECT_LINK},
        {"alt", MK_LBUTTON | MK_ALT, DROPEFFECT_LINK},
    };
    for (const Case& c : cases) {
        const std::string source = from + "/" + c.name;
        std::ofstream(source) << c.name;
        TComPtr<IDataObject> data = DataOfPaths(from, {source});
        DWORD entered = 0;
        EXPECT_EQ(DropOn(target.Get(), data.Get(), c.keys, kAll, &entered), c.effect) << c.name;
        // DragEnter already settles on the effect that Drop then performs.
        EXPECT_EQ(entered, c.effect) << c.name;
        const std::string placed = to + "/" + c.name;
        EXPECT_TRUE(fs::exists(placed)) << c.name;
        // The source is gone only after a move.
        EXPECT_EQ(fs::exists(source), c.effect != DROPEFFECT_MOVE) << c.name;
        // A link is made as a symbolic link at the target.
        EXPECT_EQ(fs::is_symlink(placed), c.effect == DROPEFFECT_LINK) << c.name;
    }
    // A key asking for an effect the source does not allow drops nothing.
    std::ofstream(from + "/kept") << "k";
    TComPtr<IDataObject> data = DataOfPaths(from, {from + "/kept"});
    // Shift asks for a move, but only a copy is offered: nothing is dropped and nothing changes.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON | MK_SHIFT, DROPEFFECT_COPY), DROPEFFECT_NONE);
    // Without keys, the first allowed effect stands in for a refused move.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON, DROPEFFECT_COPY | DROPEFFECT_LINK), DROPEFFECT_COPY);
    EXPECT_TRUE(fs::exists(from + "/kept"));
    EXPECT_TRUE(fs::exists(to + "/kept"));
}

TEST_F(ShellDrag, FolderDropAcrossFileSystemsCopies)
{
    // /dev/shm is a file system of its own (tmpfs) on any Linux.
    struct stat home, shm;
    // Different st_dev values mean different file systems; if either stat fails, or both lie on
    // one, the test is skipped.
    if (::stat(env.Home().c_str(), &home) != 0 || ::stat("/dev/shm", &shm) != 0 || home.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    TempDir other("/dev/shm");
    const std::string source = other.Path("across.txt");
    std::ofstream(source) << "across";
    // The parent folder of the items is the temporary folder itself.
    TComPtr<IDataObject> data = DataOfPaths(fs::path(source).parent_path().string(), {source});
    TComPtr<IDropTarget> target = FolderTarget(env.Home());
    // With no keys, a drop across file systems copies instead of moving, so the source stays.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON, kAll), DROPEFFECT_COPY);
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(fs::exists(env.Home() + "/across.txt"));
}

TEST_F(ShellDrag, MovingOntoTheOwnFolderDoesNothing)
{
    const std::string dir = env.Home() + "/own";
    fs::create_directories(dir + "/sub");
    std::ofstream(dir + "/a") << "a";
    TComPtr<IDropTarget> target = FolderTarget(dir);
    TComPtr<IDataObject> data = DataOfPaths(dir, {dir + "/a"});
    // The items already lie in the target folder: neither the default effect nor an explicit move
    // does anything.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON, kAll), DROPEFFECT_NONE);
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON | MK_SHIFT, kAll), DROPEFFECT_NONE);
    // Only a and sub remain: nothing was added or renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    // Nor does a folder go into itself.
    TComPtr<IDropTarget> sub = FolderTarget(dir + "/sub");
    TComPtr<IDataObject> parent = DataOfPaths(env.Home(), {dir});
    // Even a copy of a folder into its own subfolder is refused.
    EXPECT_EQ(DropOn(sub.Get(), parent.Get(), MK_LBUTTON | MK_CONTROL, kAll), DROPEFFECT_NONE);
    EXPECT_FALSE(fs::exists(dir + "/sub/own"));
}

namespace {
// Answers the next popup menu from inside its loop: records its entries and
// picks the one with the caption (empty: Escape).
void AnswerNextMenu(std::string caption, std::vector<std::string>* seen)
{
    // A zero-delay timer fires once an event loop runs, here the loop of the popup menu that Drop
    // opens, so this must be called before the drop.
    QTimer::singleShot(0, [caption, seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            ADD_FAILURE() << "no menu is open";
            return;
        }
        QAction* pick = nullptr;
        for (QAction* a : menu->actions()) {
            // Separators are recorded as "-" and captions without their & marks, so the lists
            // compared read as plain words.
            const std::string text = a->isSeparator() ? "-" : a->text().remove('&').toStdString();
            seen->push_back(text);
            if (text == caption)
                pick = a;
        }
        if (!pick) {
            // No entry matches the caption, an empty one included: Escape closes the menu without
            // a choice.
            QTest::keyClick(menu, Qt::Key_Escape);
            return;
        }
        // Making the entry active and pressing Return chooses it as a user would.
        menu->setActiveAction(pick);
        QTest::keyClick(menu, Qt::Key_Return);
    });
}
} // namespace

TEST_F(ShellDrag, RightButtonDropAsksAndOffersOnlyAllowedEffects)
{
    const std::string from = env.Home() + "/from", to = env.Home() + "/to";
    fs::create_directories(from);
    fs::create_directories(to);
    std::ofstream(from + "/r") << "r";
    TComPtr<IDropTarget> target = FolderTarget(to);
    TComPtr<IDataObject> data = DataOfPaths(from, {from + "/r"});

    std::vector<std::string> seen;
    AnswerNextMenu("Copy Here", &seen);
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_RBUTTON, kAll), DROPEFFECT_COPY);
    // With all three effects offered, the menu lists copy, move and link, then a separator and
    // Cancel.
    EXPECT_EQ(seen, (std::vector<std::string>{"Copy Here", "Move Here", "Create Link Here", "-", "Cancel"}));
    EXPECT_TRUE(fs::exists(to + "/r"));
    EXPECT_TRUE(fs::exists(from + "/r"));

    seen.clear();
    AnswerNextMenu("Cancel", &seen);
    // Link is not offered, so the menu has no link entry; Cancel drops nothing and the source
    // stays.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_RBUTTON, DROPEFFECT_COPY | DROPEFFECT_MOVE), DROPEFFECT_NONE);
    EXPECT_EQ(seen, (std::vector<std::string>{"Copy Here", "Move Here", "-", "Cancel"}));
    EXPECT_TRUE(fs::exists(from + "/r"));

    // On the items' own folder the menu has no move.
    seen.clear();
    TComPtr<IDropTarget> own = FolderTarget(from);
    // The empty caption closes this menu with Escape, so nothing is dropped.
    AnswerNextMenu("", &seen);
    EXPECT_EQ(DropOn(own.Get(), data.Get(), MK_RBUTTON, kAll), DROPEFFECT_NONE);
    EXPECT_EQ(seen, (std::vector<std::string>{"Copy Here", "Create Link Here", "-", "Cancel"}));
}

TEST_F(ShellDrag, AnotherProgramsUriListDropsLocalFilesOnly)
{
    const std::string to = env.Home() + "/to";
    fs::create_directories(to);
    // The file lies in env.dir, outside the home folder where the drop goes.
    std::ofstream(env.dir.Path("foreign.txt")) << "f";
    TComPtr<IDropTarget> target = FolderTarget(to);

    QMimeData remote;
    remote.setData("text/uri-list", "https://example.org/x.txt\r\n");
    // A URI list naming only a remote URL gives a data object that the folder refuses at
    // DragEnter.
    TComPtr<IDataObject> refused = DataObjectOfMime(&remote);
    DWORD entered = kAll;
    EXPECT_EQ(target->DragEnter(refused.Get(), MK_LBUTTON, POINTL{0, 0}, &entered), S_OK);
    EXPECT_EQ(entered, DROPEFFECT_NONE);
    // Ends the refused drag before the next one starts on the same target.
    target->DragLeave();

    QMimeData local;
    // An encoded local file URL with its line ending, as another program writes it.
    local.setData("text/uri-list", QUrl::fromLocalFile(QString::fromStdString(env.dir.Path("foreign.txt"))).toEncoded() + "\r\n");
    TComPtr<IDataObject> data = DataObjectOfMime(&local);
    // Ctrl on a file from another program's list copies it into the folder.
    EXPECT_EQ(DropOn(target.Get(), data.Get(), MK_LBUTTON | MK_CONTROL, kAll), DROPEFFECT_COPY);
    EXPECT_TRUE(fs::exists(to + "/foreign.txt"));
}

// A data object of another program that throws from GetData.
class ThrowingObject : public TDataObjectBase {
public:
    // Claims every format, so any request goes on to GetData, which throws.
    HRESULT QueryGetData(const FORMATETC*) override { return S_OK; }
    HRESULT GetData(const FORMATETC*, STGMEDIUM*) override { throw std::runtime_error("the source broke"); }

protected:
    IEnumFORMATETC* NewFormatEnumerator() override { return new TEnumFormatEtc({ContentFormat(CF_HDROP)}); }
};

TEST_F(ShellDrag, AFailingDropAnswersEFailAndShowsTheErrorOnce)
{
    // Prompts are scripted and recorded instead of shown, so the error message can be checked.
    ScopedScriptedPrompts scripted(*Application);
    TComPtr<IDropTarget> target = FolderTarget(env.Home());
    TComPtr<IDataObject> data(new ThrowingObject());
    DWORD e = kAll;
    // The exception from GetData becomes E_FAIL, with no effect, both at DragEnter and at Drop.
    EXPECT_EQ(target->DragEnter(data.Get(), MK_LBUTTON, POINTL{0, 0}, &e), E_FAIL);
    EXPECT_EQ(e, DROPEFFECT_NONE);
    e = kAll;
    EXPECT_EQ(target->Drop(data.Get(), MK_LBUTTON, POINTL{0, 0}, &e), E_FAIL);
    EXPECT_EQ(e, DROPEFFECT_NONE);
    // Across DragEnter and Drop the error is shown only once, and its text carries the exception's
    // message.
    ASSERT_EQ(scripted.prompts->asked.size(), 1u);
    EXPECT_NE(scripted.prompts->asked[0].text.find("the source broke"), std::string::npos);
}
