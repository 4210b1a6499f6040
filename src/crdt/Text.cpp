/*
 * Implements the shared text on the document's linked item list: string items, embeds, nested
 * types and format markers whose key and value switch an attribute for the items that follow.
 * Positions are found by walking that list, counting live non-marker lengths and collecting
 * attributes from live markers. A cached cursor item and index shortens the walk while the text
 * has no formatting. insert and remove each run inside a transaction begun and committed on the
 * DocImpl, integrate or delete items there, and then update the cursor. Relative positions name an
 * item id plus a side and are turned back into indexes by summing live lengths to their left.
 */
#include "Text.h"

#include "Doc_p.h"

#include <algorithm>

namespace vantu::crdt {

using detail::Item;
using detail::Type;

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>; // key -> JSON value text

const std::string *findAttr(const Attributes &attrs, const std::string &key)
{
    for (const auto &[k, v] : attrs)
        if (k == key)
            return &v;
    return nullptr;
}

// A value of "null" clears the key instead of being stored, so each key appears at most once and
// only with a non-null value.
void setAttr(Attributes &attrs, const std::string &key, const std::string &value)
{
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it->first == key) {
            if (value == "null")
                attrs.erase(it);
            else
                it->second = value;
            return;
        }
    }
    if (value != "null")
        attrs.emplace_back(key, value);
}

bool isFormat(const Item *it)
{
    return it->content.kind == ContentKind::Format;
}
const std::string &formatKey(const Item *it)
{
    return it->content.payload->key;
}
const std::string &formatValue(const Item *it)
{
    return it->content.payload->data;
}

// Values compare as peers compare them: equal text, except that objects are never the same value.
bool sameAttrValue(const std::string &a, const std::string &b)
{
    // Empty texts count as equal; texts opening with '{' or '[' never match, so such markers are
    // never treated as redundant.
    return a == b && (a.empty() || (a[0] != '{' && a[0] != '['));
}

// left and right bracket a gap between items, index is the text index of that gap, and attrs is
// the formatting in effect there.
struct TextPosition
{
    Item *left = nullptr;
    Item *right = nullptr;
    uint64_t index = 0;
    Attributes attrs;

    void forward()
    {
        // Format markers only change attrs; any other live item moves index forward by its length.
        if (isFormat(right)) {
            if (!right->deleted)
                setAttr(attrs, formatKey(right), formatValue(right));
        } else if (!right->deleted) {
            index += right->length;
        }
        left = right;
        right = right->right;
    }
};

void findNext(detail::DocImpl &d, TextPosition &pos, uint64_t count)
{
    // Stops as soon as count reaches 0, so markers sitting right at the index stay to the right of
    // pos.
    while (pos.right && count > 0) {
        Item *r = pos.right;
        if (isFormat(r)) {
            if (!r->deleted)
                setAttr(pos.attrs, formatKey(r), formatValue(r));
        } else if (!r->deleted) {
            // Splits r so that an item begins count clocks into it; the length read next is r's
            // length after that call, so the walk can stop at the requested index instead of after
            // the whole item.
            if (count < r->length)
                d.cleanStart({r->id.client, r->id.clock + count});
            pos.index += r->length;
            count -= r->length;
        }
        pos.left = r;
        pos.right = r->right;
    }
}

TextPosition findPosition(detail::DocImpl &d, Type *t, uint64_t index)
{
    TextPosition pos;
    // The cursor path collects no attributes, so it is only used while the text has no formatting.
    if (!t->hasFormatting && t->cursorItem) {
        Item *p = t->cursorItem;
        uint64_t pidx = t->cursorIndex;
        const uint64_t distance = pidx > index ? pidx - index : index - pidx;
        // Used only when walking from the cursor is no longer than walking from the start.
        // Example: cursor at 10 and target 7: step left over live items until pidx is at most 7
        // (say 5 after a 5-unit item), then findNext walks the remaining 2.
        if (distance <= index) {
            while (pidx > index && p->left) {
                p = p->left;
                if (p->live())
                    pidx -= p->length;
            }
            pos.left = p->left;
            pos.right = p;
            pos.index = pidx;
            findNext(d, pos, index - pidx);
            return pos;
        }
    }
    pos.right = t->start;
    findNext(d, pos, index);
    return pos;
}

void rememberCursor(Type *t, const TextPosition &pos)
{
    // A cached position would lack the attributes, so formatted texts drop it.
    if (t->hasFormatting) {
        t->invalidateCursor();
    } else if (pos.right) {
        t->cursorItem = pos.right;
        t->cursorIndex = pos.index;
    } else if (pos.left) {
        t->cursorItem = pos.left;
        // At the end of the text the left item is cached, together with the index where it starts.
        t->cursorIndex = pos.index - (pos.left->live() ? pos.left->length : 0);
    } else {
        t->invalidateCursor();
    }
}

// After a delete, format markers left without text between them are removed, as rich-text peers do.
void cleanupFormattingGap(detail::DocImpl &d, Item *start, Item *curr, const Attributes &startAttrs,
                          Attributes &currAttrs)
{
    // The first loop finds end, the first live countable item after start, and records per key the
    // last live marker in the gap before it.
    Item *end = start;
    std::vector<std::pair<std::string, const Item *>> endFormats;
    while (end && (!end->countable() || end->deleted)) {
        if (!end->deleted && isFormat(end)) {
            bool found = false;
            for (auto &[k, v] : endFormats)
                if (k == formatKey(end)) {
                    v = end;
                    found = true;
                }
            if (!found)
                endFormats.emplace_back(formatKey(end), end);
        }
        end = end->right;
    }
    bool reachedCurr = false;
    // Example: deleting b from a, bold, b, unbold, c puts start at the bold marker and curr at the
    // unbold one. Bold is not the last bold marker and is deleted, so currAttrs loses bold. Unbold
    // matches the start's null and is deleted too.
    for (Item *s = start; s && s != end; s = s->right) {
        if (curr == s)
            reachedCurr = true;
        if (s->deleted || !isFormat(s))
            continue;
        const std::string &key = formatKey(s);
        const std::string &value = formatValue(s);
        const std::string *startValue = findAttr(startAttrs, key);
        const std::string startText = startValue ? *startValue : "null";
        const Item *endFormat = nullptr;
        for (auto &[k, v] : endFormats)
            if (k == key)
                endFormat = v;
        // A marker survives only if it is the last one for its key in the gap and changes the
        // value in effect at start.
        if (endFormat != s || sameAttrValue(startText, value)) {
            d.deleteItem(s);
            const std::string *currValue = findAttr(currAttrs, key);
            // If the deleted marker had set the value curr saw, curr falls back to the start
            // value.
            if (!reachedCurr && sameAttrValue(currValue ? *currValue : "null", value) &&
                !sameAttrValue(startText, value))
                setAttr(currAttrs, key, startText);
        }
        if (!reachedCurr && !s->deleted)
            setAttr(currAttrs, key, value);
    }
}

} // namespace

uint64_t Text::length() const
{
    return type_->length;
}

std::u16string Text::toU16String() const
{
    std::u16string out;
    // Only live string items add text; embeds, nested types and markers are skipped, here and in
    // toString.
    for (const Item *it = type_->start; it; it = it->right)
        if (!it->deleted && it->content.kind == ContentKind::String)
            out += it->content.text;
    return out;
}

std::string Text::toString() const
{
    std::string out;
    for (const Item *it = type_->start; it; it = it->right)
        if (!it->deleted && it->content.kind == ContentKind::String)
            out += utf16ToUtf8(it->content.text);
    return out;
}

Status Text::insert(uint64_t index, std::string_view utf8)
{
    if (!isValidUtf8(utf8))
        return Error{ErrorCode::InvalidUtf8, "text to insert is not valid UTF-8"};
    return insert(index, std::u16string_view(utf8ToUtf16(utf8)));
}

Status Text::insert(uint64_t index, std::u16string_view text)
{
    // index may equal length, which appends; empty text returns before any transaction starts.
    if (index > type_->length)
        return Error{ErrorCode::OutOfRange, "insert position past the end of the text"};
    if (text.empty())
        return {};
    detail::DocImpl &d = *doc_;
    d.begin(nullptr, true);
    TextPosition pos = findPosition(d, type_, index);
    // Plain text takes the formatting in effect here; step over tombstones and markers that agree.
    const Attributes wanted = pos.attrs;
    // Stepping over tombstones and agreeing markers places the new item after them, so it inherits
    // exactly wanted; a marker that would change the formatting stops the walk.
    while (pos.right) {
        Item *r = pos.right;
        if (r->deleted) {
            pos.forward();
            continue;
        }
        if (isFormat(r)) {
            const std::string *w = findAttr(wanted, formatKey(r));
            if ((w ? *w : std::string("null")) == formatValue(r)) {
                pos.forward();
                continue;
            }
        }
        break;
    }
    Item *it = d.pool.alloc();
    // The new item takes the next clock this client has not yet used.
    it->id = {d.clientId, d.state(d.clientId)};
    it->length = text.size();
    it->left = pos.left;
    it->right = pos.right;
    if (pos.left) {
        it->hasOrigin = true;
        // origin is the last clock of the left item and rightOrigin the first clock of the right
        // one.
        it->origin = pos.left->lastId();
    }
    if (pos.right) {
        it->hasRightOrigin = true;
        it->rightOrigin = pos.right->id;
    }
    it->parent = type_;
    it->content.kind = ContentKind::String;
    it->content.text.assign(text);
    d.integrate(it, 0);
    // The left neighbour is read back from the integrated item; pos.index, unchanged by the skip
    // loop, is where the new item starts, and the cursor records that.
    pos.left = it->left;
    pos.right = it;
    rememberCursor(type_, pos);
    d.commit();
    return {};
}

Status Text::remove(uint64_t index, uint64_t length)
{
    // As in insert, index may equal length; then there is nothing to delete.
    if (index > type_->length)
        return Error{ErrorCode::OutOfRange, "delete position past the end of the text"};
    if (length == 0)
        return {};
    detail::DocImpl &d = *doc_;
    d.begin(nullptr, true);
    TextPosition pos = findPosition(d, type_, index);
    const Attributes startAttrs = pos.attrs;
    Item *start = pos.right;
    uint64_t remaining = length;
    while (remaining > 0 && pos.right) {
        Item *r = pos.right;
        if (!r->deleted) {
            const auto kind = r->content.kind;
            // Only strings, embeds and nested types are deleted and counted; forward still passes
            // markers, which keeps pos.attrs current for the cleanup.
            if (kind == ContentKind::String || kind == ContentKind::Embed || kind == ContentKind::Type) {
                // A partial last item is cut so that only the remaining units are deleted.
                if (remaining < r->length)
                    d.cleanStart({r->id.client, r->id.clock + remaining});
                remaining -= r->length;
                d.deleteItem(r);
            }
        }
        pos.forward();
    }
    // start is null when index is the end of the text.
    if (start && type_->hasFormatting)
        cleanupFormattingGap(d, start, pos.right, startAttrs, pos.attrs);
    rememberCursor(type_, pos);
    d.commit();
    return {};
}

RelativePosition Text::relativePosition(uint64_t index, int64_t assoc) const
{
    RelativePosition rp;
    rp.assoc = assoc;
    if (type_->item)
        rp.type = type_->item->id;
    else
        rp.tname = type_->name;
    // With assoc < 0 the position targets the unit before index; at index 0 there is none, and
    // item stays unset, which indexOf maps to 0.
    if (assoc < 0) {
        if (index == 0)
            return rp;
        --index;
    }
    // Example: a live item at clock 5 holding "abc": index 2 with assoc 0 gives clock 7, and with
    // assoc -1 clock 6.
    for (const Item *t = type_->start; t; t = t->right) {
        if (t->live()) {
            if (t->length > index) {
                rp.item = Id{t->id.client, t->id.clock + index};
                return rp;
            }
            index -= t->length;
        }
        // Past the last item with assoc < 0 its last id is used; with assoc >= 0 item stays unset,
        // which means the end.
        if (!t->right && assoc < 0) {
            rp.item = t->lastId();
            return rp;
        }
    }
    return rp;
}

std::optional<uint64_t> Text::indexOf(const RelativePosition &position) const
{
    // The item must still be known, not collected, and belong to this text; a name must match a
    // root text and a type id a nested one.
    if (position.item) {
        const Item *it = doc_->findItem(*position.item);
        if (!it || it->isGc() || it->parent != type_)
            return std::nullopt;
    } else if (position.tname) {
        if (type_->item || *position.tname != type_->name)
            return std::nullopt;
    } else if (position.type) {
        if (!type_->item || !(type_->item->id == *position.type))
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    uint64_t index = 0;
    if (position.item) {
        const Item *it = doc_->findItem(*position.item);
        // While this text's own item is deleted, every position maps to 0.
        if (!(type_->item && type_->item->deleted)) {
            if (it->live())
                index = position.item->clock - it->id.clock + (position.assoc >= 0 ? 0 : 1);
            for (const Item *n = it->left; n; n = n->left)
                if (n->live())
                    index += n->length;
        }
        return index;
    }
    // Without an item, assoc >= 0 means the end and assoc < 0 the start.
    return position.assoc >= 0 ? type_->length : 0;
}

} // namespace vantu::crdt

namespace vantu::crdt {

uint64_t Text::observe(TextObserver observer)
{
    // Ids come from one counter on the document, so they differ across all of its texts.
    const uint64_t id = doc_->nextTextObserverId++;
    type_->observers.emplace_back(id, std::move(observer));
    return id;
}

void Text::unobserve(uint64_t id)
{
    auto &obs = type_->observers;
    // Removing an unknown id does nothing.
    obs.erase(std::remove_if(obs.begin(), obs.end(), [id](const auto &o) { return o.first == id; }), obs.end());
}

} // namespace vantu::crdt
