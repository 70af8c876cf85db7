// The order of the namespace's items: names as a file manager orders them,
// the columns of a file list, relative lists below one folder, absolute
// lists below the desktop by their canonical routes, and the sort of many
// lists at once.
#include "shlfolder_p.h"
#include "shlmime_p.h"
#include "shlobj.h"

#include <algorithm>
#include <cctype>

namespace shellns {

// Names ordered the way a file manager orders them: letters without regard to
// case, runs of digits by their value; names that still tie are ordered by
// their bytes, so two distinct names never compare equal.
int NaturalCompare(std::string_view a, std::string_view b)
{
    size_t i = 0, j = 0;
    int zerosTie = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0')
                ++si;
            while (sj < b.size() && b[sj] == '0')
                ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0)
                return c < 0 ? -1 : 1;
            if (!zerosTie && (si - i) != (sj - j))
                zerosTie = (si - i) < (sj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        // Letters of ASCII alone fold, whatever the locale says.
        const int la = ca >= 'A' && ca <= 'Z' ? ca + ('a' - 'A') : ca;
        const int lb = cb >= 'A' && cb <= 'Z' ? cb + ('a' - 'A') : cb;
        if (la != lb)
            return la < lb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    if (zerosTie)
        return zerosTie;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

HRESULT CompareResult(int c) { return MAKE_HRESULT_SUCCESS(c < 0 ? -1 : (c > 0 ? 1 : 0)); }

namespace {

struct Key {
    int rank = 0;
    std::string root;
    std::vector<std::string> names;
    bool lastIsFolder = true;
    const Item* last = nullptr;
};

int CompareNames(std::string_view a, bool aFolder, std::string_view b, bool bFolder)
{
    if (aFolder != bFolder)
        return aFolder ? -1 : 1;
    return NaturalCompare(a, b);
}

// The canonical route of an absolute list: rank 0 for Computer and the
// drives below it, 1 for the home folder and everything below it.
Key KeyOf(const std::vector<Item>& items)
{
    Key key;
    key.last = &items.back();
    key.lastIsFolder = items.back().flags & kFolder;
    if (items[0].kind == kComputer && items.size() == 1)
        return key;
    std::string path;
    if (!PathOfItems(items, path)) {
        key.rank = 3;
        return key;
    }
    Route route = RouteOf(path);
    key.rank = route.viaHome ? 1 : 0;
    if (!route.viaHome)
        key.names.push_back(route.root);  // the drive, first level below Computer
    for (auto& name : route.components)
        key.names.push_back(std::move(name));
    return key;
}

} // namespace

int CompareColumn(int column, const Item& a, const Item& b)
{
    const bool af = a.flags & kFolder, bf = b.flags & kFolder;
    if (af != bf)
        return af ? -1 : 1;
    switch (column) {
    case 1:
        if (a.size != b.size)
            return a.size < b.size ? -1 : 1;
        break;
    case 2: {
        const int c = FileTypeName(std::string(a.name), af).compare(FileTypeName(std::string(b.name), bf));
        if (c)
            return c < 0 ? -1 : 1;
        break;
    }
    case 3:
        if (a.mtimeNs != b.mtimeNs)
            return a.mtimeNs < b.mtimeNs ? -1 : 1;
        break;
    default:
        break;
    }
    return NaturalCompare(a.name, b.name);
}

// Relative lists below one folder: level by level.
int CompareRelative(int column, const std::vector<Item>& a, size_t ia, const std::vector<Item>& b, size_t ib)
{
    for (;; ++ia, ++ib) {
        if (ia == a.size() || ib == b.size())
            return ia == a.size() ? (ib == b.size() ? 0 : -1) : 1;
        const int c = (ia + 1 == a.size() && ib + 1 == b.size()) ? CompareColumn(column, a[ia], b[ib])
                                                                 : CompareColumn(0, a[ia], b[ib]);
        if (c)
            return c;
    }
}

int CompareAbsolute(int column, const std::vector<Item>& a, const std::vector<Item>& b)
{
    if (a.empty() || b.empty())
        return a.empty() ? (b.empty() ? 0 : -1) : 1;
    const Key ka = KeyOf(a), kb = KeyOf(b);
    if (ka.rank != kb.rank)
        return ka.rank < kb.rank ? -1 : 1;
    if (ka.root != kb.root)
        return NaturalCompare(ka.root, kb.root);
    for (size_t k = 0;; ++k) {
        if (k == ka.names.size() || k == kb.names.size())
            return k == ka.names.size() ? (k == kb.names.size() ? 0 : -1) : 1;
        const bool lastA = k + 1 == ka.names.size(), lastB = k + 1 == kb.names.size();
        const bool folderA = lastA ? ka.lastIsFolder : true, folderB = lastB ? kb.lastIsFolder : true;
        if (ka.names[k] == kb.names[k] && folderA == folderB)
            continue;
        if (lastA && lastB && column)
            return CompareColumn(column, *ka.last, *kb.last);
        return CompareNames(ka.names[k], folderA, kb.names[k], folderB);
    }
}

} // namespace shellns

using namespace shellns;

namespace {

// The order of many lists below one of our folders, each list decoded once;
// false when a list is not one of ours (the caller then asks pair by pair).
// Below a file-system folder the type column names each item's type once.
bool SortItemLists(ItemOrder& folder, int column, bool descending, const std::vector<LPCITEMIDLIST>& lists,
    std::vector<std::size_t>& order)
{
    if (column < 0 || column > 3)
        return false;
    std::vector<std::vector<Item>> decoded(lists.size());
    for (std::size_t k = 0; k < lists.size(); ++k)
        if (!DecodeList(lists[k], decoded[k]))
            return false;
    // The type column names each file's type; it is found once per item.
    std::vector<std::string> types;
    const bool typesOnce = folder.ItemsCompareByColumn() && column == 2;
    if (typesOnce) {
        types.resize(lists.size());
        for (std::size_t k = 0; k < lists.size(); ++k)
            if (!decoded[k].empty())
                types[k] = FileTypeName(std::string(decoded[k].back().name), decoded[k].back().flags & kFolder);
    }
    const auto before = [&](std::size_t x, std::size_t y) {
        int c;
        if (typesOnce && decoded[x].size() == 1 && decoded[y].size() == 1) {
            const bool fx = decoded[x][0].flags & kFolder, fy = decoded[y][0].flags & kFolder;
            c = fx != fy ? (fx ? -1 : 1) : types[x].compare(types[y]);
            if (fx == fy && c == 0)
                c = NaturalCompare(decoded[x][0].name, decoded[y][0].name);
        } else {
            c = folder.CompareItems(column, decoded[x], decoded[y]);
        }
        return descending ? c > 0 : c < 0;
    };
    // Lists that come in order already (a folder's items, in the order
    // of their names) cost one comparison each.
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::stable_sort(order.begin(), order.end(), before);
    return true;
}

} // namespace

std::vector<std::size_t> ShellSortIdLists(IShellFolder* folder, LPARAM lParam, bool descending,
    const std::vector<LPCITEMIDLIST>& lists)
{
    std::vector<std::size_t> order(lists.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    if (!folder || lists.size() < 2)
        return order;
    auto* ours = dynamic_cast<ItemOrder*>(folder);
    if (ours && SortItemLists(*ours, static_cast<int>(lParam & SHCIDS_COLUMNMASK), descending, lists, order))
        return order;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
        const HRESULT hr = folder->CompareIDs(lParam, lists[x], lists[y]);
        if (FAILED(hr))
            return false;
        const int c = HRESULT_CODE_SHORT(hr);
        return descending ? c > 0 : c < 0;
    });
    return order;
}
