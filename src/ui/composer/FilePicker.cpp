#include "FilePicker.h"

#include <QApplication>
#include <QFileDialog>

namespace vantu::ui {

FilePicker::~FilePicker()
{
    if (m_dialog)
        m_dialog->deleteLater();
}

void FilePicker::open()
{
    // The chooser is a widget: only a program with a widget application can show it.
    if (m_dialog || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    m_dialog = new QFileDialog(nullptr, tr("Attach file"));
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The widget chooser reports local files by path (its address signal is the native chooser's).
    connect(m_dialog, &QFileDialog::filesSelected, this, [this](const QStringList &paths) {
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path));
        if (!urls.isEmpty())
            emit picked(urls);
    });
    m_dialog->open();
}

} // namespace vantu::ui
