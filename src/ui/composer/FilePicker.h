// The system file chooser for the composer's "Attach file": several files at once, and a fresh
// chooser for every pick so the same file can be picked again.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QFileDialog;

namespace vantu::ui {

class FilePicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    ~FilePicker() override;

    Q_INVOKABLE void open();

signals:
    void picked(const QList<QUrl> &files);

private:
    QPointer<QFileDialog> m_dialog;
};

} // namespace vantu::ui
