/*
 * Keeps two bounded stacks of steps, each naming the range it wrote by relative positions and
 * holding the text to put back. record either merges a single-unit edit into the open step or
 * pushes a new one, and any new edit clears the redo stack. apply pops a step, resolves its range
 * in the current text, swaps the current contents for the saved text inside one transaction and
 * pushes the inverse step onto the other stack. Because restored text gets new ids, repoint moves
 * any stored position that named the old units onto the new ones.
 */
#include "slate/SlateUndoHistory.h"

#include <algorithm>

namespace vantu::slate {

namespace {

bool breaksGroup(const std::u16string &text)
{
    // Only a single unit other than a line feed keeps a group open: "a" continues it, while "ab"
    // and "\n" break it.
    return text.size() != 1 || text[0] == u'\n';
}

} // namespace

SlateUndoHistory::Step SlateUndoHistory::stepFor(uint64_t index, uint64_t writtenLength, std::u16string restore,
                                                 std::optional<crdt::Id> restoreFirst) const
{
    Step step;
    step.restoreFirst = restoreFirst;
    step.from = m_text.relativePosition(index);
    step.wroteSomething = writtenLength > 0;
    if (step.wroteSomething)
        step.to = m_text.relativePosition(index + writtenLength, -1);
    step.restore = std::move(restore);
    return step;
}

void SlateUndoHistory::push(std::deque<Step> &stack, Step step)
{
    stack.push_back(std::move(step));
    // Beyond SLATE_UNDO_LIMIT steps the oldest step is dropped.
    if (stack.size() > SLATE_UNDO_LIMIT)
        stack.pop_front();
}

void SlateUndoHistory::record(uint64_t index, const std::u16string &removed, const std::u16string &inserted,
                              std::optional<crdt::Id> removedFirst)
{
    if (removed.empty() && inserted.empty())
        return;
    m_redo.clear();
    if (m_open && !m_undo.empty()) {
        Step &top = m_undo.back();
        if (removed.empty() && !breaksGroup(inserted) && m_groupKind == GroupKind::Typing && top.wroteSomething) {
            // A typed unit joins the step only when it lands exactly where the step's written
            // range now ends, even if remote edits moved that place.
            const auto end = m_text.indexOf(top.to);
            if (end && *end == index) {
                top.to = m_text.relativePosition(index + 1, -1);
                return;
            }
        }
        if (inserted.empty() && !breaksGroup(removed) && m_groupKind == GroupKind::Deleting && !top.wroteSomething) {
            // Example: with a group end of 5, a backspace removes unit 4, so index + 1 equals 5.
            // The unit is prepended, and the start and group end move back to 4.
            if (index + 1 == m_groupEnd) { // backspace
                top.restore.insert(0, removed);
                top.restoreFirst = removedFirst;
                top.from = m_text.relativePosition(index);
                m_groupEnd = index;
                return;
            }
            if (index == m_groupEnd) { // delete forwards
                // A forward delete stays at the same index, so the removed unit is appended and
                // the group end is unchanged.
                top.restore += removed;
                return;
            }
        }
    }
    push(m_undo, stepFor(index, inserted.size(), removed, removedFirst));
    // Only single-unit typing or deleting without a line break leaves the group open for the next
    // edit.
    m_open = (removed.empty() && !breaksGroup(inserted)) || (inserted.empty() && !breaksGroup(removed));
    m_groupKind = removed.empty() ? GroupKind::Typing : GroupKind::Deleting;
    m_groupEnd = index;
}

std::optional<uint64_t> SlateUndoHistory::apply(std::deque<Step> &from, std::deque<Step> &to, crdt::Doc &doc,
                                                const void *origin)
{
    // Undo and redo close the group, so later typing does not merge into a restored step.
    m_open = false;
    while (!from.empty()) {
        Step step = std::move(from.back());
        from.pop_back();
        const auto start = m_text.indexOf(step.from);
        if (!start)
            continue; // its characters are gone from this document: nothing to revert
        uint64_t end = *start;
        if (step.wroteSomething) {
            const auto last = m_text.indexOf(step.to);
            // The end never precedes the start, even when the last written unit was moved or
            // deleted.
            end = std::max(*start, last.value_or(*start));
        }
        const std::u16string whole = m_text.toU16String();
        end = std::min<uint64_t>(end, whole.size());
        const uint64_t at = std::min<uint64_t>(*start, end);
        // The units now in the range become the restore text of the inverse step.
        const std::u16string written = whole.substr(at, end - at);
        const std::optional<crdt::Id> writtenFirst =
            end > at ? m_text.relativePosition(at).item : std::optional<crdt::Id>();
        doc.transact(
            [&] {
                if (end > at)
                    m_text.remove(at, end - at);
                if (!step.restore.empty())
                    m_text.insert(at, std::u16string_view(step.restore));
            },
            origin);
        // Restored units are new items, so positions still naming the removed run are moved onto
        // them.
        if (step.restoreFirst && !step.restore.empty())
            repoint(*step.restoreFirst, at, step.restore.size());
        push(to, stepFor(at, step.restore.size(), written, writtenFirst));
        // The caret goes to the end of the restored text.
        return at + step.restore.size();
    }
    return std::nullopt;
}

std::optional<uint64_t> SlateUndoHistory::undo(crdt::Doc &doc, const void *origin)
{
    return apply(m_undo, m_redo, doc, origin);
}

std::optional<uint64_t> SlateUndoHistory::redo(crdt::Doc &doc, const void *origin)
{
    return apply(m_redo, m_undo, doc, origin);
}

bool SlateUndoHistory::isLive(const crdt::RelativePosition &position) const
{
    const auto index = m_text.indexOf(position);
    // A position is live when its unit still exists, that is, when re-deriving a position at its
    // index gives the same item.
    return index && m_text.relativePosition(*index, position.assoc).item == position.item;
}

void SlateUndoHistory::repoint(const crdt::Id &oldFirst, uint64_t at, uint64_t length)
{
    const auto follow = [&](crdt::RelativePosition &position) {
        // Only positions inside the removed run [oldFirst.clock, oldFirst.clock + length) of the
        // same client that are no longer live move.
        if (!position.item || position.item->client != oldFirst.client || position.item->clock < oldFirst.clock ||
            position.item->clock - oldFirst.clock >= length || isLive(position))
            return;
        // Example: an oldFirst clock of 20, a length of 3 and a position clock of 21 give offset
        // 1, so the position moves to the unit at at + 1.
        const uint64_t offset = position.item->clock - oldFirst.clock;
        position.item = m_text.relativePosition(at + offset).item;
    };
    for (std::deque<Step> *stack : {&m_undo, &m_redo}) {
        for (Step &step : *stack) {
            follow(step.from);
            if (step.wroteSomething)
                follow(step.to);
        }
    }
}

void SlateUndoHistory::clear()
{
    m_undo.clear();
    m_redo.clear();
    m_open = false;
}

} // namespace vantu::slate
