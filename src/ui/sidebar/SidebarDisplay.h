#pragma once

#include "app/ClientCore.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The configured addresses the sidebar's footer opens.
class SidebarDisplay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // The companion applications' addresses of the running configuration (the built-in ones
    // without a client core).
    Q_INVOKABLE QString workspaceUrl(vantu::app::ClientCore *core) const;
    Q_INVOKABLE QString peopleUrl(vantu::app::ClientCore *core) const;
};

} // namespace vantu::ui
