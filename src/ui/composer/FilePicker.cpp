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
    m_dialog = new QFileDialog(nullptr, QStringLiteral("Attach file"));
    m_dialog->setFileMode(QFileDialog::ExistingFiles);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QFileDialog::urlsSelected, this, [this](const QList<QUrl> &urls) {
        if (!urls.isEmpty())
            emit picked(urls);
    });
    m_dialog->open();
}

} // namespace vantu::ui
