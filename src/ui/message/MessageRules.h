#pragma once

#include <QObject>
#include <QSize>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The message row's rules for QML that are not about one record (see MessageRowRules.h): the
// thumbnail box, the pin toggle's text, what an edit saves.
class MessageRules : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int thumbnailMaxWidth READ thumbnailMaxWidth CONSTANT)
    Q_PROPERTY(int thumbnailMaxHeight READ thumbnailMaxHeight CONSTANT)
public:
    using QObject::QObject;

    int thumbnailMaxWidth() const;
    int thumbnailMaxHeight() const;

    Q_INVOKABLE QString pinText(bool pinned) const;
    // The trimmed body to save, or "" when there is nothing to save.
    Q_INVOKABLE QString editToSave(const QString &text) const;
    Q_INVOKABLE QSize thumbnailSize(const QSize &imageSize) const;
};

} // namespace vantu::ui
