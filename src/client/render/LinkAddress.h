#pragma once

#include <QString>
#include <QStringView>

namespace vantu::render {

// The address a link or image in a message body may keep. It is read the way a browser reads it:
// tabs and line breaks anywhere are dropped and control characters and spaces at both ends are
// trimmed (the parser has already decoded entities and backslash escapes). Returns that cleaned
// address when it is relative or its scheme is http, https, irc, ircs, mailto or xmpp (any case);
// a null string otherwise, and for empty addresses, addresses with control characters inside, and
// network paths ("//host", "\\host\share"), which have no page address here to be completed from.
QString allowedBodyAddress(QStringView address);

} // namespace vantu::render
