#pragma once

#include <QList>
#include <QStringView>

namespace vantu::render {

// A mention written in a body's text: "@" followed by a user id (a UUID, with or without curly
// braces around it) or by an e-mail address. Exactly one of userId and email is set; the id is
// lower-cased.
struct MentionToken
{
    qsizetype start = 0;
    qsizetype length = 0;
    QString userId;
    QString email;
};

// The mention tokens of a piece of text, in order, not overlapping.
QList<MentionToken> findMentionTokens(QStringView text);

// The length of the e-mail address at the start of text (local part, "@", a domain of at least
// two labels), or 0 when there is none.
qsizetype emailLengthAt(QStringView text);

} // namespace vantu::render
