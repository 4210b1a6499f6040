#pragma once

// Helpers shared by the editing operations' source files.

#include "ComposeDocument.h"
#include "MentionChips.h"

#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextDocument>

#include <functional>
#include <optional>

namespace vantu::compose::detail {

// The format of the character at `position`, if a character of a block's text is there.
std::optional<QTextCharFormat> formatOfCharAt(const QTextDocument &document, int position);
QTextCharFormat withoutChip(QTextCharFormat format);
// Calls `visit` for every piece of [start, end) with one character format (gathered before the first call).
void forEachFragment(QTextDocument *document, int start, int end,
                     const std::function<void(int, int, const QTextCharFormat &)> &visit);
void setFormatOn(QTextDocument *document, int start, int end, const QTextCharFormat &format);
// The stretch around `position` (in its block) whose characters link to `href`.
TextRange linkRange(const QTextDocument &document, int position, const QString &href);
// Web and e-mail addresses in plain text.
const QRegularExpression &addressPattern();
// Makes the web and e-mail addresses in [start, end) links, unless part of one is code, a chip or a link.
void linkifyAddresses(QTextDocument *document, int start, int end);

} // namespace vantu::compose::detail
