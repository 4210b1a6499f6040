#pragma once

#include <QString>
#include <QUrl>

namespace vantu::config {

// What a click on a link asks for: the button, the held modifier keys, the link's target and its
// address. Every link in the interface goes through shouldOpenExternally().
struct LinkClick
{
    bool primaryButton = true;
    bool cancelledByHandler = false;
    bool ctrl = false;
    bool shift = false;
    bool meta = false;
    bool alt = false;
    QString target;
    QString href;
};

// The link rule: true only for the addresses the program may hand to the system's default
// handler: absolute http and https addresses with a host, mailto (without an attachment
// parameter) and tel. Everything else (javascript, file, smb, data, UNC paths, relative and
// protocol-relative addresses) is refused.
bool isExternalAddress(const QUrl &url);

// True when the address is handed to the system's default handler instead of being followed
// inside the program: a primary click, neither Meta nor Alt held, on a link with an address that
// opens a new window (target "_blank") or is clicked with Ctrl or Shift, whose scheme is http,
// https, mailto or tel.
bool shouldOpenExternally(const LinkClick &click);

} // namespace vantu::config
