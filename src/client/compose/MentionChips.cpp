/*
 * Finds each chip as a span of neighbouring fragments in one block that carry the mention user-id
 * property and share a serial, then compares the span's current text with the text saved when the
 * chip was made. repairMentionChips fixes at most one span per pass and then scans the block
 * again, because every repair moves the positions after it. MentionChipGuard runs that repair on
 * every contentsChanged of its document. mentionChipAt uses the same span search to locate the
 * chip around a position.
 */
#include "MentionChips.h"

#include "ComposeDocument.h"
#include "EditorCommands_p.h"

#include <QTextBlock>
#include <QTextCursor>

#include <vector>

namespace vantu::compose {

namespace {

using detail::withoutChip;

// One chip's stretch of text as it is now: consecutive fragments of a block with the same chip serial.
struct ChipSpan
{
    int start = 0;
    int end = 0;
    QString text;
    QString original; // "@" + label when the chip was made
    QTextCharFormat format;
};

std::vector<ChipSpan> chipSpansOf(const QTextBlock &block)
{
    std::vector<ChipSpan> spans;
    QVariant serial;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (!format.hasProperty(MENTION_USER_ID_PROPERTY)) {
            serial = QVariant();
            continue;
        }
        const QVariant fragmentSerial = format.property(MENTION_SERIAL_PROPERTY);
        // A fragment joins the previous span only if it has the same valid serial and starts
        // exactly where that span ends. Two chips of different serials that touch stay apart, and
        // plain text between fragments resets the serial.
        if (!spans.empty() && serial.isValid() && serial == fragmentSerial && spans.back().end == fragment.position()) {
            spans.back().end += fragment.length();
            spans.back().text += fragment.text();
            continue;
        }
        serial = fragmentSerial;
        // original comes from MENTION_TEXT_PROPERTY, and an empty original always leads to removal
        // unless the text is equally empty.
        spans.push_back(ChipSpan{fragment.position(), fragment.position() + fragment.length(), fragment.text(),
                                 format.stringProperty(MENTION_TEXT_PROPERTY), format});
    }
    return spans;
}

void setPlain(QTextDocument *document, int start, int end, const QTextCharFormat &chipFormat)
{
    QTextCursor cursor(document);
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    // The text stays, but its format goes through withoutChip, so it no longer counts as part of
    // the chip.
    cursor.setCharFormat(withoutChip(chipFormat));
}

// Repairs one chip; returns whether the document changed.
bool repairChip(QTextDocument *document, const ChipSpan &span)
{
    const QString &original = span.original;
    const QString &text = span.text;
    if (text == original)
        return false;
    // Example: original "@Ana" and text "@Ana x", from typing after the chip; the range from
    // start+4 to end becomes plain.
    if (!original.isEmpty() && text.startsWith(original)) {
        setPlain(document, span.start + int(original.size()), span.end, span.format);
        return true;
    }
    // Example: text "x@Ana"; only the first span length minus 4 characters become plain.
    if (!original.isEmpty() && text.endsWith(original)) {
        setPlain(document, span.start, span.end - int(original.size()), span.format);
        return true;
    }
    QTextCursor cursor(document);
    cursor.setPosition(span.start);
    cursor.setPosition(span.end, QTextCursor::KeepAnchor);
    // The whole span is selected, so the insertText calls below replace it and removeSelectedText
    // deletes it.
    qsizetype prefix = 0;
    while (prefix < text.size() && prefix < original.size() && text[prefix] == original[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The suffix is capped at the length left after the prefix, so the prefix and suffix never
    // overlap. Example: original "@Ana" and text "@Axna" give prefix 2 and suffix 2, which sum to
    // 4, the original's size.
    while (suffix < text.size() - prefix && suffix < original.size() - prefix &&
           text[text.size() - 1 - suffix] == original[original.size() - 1 - suffix])
        ++suffix;
    if (!original.isEmpty() && text.size() > original.size() && prefix + suffix == original.size()) {
        // Typed inside the chip: the chip stays whole and the typed text follows it.
        const QString typed = text.mid(prefix, text.size() - original.size());
        // Continuing the example, typed = mid(2, 5-4) = "x", and the span becomes "@Ana" as a chip
        // followed by "x" as plain text.
        cursor.insertText(original, span.format);
        cursor.insertText(typed, withoutChip(span.format));
        return true;
    }
    // The chip lost characters: it goes whole.
    cursor.removeSelectedText();
    // Reached when the text is shorter than the original or differs in its middle, e.g. "@An".
    return true;
}

} // namespace

std::optional<TextRange> mentionChipAt(const QTextDocument &document, int position)
{
    const QTextBlock block = document.findBlock(position);
    if (!block.isValid())
        return std::nullopt;
    // Only strictly inside: for a chip spanning 10..15, positions 10 and 15 give nullopt and 12
    // gives {10, 15}.
    for (const ChipSpan &span : chipSpansOf(block))
        if (span.start < position && position < span.end)
            return TextRange{span.start, span.end};
    return std::nullopt;
}

bool repairMentionChips(QTextDocument *document)
{
    if (!document)
        return false;
    bool changed = false;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        // Repairs change positions; the spans are found again after each one.
        for (int guard = 0; guard < block.length() + 1; ++guard) {
            bool repaired = false;
            for (const ChipSpan &span : chipSpansOf(block)) {
                if (repairChip(document, span)) {
                    repaired = true;
                    break;
                }
            }
            if (!repaired)
                break;
            changed = true;
        }
    }
    return changed;
}

MentionChipGuard::MentionChipGuard(QTextDocument *document)
    : QObject(document)
    , m_document(document)
{
    // The guard is a child of the document, so it is destroyed with it; m_document is a QPointer
    // as well.
    connect(document, &QTextDocument::contentsChanged, this, &MentionChipGuard::repair);
}

void MentionChipGuard::repair()
{
    // The repair's own edits emit contentsChanged while it runs; the flag makes those nested calls
    // return at once.
    if (m_repairing || !m_document)
        return;
    m_repairing = true;
    QTextCursor cursor(m_document);
    cursor.joinPreviousEditBlock(); // the repair is part of the edit that made it necessary
    repairMentionChips(m_document);
    cursor.endEditBlock();
    m_repairing = false;
}

} // namespace vantu::compose
