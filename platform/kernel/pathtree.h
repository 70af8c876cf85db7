// What a run knows of the paths it made below its target folder, kept as a
// tree of their components: a folder's name is held once, however many
// paths pass through it, and what is known of every folder on a path is
// found in one walk along it. A path of any depth costs its own length,
// never its length once for each of its folders.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPathTree {
public:
    using TNode = std::uint32_t;
    static constexpr TNode kRoot = 0;  // the target folder itself
    static constexpr TNode kNone = std::numeric_limits<TNode>::max();

    using TId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
    // What the run put at a path.
    struct TMarks {
        bool MadeFolder = false;  // a folder the run made
        bool Link = false;        // a symbolic link the run made
        bool Written = false;     // a file the run wrote, Id its identity
        TId Id{};
        bool Made() const { return Link || Written; }
    };

    TPathTree();

    // The node of name in the folder parent; kNone when the run knows
    // nothing there (or parent is kNone).
    TNode Child(TNode parent, std::string_view name) const;
    // The same, added when missing.
    TNode AddChild(TNode parent, std::string_view name);
    // The node of a relative, '/'-separated, clean path ("" is kRoot).
    TNode Find(std::string_view rel) const;
    TNode Add(std::string_view rel);

    TMarks& Marks(TNode node) { return m_marks[node]; }
    // The marks of rel; all clear when the run knows nothing there.
    TMarks MarksOf(std::string_view rel) const;

private:
    // Children by their folder's node and their name: the name is looked up
    // as a view, with no copy.
    struct TKeyLess {
        using is_transparent = void;
        template <class A, class B>
        bool operator()(const A& a, const B& b) const
        {
            if (a.first != b.first)
                return a.first < b.first;
            return std::string_view(a.second) < std::string_view(b.second);
        }
    };
    std::map<std::pair<TNode, std::string>, TNode, TKeyLess> m_children;
    std::vector<TMarks> m_marks;  // by node
};
