// The local undo history of one slate editor. Steps name their ranges by relative positions, so
// they still point at the right characters after other people's edits; only this client's own
// edits are recorded, and undoing one never touches text someone else wrote around it.
#pragma once

#include <Crdt.h>

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace vantu::slate {

inline constexpr std::size_t SLATE_UNDO_LIMIT = 500;

class SlateUndoHistory
{
public:
    explicit SlateUndoHistory(crdt::Text text)
        : m_text(text)
    {
    }

    // A local edit, recorded after the text changed: at `index`, `removed` was replaced by
    // `inserted`. Single-character typing and deleting next to the previous step join it, until a
    // line break.
    // `removedFirst`: the id the first removed unit had (read before the change).
    void record(uint64_t index, const std::u16string &removed, const std::u16string &inserted,
                std::optional<crdt::Id> removedFirst = std::nullopt);
    // The next edit starts a step of its own (the caret moved away, focus changed).
    void closeGroup() { m_open = false; }

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }

    // Reverts the newest step inside a transaction with `origin`; the caret place afterwards
    // (the end of what came back), or nothing when no step could be resolved.
    std::optional<uint64_t> undo(crdt::Doc &doc, const void *origin);
    std::optional<uint64_t> redo(crdt::Doc &doc, const void *origin);
    void clear();

private:
    // "Replace the units between `from` and `to` (what the step wrote) by `restore`".
    struct Step
    {
        crdt::RelativePosition from; // sticks to the first written unit, or the one after the place
        crdt::RelativePosition to;   // sticks to the last written unit (assoc −1)
        bool wroteSomething = false;
        std::u16string restore;
        // The id the first unit of `restore` had when it was removed; a run of one client's
        // consecutive units is what typing and deleting make, so the others follow by clock.
        std::optional<crdt::Id> restoreFirst;
    };
    Step stepFor(uint64_t index, uint64_t writtenLength, std::u16string restore,
                 std::optional<crdt::Id> restoreFirst) const;
    // Text that came back is new text: steps that named the units it replaces name the new ones.
    void repoint(const crdt::Id &oldFirst, uint64_t at, uint64_t length);
    bool isLive(const crdt::RelativePosition &position) const;
    std::optional<uint64_t> apply(std::deque<Step> &from, std::deque<Step> &to, crdt::Doc &doc, const void *origin);
    static void push(std::deque<Step> &stack, Step step);

    crdt::Text m_text;
    std::deque<Step> m_undo;
    std::deque<Step> m_redo;
    // The open group: typing continues where its last step ends; deleting continues at the place
    // of its last deletion (delete forwards) or just before it (backspace).
    bool m_open = false;
    enum class GroupKind { Typing, Deleting } m_groupKind = GroupKind::Typing;
    uint64_t m_groupEnd = 0;
};

} // namespace vantu::slate
