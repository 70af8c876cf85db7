// The shell tree and list over a namespace of the test's own, put in place
// of the desktop: its folders can fail to enumerate, break off part-way or
// refuse one item's attributes, which a real file system seldom does on cue.
#include "shell_env.h"

#include "shell/ptshcontrols.h"

#include "kernel/registry.h"

#include "rtl/clock.h"
#include "gui/forms.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

namespace {

// A node of the namespace the test builds for itself; the test changes its flags between steps to
// make the folder built on it fail, break off or refuse one child's attributes. A FakeFolder reads
// the node through a raw pointer, so the node must outlive every folder bound to it.
struct FakeNode {
    std::string name;
    bool folder = true;
    bool hidden = false;
    bool attributesFail = false;
    bool enumFails = false;   // EnumObjects itself fails
    bool enumBreaks = false;  // Next fails after the first item
    bool details = false;     // the folder has detail columns of its own
    // Counts every call to EnumObjects on this node, including calls that go on to fail, so a test
    // can tell whether a folder was read at all.
    int enumerations = 0;
    HWND enumOwner = 0;       // the owner window of the last enumeration
    std::vector<std::unique_ptr<FakeNode>> kids;

    // Appends a child and returns it, so calls can chain as in a->Add("a2")->Add("deep"). Names
    // are not checked for duplicates; Find returns the first match.
    FakeNode* Add(const std::string& n, bool isFolder = true)
    {
        kids.push_back(std::make_unique<FakeNode>());
        kids.back()->name = n;
        kids.back()->folder = isFolder;
        return kids.back().get();
    }
    FakeNode* Find(const std::string& n)
    {
        for (auto& k : kids)
            if (k->name == n)
                return k.get();
        return nullptr;
    }
    // Erases every child with this name together with its whole subtree, so a FakeFolder still
    // bound to a removed node is left with a pointer to freed memory.
    void Remove(const std::string& n)
    {
        kids.erase(std::remove_if(kids.begin(), kids.end(), [&](const auto& k) { return k->name == n; }), kids.end());
    }
};

// Splits an item id list into one name per level: each item is its size, read by ItemIdSize,
// followed by name bytes after a two-byte header. An item of "a2" has size 4 and gives a name of
// two bytes. A null list or a first size of zero gives no levels, which is how the desktop itself
// reads.
std::vector<std::string> Levels(LPCITEMIDLIST list)
{
    std::vector<std::string> out;
    const auto* p = reinterpret_cast<const BYTE*>(list);
    while (p && ItemIdSize(p)) {
        const USHORT cb = ItemIdSize(p);
        out.emplace_back(reinterpret_cast<const char*>(p + 2), cb - 2);
        p += cb;
    }
    return out;
}

// Hands out the given names one item per Next call and ignores the count asked for. When told to
// break, the second call fails after one item has been handed out.
class FakeEnum final : public IEnumIDList {
public:
    FakeEnum(std::vector<std::string> names, bool breaks) : m_names(std::move(names)), m_breaks(breaks) {}
    // No interface is given out, not even IUnknown; callers only use Next and Release.
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    // The count starts at one for the creator, so the first Release that brings it to zero deletes
    // the object.
    ULONG Release() override
    {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Next(ULONG, LPITEMIDLIST* out, ULONG* fetched) override
    {
        // m_at reaches 1 only after the first name is returned, so a breaking enumeration of an
        // empty folder still ends normally with S_FALSE.
        if (m_breaks && m_at == 1)
            return static_cast<HRESULT>(0x8000FFFF);
        if (m_at >= m_names.size())
            return S_FALSE;
        *out = RawList({m_names[m_at++]});
        if (fetched)
            *fetched = 1;
        return S_OK;
    }
    HRESULT Skip(ULONG) override { return E_NOTIMPL; }
    HRESULT Reset() override { return E_NOTIMPL; }
    HRESULT Clone(IEnumIDList**) override { return E_NOTIMPL; }

private:
    std::vector<std::string> m_names;
    bool m_breaks;
    size_t m_at = 0;
    std::atomic<ULONG> m_ref {1};
};

// Detail columns in the three alignments a folder may give.
class FakeDetails final : public IShellDetails {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IShellDetails) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }
    // Column numbers 0 to 2 give Name, Size and Kind, aligned left, right and centred. Column 3
    // and above return E_INVALIDARG, which ends the caller's count at three columns.
    HRESULT GetDetailsOf(LPCITEMIDLIST, UINT column, SHELLDETAILS* details) override
    {
        static const char* const captions[] = {"Name", "Size", "Kind"};
        static const int formats[] = {LVCFMT_LEFT, LVCFMT_RIGHT, LVCFMT_CENTER};
        if (column >= 3)
            return E_INVALIDARG;
        details->fmt = formats[column];
        details->cxChar = 10;
        details->str.uType = STRRET_WSTR;
        details->str.pOleStr = ShellAllocWide(captions[column]);
        return S_OK;
    }
    HRESULT ColumnClick(UINT) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_ref {1};
};

// A shell folder over one FakeNode. Item id lists are taken relative to that node, and each level
// names one child.
class FakeFolder final : public IShellFolder {
public:
    explicit FakeFolder(FakeNode* n) : node(n) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IShellFolder) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override { return E_FAIL; }
    // The call and the owner window are recorded before any failure is returned, so tests can
    // check an attempt that failed.
    HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** out) override
    {
        *out = nullptr;
        ++node->enumerations;
        node->enumOwner = owner;
        if (node->enumFails)
            return static_cast<HRESULT>(0x80070015);  // the device is not ready
        std::vector<std::string> names;
        // Hidden children appear only with SHCONTF_INCLUDEHIDDEN. Folders and files are kept by
        // their own flags. For "a" asked for folders only, this yields a1 and a2: zhidden and
        // file.txt drop out.
        for (auto& k : node->kids)
            if ((!k->hidden || (flags & SHCONTF_INCLUDEHIDDEN))
                && ((k->folder && (flags & SHCONTF_FOLDERS)) || (!k->folder && (flags & SHCONTF_NONFOLDERS))))
                names.push_back(k->name);
        *out = new FakeEnum(names, node->enumBreaks);
        return S_OK;
    }
    // Walks the levels down from this node; the first missing level fails the whole bind. The
    // interface asked for is not checked. The new folder is handed out with the single reference
    // it was created with.
    HRESULT BindToObject(LPCITEMIDLIST pidl, IBindCtx*, REFIID, void** ppv) override
    {
        *ppv = nullptr;
        FakeNode* n = node;
        for (const std::string& level : Levels(pidl))
            if (!(n = n->Find(level)))
                return E_INVALIDARG;
        auto* f = new FakeFolder(n);
        *ppv = static_cast<IShellFolder*>(f);
        return S_OK;
    }
    HRESULT BindToStorage(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    // Orders lists by comparing their level names in sequence: {"a","a1"} against {"a","a2"} gives
    // -1, and a list that is a prefix of another sorts first.
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST a, LPCITEMIDLIST b) override
    {
        const auto la = Levels(a), lb = Levels(b);
        const int c = la < lb ? -1 : la > lb ? 1 : 0;
        return MAKE_HRESULT_SUCCESS(c);
    }
    HRESULT CreateViewObject(HWND, REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Detail columns exist only for nodes flagged with details. Every other node refuses, so
        // the list falls back to its default columns.
        if (!node->details || riid != IID_IShellDetails)
            return E_NOINTERFACE;
        *ppv = static_cast<IShellDetails*>(new FakeDetails);
        return S_OK;
    }
    // Only the first item is read, and only when it is a direct child of this node. Any deeper
    // list fails just like a child flagged to refuse.
    HRESULT GetAttributesOf(UINT, LPCITEMIDLIST* items, ULONG* rgf) override
    {
        const auto levels = Levels(items[0]);
        FakeNode* n = levels.size() == 1 ? node->Find(levels[0]) : nullptr;
        if (!n || n->attributesFail)
            return E_FAIL;
        ULONG a = SFGAO_FILESYSTEM;
        if (n->folder)
            a |= SFGAO_FOLDER;
        // A folder that fails or breaks off when read still claims subfolders. That is why "b",
        // which has no children, gets an expand button while "c" gets none.
        if (n->folder && (!n->kids.empty() || n->enumFails || n->enumBreaks))
            a |= SFGAO_HASSUBFOLDER;
        if (n->hidden)
            a |= SFGAO_HIDDEN;
        *rgf &= a;
        return S_OK;
    }
    HRESULT GetUIObjectOf(HWND, UINT, LPCITEMIDLIST*, REFIID, UINT*, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST pidl, DWORD, STRRET* name) override
    {
        const auto levels = Levels(pidl);
        name->uType = STRRET_WSTR;
        // An empty list names this folder itself. Through the desktop that yields the root's
        // caption "Fake Desktop"; otherwise the last level is the name.
        name->pOleStr = ShellAllocWide(levels.empty() ? "Fake Desktop" : levels.back());
        return S_OK;
    }
    HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST*) override { return E_NOTIMPL; }

    // Public so a test can reach the node behind a folder.
    FakeNode* node;

private:
    std::atomic<ULONG> m_ref {1};
};

// Builds root{a{a1, a2{deep}, zhidden (hidden), file.txt (a file)}, b (reading fails), c},
// installs it as the desktop, and links an auto-filling tree to a list before filling the tree.
class FakeNamespace : public ::testing::Test {
protected:
    FakeNamespace()
    {
        EnsureQtApplication();
        root.name = "";
        FakeNode* a = root.Add("a");
        a->Add("a1");
        a->Add("a2")->Add("deep");
        FakeNode* hid = a->Add("zhidden");
        hid->hidden = true;
        a->Add("file.txt", false);
        root.Add("b")->enumFails = true;
        root.Add("c");
        desktop = new FakeFolder(&root);
        ShellSetDesktopFolderForTest(desktop);
        tree = std::make_unique<TPTShellTree>(nullptr);
        list = std::make_unique<TPTShellList>(nullptr);
        tree->SetOptions(ptstoAutoFill | ptstoVirtualFolders);
        list->SetOptions(ptsloAutoFill | ptsloHideFoldersWhenLinkedToTree | ptsloNonFilesystemAncestors);
        tree->SetShellList(list.get());
        tree->FillItems();
    }
    // The controls go first, and pending events are processed while the fake desktop is still
    // installed. Only then is the desktop withdrawn and the fixture's reference released. The root
    // node is destroyed after this body, so it outlives that folder.
    ~FakeNamespace() override
    {
        list.reset();
        tree.reset();
        QCoreApplication::processEvents();
        ShellSetDesktopFolderForTest(nullptr);
        desktop->Release();
    }
    // Returns the first direct child whose text matches, or null; only nodes already loaded are
    // searched.
    TTreeNode* Child(TTreeNode* n, const std::string& text)
    {
        for (int i = 0; i < n->Count(); ++i)
            if (n->Item(i)->Text() == text)
                return n->Item(i);
        return nullptr;
    }
    std::vector<std::string> Texts(TTreeNode* n)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n->Count(); ++i)
            out.push_back(n->Item(i)->Text());
        return out;
    }

    // A manual clock the hover and change-notification steps advance by hand.
    ScopedManualClock clock;
    FakeNode root;
    FakeFolder* desktop;
    std::unique_ptr<TPTShellTree> tree;
    std::unique_ptr<TPTShellList> list;
};

// The root's children are listed, but "a" stays unloaded with a button until it is expanded.
TEST_F(FakeNamespace, FillsTheRootAndExpandsOnDemand)
{
    TTreeNode* r = tree->GetFirstRootLevelShellNode();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Text(), "Fake Desktop");
    EXPECT_EQ(Texts(r), (std::vector<std::string> {"a", "b", "c"}));
    TTreeNode* a = Child(r, "a");
    EXPECT_TRUE(a->HasChildren());
    EXPECT_EQ(a->Count(), 0);
    EXPECT_FALSE(Child(r, "c")->HasChildren());
    tree->Expand(a);
    EXPECT_EQ(Texts(a), (std::vector<std::string> {"a1", "a2"}));  // no files, no hidden folders
    // A folder that cannot be enumerated shows nothing and keeps its button.
    TTreeNode* b = Child(r, "b");
    tree->Expand(b);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_TRUE(b->HasChildren());
}

// a1 refuses its attributes when the folder is read; the test expects the fill to skip it and
// still add a2.
TEST_F(FakeNamespace, OneUnreadableItemDoesNotEndTheFill)
{
    root.Find("a")->Find("a1")->attributesFail = true;
    TTreeNode* a = Child(tree->GetFirstRootLevelShellNode(), "a");
    tree->Expand(a);
    EXPECT_EQ(Texts(a), std::vector<std::string> {"a2"});
}

TEST_F(FakeNamespace, SelectionWalkAddsAHiddenFolder)
{
    // zhidden is left out of normal enumeration, yet the walk must still find it by the name it is
    // given.
    Pidl target(RawList({"a", "zhidden"}));
    std::vector<std::string> changes;
    tree->OnChange = [&](TObject*, TTreeNode* n) { changes.push_back(n ? n->Text() : ""); };
    // The beep count is read beforehand so that only beeps from this walk are counted.
    const unsigned beeps = MessageBeepCount();
    tree->DoSetSelectedIdList(target);
    EXPECT_EQ(MessageBeepCount(), beeps);
    ASSERT_NE(tree->Selected(), nullptr);
    EXPECT_EQ(tree->Selected()->Text(), "zhidden");
    // Selecting through the walk is expected to fire OnChange once, for the final node only.
    EXPECT_EQ(changes, std::vector<std::string> {"zhidden"});
    // The list shows the selected folder at once.
    EXPECT_EQ(Levels(list->Folder().GetIdList()), (std::vector<std::string> {"a", "zhidden"}));
    // A level that exists nowhere stops the walk at the deepest folder
    // found, with the desktop's beep.
    Pidl missing(RawList({"c", "nothing"}));
    tree->DoSetSelectedIdList(missing);
    EXPECT_EQ(tree->Selected()->Text(), "c");
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
}

TEST_F(FakeNamespace, RefreshComparesAndSelectsTheParentOfAVanishedFolder)
{
    // The selection sits two levels under "a", inside a2, which is removed before the refresh.
    Pidl target(RawList({"a", "a2", "deep"}));
    tree->DoSetSelectedIdList(target);
    ASSERT_EQ(tree->Selected()->Text(), "deep");
    TTreeNode* a = Child(tree->GetFirstRootLevelShellNode(), "a");
    TTreeNode* a1 = Child(a, "a1");
    // a2 vanishes with the selected node under it, and a0 sorts in before a1.
    root.Find("a")->Remove("a2");
    root.Find("a")->Add("a0");
    tree->RefreshNodes();
    EXPECT_EQ(Texts(a), (std::vector<std::string> {"a0", "a1"}));
    EXPECT_EQ(Child(a, "a1"), a1) << "an unchanged node is kept, not rebuilt";
    EXPECT_EQ(tree->Selected(), a);
    EXPECT_EQ(Levels(list->Folder().GetIdList()), std::vector<std::string> {"a"});
}

// Both a broken and a failed enumeration are tried; in neither does the refresh drop the nodes
// already shown.
TEST_F(FakeNamespace, AFailingEnumerationInARefreshKeepsTheNodes)
{
    TTreeNode* a = Child(tree->GetFirstRootLevelShellNode(), "a");
    tree->Expand(a);
    ASSERT_EQ(a->Count(), 2);
    // With enumBreaks the enumeration yields a1 and then fails, so a refresh that trusted the
    // partial read would lose a2.
    root.Find("a")->enumBreaks = true;
    tree->RefreshNodes();
    EXPECT_EQ(Texts(a), (std::vector<std::string> {"a1", "a2"}));
    root.Find("a")->enumBreaks = false;
    root.Find("a")->enumFails = true;
    tree->RefreshNodes();
    EXPECT_EQ(Texts(a), (std::vector<std::string> {"a1", "a2"}));
}

TEST_F(FakeNamespace, ListRefreshKeepsItemsWhenTheEnumerationFails)
{
    // Folders are shown in the list here, so "a" gives three rows; zhidden stays hidden.
    list->SetOptions(list->Options() & ~ptsloHideFoldersWhenLinkedToTree);
    Pidl target(RawList({"a"}));
    tree->DoSetSelectedIdList(target);
    ASSERT_EQ(list->Items().Count(), 3);  // a1, a2, file.txt
    // Nothing is known of what vanished: the rows stay, and the list tells
    // that its folder could not be read (the window's status bar says why).
    root.Find("a")->enumFails = true;
    list->RefreshItems();
    EXPECT_EQ(list->Items().Count(), 3);
    EXPECT_EQ(list->FillResult(), static_cast<HRESULT>(0x80070015));
    root.Find("a")->enumFails = false;
    // A read that breaks after a1 is also treated as unknown and keeps all three rows.
    root.Find("a")->enumBreaks = true;
    list->RefreshItems();
    EXPECT_EQ(list->Items().Count(), 3);
    root.Find("a")->enumBreaks = false;
    // Once reading works again, the refresh removes a1 and adds new.txt, giving a2, file.txt,
    // new.txt.
    root.Find("a")->Remove("a1");
    root.Find("a")->Add("new.txt", false);
    list->RefreshItems();
    std::vector<std::string> names;
    for (int i = 0; i < list->Items().Count(); ++i)
        names.push_back(list->GetShListData(i)->GetDisplayName());
    EXPECT_EQ(names, (std::vector<std::string> {"a2", "file.txt", "new.txt"}));
}

// A folder without detail columns of its own shows the default columns,
// which start from the widths the user's settings give (the binary value
// "DirectoryCols": 16-bit words, the first four the widths); widths the user
// sets carry over to the next folder and the next list of the run, until
// those settings change.
TEST_F(FakeNamespace, DefaultColumnsTakeTheSettingsWidthsAndKeepTheUsersWithinARun)
{
    ShellEnv env;  // the settings of a home of the test's own
    // Writes the words as the binary value, low byte first: 151 becomes the bytes 151 and 0.
    auto setting = [](const std::vector<std::uint16_t>& words) {
        TRegistry registry;
        ASSERT_TRUE(registry.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer", true));
        std::string bytes;
        for (std::uint16_t w : words) {
            bytes += static_cast<char>(w & 0xFF);
            bytes += static_cast<char>(w >> 8);
        }
        registry.WriteBinaryData("DirectoryCols", bytes.data(), static_cast<int>(bytes.size()));
    };
    auto widths = [](TPTCustomShellList& l) {
        std::vector<int> out;
        for (int i = 0; i < l.ColumnCount(); ++i)
            out.push_back(l.ColumnWidth(i));
        return out;
    };
    // Selects a top-level folder in the tree, checks that the list moved there, and checks its
    // column mode before any widths are compared.
    auto show = [&](const std::string& folder) {
        Pidl target(RawList({folder}));
        tree->DoSetSelectedIdList(target);
        ASSERT_EQ(Levels(list->Folder().GetIdList()), std::vector<std::string> {folder});
        ASSERT_EQ(list->ColumnMode(), 2);
    };
    // Five words are written, and the first four give the widths.
    setting({151, 71, 91, 131, 50});
    show("a");
    EXPECT_EQ(widths(*list), (std::vector<int> {151, 71, 91, 131}));
    // A width the user sets in "a" is expected in "c" as well.
    list->SetColumnWidth(2, 222);
    show("c");
    EXPECT_EQ(widths(*list), (std::vector<int> {151, 71, 222, 131})) << "the user's width carries over";
    // Only two words: the first two widths come from the settings and the rest are built-in, so
    // the 222 is gone.
    setting({152, 72});
    show("a");
    EXPECT_EQ(widths(*list), (std::vector<int> {152, 72, 100, 120})) << "changed settings start afresh";
    // A value longer than eleven words is not read: the built-in widths.
    setting(std::vector<std::uint16_t>(12, 99));
    show("c");
    EXPECT_EQ(widths(*list), (std::vector<int> {200, 60, 100, 120}));

    // A list that goes leaves its widths to the next one.
    list->SetColumnWidth(0, 260);
    // The linked list is destroyed, and a new list set on "a" opens with 260 in the first column.
    list.reset();
    TPTShellList next(nullptr);
    TPTShellLocator folder;
    Pidl a(RawList({"a"}));
    folder.SetIdList(a);
    next.SetFolder(&folder);
    EXPECT_EQ(widths(next), (std::vector<int> {260, 60, 100, 120}));
}

// Only "c" gets detail columns, so the list takes its three columns from FakeDetails.
TEST_F(FakeNamespace, AFolderColumnsKeepTheirAlignment)
{
    root.Find("c")->details = true;
    Pidl target(RawList({"c"}));
    tree->DoSetSelectedIdList(target);
    ASSERT_EQ(list->ColumnCount(), 3);
    const int header[] = {HDF_LEFT, HDF_RIGHT, HDF_CENTER};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->Column(i).RightAligned, i == 1) << i;
        EXPECT_EQ(list->Column(i).Centered, i == 2) << i;
        // HDF_LEFT has no bits, so for column 0 the masked format must be zero.
        EXPECT_EQ(list->GetHeaderItemFormat(i) & (HDF_RIGHT | HDF_CENTER), header[i]) << i;
    }
}

// Indexes run through loaded nodes depth-first: desktop 0, a 1, a1 2, a2 3, b 4, c 5. The node
// added last has no shell data and sits at 6; 7 and -1 are outside the range.
TEST_F(FakeNamespace, AnAbsoluteIndexCountsTheLoadedNodesInListingOrder)
{
    TTreeNode* r = tree->GetFirstRootLevelShellNode();
    tree->Expand(Child(r, "a"));
    // Adds a root-level node after the shell nodes that carries no shell data.
    tree->AddChild(nullptr, "no shell data");
    const std::vector<std::vector<std::string>> expected = {{}, {"a"}, {"a", "a1"}, {"a", "a2"}, {"b"}, {"c"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        TPTShTreeData* data = tree->GetShTreeData(static_cast<int>(i));
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ(Levels(data->GetAbsPidl()), expected[i]) << i;
    }
    EXPECT_EQ(tree->GetShTreeData(6), nullptr) << "a node without shell data";
    EXPECT_EQ(tree->GetShTreeData(7), nullptr);
    EXPECT_EQ(tree->GetShTreeData(-1), nullptr);
}

TEST_F(FakeNamespace, ADragHoveringOverAFolderOpensItWithoutQuestionsAndOutlivesABrokenOne)
{
    // The tree needs a shown form so that node rectangles map to screen points and a window handle
    // exists to pass as owner.
    TForm form(nullptr);
    tree->SetParent(&form);
    form.SetBounds(0, 0, 300, 300);
    tree->SetBounds(0, 0, 300, 300);
    form.Show();
    QCoreApplication::processEvents();
    TTreeNode* r = tree->GetFirstRootLevelShellNode();
    auto point = [&](TTreeNode* node) {
        const TRect rect = tree->NodeRect(node, true);
        const TPoint p = tree->ClientToScreen(TPoint {(rect.Left + rect.Right) / 2, (rect.Top + rect.Bottom) / 2});
        return POINTL {p.X, p.Y};
    };
    // Two DragOver calls on the same point, 450 ms apart on the manual clock; the second is what
    // is expected to expand the folder.
    auto hover = [&](TTreeNode* node) {
        DWORD effect = DROPEFFECT_COPY;
        EXPECT_EQ(tree->OnDropTarget_DragOver(MK_LBUTTON, point(node), effect), S_OK);
        clock.clock.Advance(450);
        effect = DROPEFFECT_COPY;
        EXPECT_EQ(tree->OnDropTarget_DragOver(MK_LBUTTON, point(node), effect), S_OK);
    };
    // Opened by the user, a folder is read with the form as owner of the
    // shell's questions.
    tree->Expand(Child(r, "b"));
    EXPECT_EQ(root.Find("b")->enumOwner, form.Handle());
    ASSERT_NE(form.Handle(), HWND {0});

    DWORD effect = DROPEFFECT_COPY;
    tree->OnDropTarget_DragEnter(nullptr, MK_LBUTTON, point(r), effect);
    TTreeNode* a = Child(r, "a");
    // a is read once, with no owner window, so the shell can show no dialog in the middle of the
    // drag.
    hover(a);
    EXPECT_TRUE(tree->Expanded(a));
    EXPECT_EQ(root.Find("a")->enumerations, 1);
    EXPECT_EQ(root.Find("a")->enumOwner, HWND {0}) << "no dialog while a drag hovers";
    EXPECT_EQ(tree->GetParentHWND(), form.Handle());

    // A folder whose reading breaks off raises nothing into the drag; it
    // keeps what it read and loses its expand button.
    root.Find("a")->Find("a2")->enumBreaks = true;
    TTreeNode* a2 = Child(a, "a2");
    hover(a2);
    EXPECT_EQ(root.Find("a")->Find("a2")->enumerations, 1);
    EXPECT_FALSE(tree->Expanded(a2));
    EXPECT_FALSE(a2->HasChildren());
    EXPECT_EQ(tree->GetParentHWND(), form.Handle());
    tree->OnDropTarget_DragLeave();
    // Detaches the tree before the local form is destroyed at the end of the test, since the
    // fixture still owns the tree.
    tree->SetParent(nullptr);
}

} // namespace


namespace {

// A tree the user has opened and scrolled: a change in a watched folder
// must leave the rows where they are.
class OpenTree : public FakeNamespace {
protected:
    OpenTree()
    {
        FakeNode* a = root.Find("a");
        // Forty folders f10 to f49, each with inner/innermost, make the tree taller than its
        // 160-pixel view, so it has to scroll.
        for (int i = 10; i < 50; ++i)
            a->Add("f" + std::to_string(i))->Add("inner")->Add("innermost");
        tree->SetBounds(0, 0, 220, 160);
        tree->Widget()->show();
        rootNode = tree->GetFirstRootLevelShellNode();
        aNode = Child(rootNode, "a");
        tree->Expand(aNode);
        // Together with the root and "a", this leaves seven open folders: root, a, a2, f12, f30,
        // f30/inner and f44.
        for (const char* name : {"a2", "f12", "f30", "f44"})
            tree->Expand(Child(aNode, name));
        tree->Expand(Child(Child(aNode, "f30"), "inner"));
    }
    QTreeWidget* Widget() { return static_cast<QTreeWidget*>(tree->Widget()); }
    QScrollBar* VBar() { return Widget()->verticalScrollBar(); }
    // The node in the first row the user sees.
    TTreeNode* TopNode() { return tree->GetNodeAt(20, Widget()->viewport()->mapTo(Widget(), QPoint(0, 1)).y()); }
    // Collects the expanded nodes depth-first as slash-joined paths that begin with the root's
    // text, for example "Fake Desktop/a/f30/inner".
    std::vector<std::string> OpenNodes()
    {
        std::vector<std::string> out;
        std::function<void(TTreeNode*, const std::string&)> walk = [&](TTreeNode* n, const std::string& path) {
            if (tree->Expanded(n))
                out.push_back(path + n->Text());
            for (int i = 0; i < n->Count(); ++i)
                walk(n->Item(i), path + n->Text() + "/");
        };
        walk(rootNode, "");
        return out;
    }
    // Sends the change notification, then moves the clock 2000 ms ahead; the tests then expect the
    // refresh to have run, for example by the new "a0" appearing.
    void ChangeNotified()
    {
        tree->Perform(AM_CHANGENOTIFY, 0, 0);
        clock.clock.Advance(2000);
    }
    TTreeNode* rootNode = nullptr;
    TTreeNode* aNode = nullptr;
};

TEST_F(OpenTree, ARefreshKeepsOpenFoldersSelectionAndTheRowsOnScreen)
{
    TTreeNode* f20 = Child(aNode, "f20");
    tree->SetSelected(f20);
    clock.clock.Advance(500);
    // The user scrolls away from the selection, down to f30.
    tree->MakeVisible(Child(aNode, "f30"));
    // Scrolls three steps past f30 so the top row is neither the selection nor the first row.
    VBar()->setValue(VBar()->value() + 3);
    TTreeNode* top = TopNode();
    ASSERT_NE(top, nullptr);
    ASSERT_GT(VBar()->value(), 0);
    const std::vector<std::string> open = OpenNodes();
    ASSERT_EQ(open.size(), 7u);
    int changes = 0;
    tree->OnChange = [&](TObject*, TTreeNode*) { ++changes; };

    // New folders sort in above the rows on screen and among them; one
    // vanishes above them, one inside an open folder.
    FakeNode* a = root.Find("a");
    // a0 sorts above the visible rows, f205 sorts between f20 and f21, and f15 vanishes above the
    // view.
    a->Add("a0");
    a->Add("f205");
    a->Remove("f15");
    a->Find("f44")->Add("another");
    a->Find("a2")->Add("deep2");
    ChangeNotified();

    EXPECT_EQ(Child(aNode, "a0") != nullptr, true) << "the refresh ran";
    EXPECT_EQ(Child(aNode, "f15"), nullptr);
    EXPECT_EQ(OpenNodes(), open) << "every open folder stays open";
    EXPECT_EQ(tree->Selected(), f20);
    EXPECT_EQ(TopNode(), top) << "the row at the top stays at the top";
    EXPECT_EQ(changes, 1) << "the reselection runs the change event once";

    // The folder at the top vanishes: the view stays near where it was.
    const int before = VBar()->value();
    // Removes the folder shown in the top row, so that row cannot be kept; the scroll position may
    // move by at most one step.
    a->Remove(top->Text());
    ChangeNotified();
    EXPECT_NEAR(VBar()->value(), before, 1);
    EXPECT_EQ(tree->Selected(), f20);
}

TEST_F(OpenTree, AnOpenFolderThatVanishesTakesOnlyItsOwnNodes)
{
    const std::vector<std::string> open = OpenNodes();
    // f30 is removed while both it and its inner folder are open; only the open paths containing
    // "/f30" should drop out.
    root.Find("a")->Remove("f30");
    root.Find("a")->Add("f31");
    ChangeNotified();
    ASSERT_NE(Child(aNode, "f31"), nullptr);
    std::vector<std::string> expected;
    for (const std::string& path : open)
        if (path.find("/f30") == std::string::npos)
            expected.push_back(path);
    EXPECT_EQ(OpenNodes(), expected);
}

} // namespace
