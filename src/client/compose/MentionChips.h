#pragma once

// Keeps the mention chips of an editor's document whole. A chip is ordinary text with the chip's
// identity in its character format (ComposeDocument.h), so editing could cut into it; after every
// change of content the guard repairs what the change did to a chip:
// - text typed right after or before a chip (which inherits the chip's format) becomes plain text;
// - text typed inside a chip moves out, after it;
// - a chip that lost characters (Backspace at its end, a selection cutting into it) is removed whole.
// Repairs join the change's undo step. mentionChipAt lets the editor keep its caret out of chips.

#include <QObject>
#include <QPointer>
#include <QTextDocument>

#include <optional>

namespace vantu::compose {

struct TextRange
{
    int start = 0;
    int end = 0;
    bool operator==(const TextRange &) const = default;
};

// The chip that `position` lies strictly inside (not at its edges), if any.
std::optional<TextRange> mentionChipAt(const QTextDocument &document, int position);

// Repairs every damaged chip in the document; returns whether anything changed.
bool repairMentionChips(QTextDocument *document);

class MentionChipGuard : public QObject
{
    Q_OBJECT
public:
    explicit MentionChipGuard(QTextDocument *document);

private:
    void repair();

    QPointer<QTextDocument> m_document;
    bool m_repairing = false;
};

} // namespace vantu::compose
