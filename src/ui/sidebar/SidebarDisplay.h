#pragma once

#include "app/ClientCore.h"

#include <QJsonValue>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The sidebar's rules and configured addresses, callable from its QML.
class SidebarDisplay : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // How a direct conversation reads for the signed-in user `me`: {text, othersCount, onePerson,
    // userId, name, image}; the last three describe the one person shown, when there is one.
    Q_INVOKABLE QVariantMap directMessageLabel(const QJsonValue &members, const QVariantMap &me) const;
    // Whether a `getMyRole` result grants the permission.
    Q_INVOKABLE bool hasPermission(const QJsonValue &role, const QString &key) const;
    // A server image path as an address: "http…" unchanged, else below the API server; empty for none.
    Q_INVOKABLE QString mediaUrl(vantu::app::ClientCore *core, const QString &path) const;
    // The companion applications' addresses of the running configuration.
    Q_INVOKABLE QString workspaceUrl(vantu::app::ClientCore *core) const;
    Q_INVOKABLE QString peopleUrl(vantu::app::ClientCore *core) const;
};

} // namespace vantu::ui
