#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The shared display rules, callable from QML.
class Display : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString initials(const QString &name) const;
    // [start colour, end colour] of the name's gradient.
    Q_INVOKABLE QVariantList gradient(const QString &name) const;
    // Times are ISO 8601 texts from the server.
    Q_INVOKABLE QString relativeTime(const QString &iso) const;
    Q_INVOKABLE QString strictRelativeTime(const QString &iso) const;
    Q_INVOKABLE QString formatDate(const QString &iso, const QString &pattern) const;
};

} // namespace vantu::ui
