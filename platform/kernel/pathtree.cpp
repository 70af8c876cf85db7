/*
 * Maps clean relative paths to small integer nodes, one node per component within its folder, and
 * keeps each node's TMarks in a vector indexed by node. Add and Find split a path at '/' and walk
 * it from kRoot with AddChild or Child, so the marks of every folder on the way are reached in one
 * pass.
 */
#include "pathtree.h"

#include <stdexcept>

// Node 0 is the root, so its marks slot exists before any path is added.
TPathTree::TPathTree() : m_marks(1) {}

TPathTree::TNode TPathTree::Child(TNode parent, std::string_view name) const
{
    if (parent == kNone)
        return kNone;
    const auto it = m_children.find(std::pair<TNode, std::string_view>(parent, name));
    return it == m_children.end() ? kNone : it->second;
}

TPathTree::TNode TPathTree::AddChild(TNode parent, std::string_view name)
{
    const std::pair<TNode, std::string_view> key(parent, name);
    auto it = m_children.lower_bound(key);
    // The first entry not less than the key is equal to it when the key is not less than it
    // either: the name is already known under this parent.
    if (it != m_children.end() && !TKeyLess()(key, it->first))
        return it->second;
    // kNone is never handed out, so every real node stays below it.
    if (m_marks.size() >= kNone)
        throw std::length_error("too many paths");
    const auto node = static_cast<TNode>(m_marks.size());
    m_marks.emplace_back();
    // The key stores its own copy of the name, because the caller's view need not outlive the
    // tree.
    m_children.emplace_hint(it, std::pair<TNode, std::string>(parent, std::string(name)), node);
    return node;
}

namespace {

// Calls step(component) for every component of rel, from the top, while it
// answers true.
template <class Step>
void EachComponent(std::string_view rel, Step step)
{
    size_t start = 0;
    while (start < rel.size()) {
        size_t end = rel.find('/', start);
        // "a/b" gives "a" then "b"; "" gives no component at all, so Find("") is kRoot.
        if (end == std::string_view::npos)
            end = rel.size();
        if (!step(rel.substr(start, end - start)))
            return;
        start = end + 1;
    }
}

}  // namespace

TPathTree::TNode TPathTree::Find(std::string_view rel) const
{
    TNode node = kRoot;
    EachComponent(rel, [&](std::string_view name) {
        node = Child(node, name);
        // The walk stops at the first unknown component, and kNone stays the answer.
        return node != kNone;
    });
    return node;
}

TPathTree::TNode TPathTree::Add(std::string_view rel)
{
    TNode node = kRoot;
    EachComponent(rel, [&](std::string_view name) {
        node = AddChild(node, name);
        return true;
    });
    return node;
}

TPathTree::TMarks TPathTree::MarksOf(std::string_view rel) const
{
    const TNode node = Find(rel);
    return node == kNone ? TMarks{} : m_marks[node];
}
