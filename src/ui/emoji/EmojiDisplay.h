#pragma once

#include "app/ClientCore.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// Display rules of the emoji module callable from QML.
class EmojiDisplay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The address of a server-supplied image path (a channel icon): unchanged when it starts with
    // "http", else relative to the core's server; empty for an empty path or without a core.
    Q_INVOKABLE QString mediaUrl(vantu::app::ClientCore *core, const QString &path) const;
};

} // namespace vantu::ui
