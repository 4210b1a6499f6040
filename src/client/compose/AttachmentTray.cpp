/*
 * A list model of the files picked for the next message, which the composer fills through addFile
 * and drains through uploadFiles and clear. addFile checks the file on disk and fills a PickedFile
 * with a fresh local id, a MIME type and, for images, a file URL preview. It then appends the file
 * inside insert notifications, while remove and clear announce their removals the same way. Every
 * change also emits countChanged, which the composer uses to recompute whether sending is
 * possible.
 */
#include "compose/AttachmentTray.h"

#include "compose/AttachmentRules.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace vantu::compose {

int AttachmentTray::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invalid root parent has rows.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant AttachmentTray::data(const QModelIndex &index, int role) const
{
    // Indexes from another model or out of range are rejected here, before at() is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const PickedFile &file = m_files.at(index.row());
    switch (role) {
    case LocalIdRole:
        return file.localId;
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case MimeTypeRole:
        return file.mimeType;
    case SizeRole:
        return file.size;
    case IsImageRole:
        // An image is recognised by its preview, which addFile sets only for image/ MIME types.
        return !file.preview.isEmpty();
    case PreviewRole:
        return file.preview;
    case TypeLabelRole:
        // The label is computed on every read rather than stored in PickedFile.
        return attachmentTypeLabel(file.name, file.mimeType);
    default:
        return {};
    }
}

QHash<int, QByteArray> AttachmentTray::roleNames() const
{
    return {{LocalIdRole, "localId"}, {NameRole, "name"},       {MimeTypeRole, "mimeType"},  {SizeRole, "size"},
            {IsImageRole, "isImage"}, {PreviewRole, "preview"}, {TypeLabelRole, "typeLabel"}};
}

QString AttachmentTray::addFile(const QString &path)
{
    const QFileInfo info(path);
    // These checks run before any row is added. A missing file, a directory or an unreadable file
    // returns a refusal and leaves the tray unchanged; an empty return means the file was
    // accepted.
    if (!info.isFile() || !info.isReadable())
        return info.fileName() + QStringLiteral(" could not be read.");
    // The comparison is strictly greater, so a file of exactly MAX_ATTACHMENT_BYTES is accepted.
    if (info.size() > MAX_ATTACHMENT_BYTES)
        return oversizeText(info.fileName(), info.size());
    PickedFile file;
    // Ids only increase within one tray and are never reused, so remove() by id cannot hit a later
    // file that took a removed file's id.
    file.localId = QString::number(m_nextId++);
    file.path = info.absoluteFilePath();
    file.name = info.fileName();
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    // The database's fallback type, used when nothing is recognised, is stored as an empty string
    // rather than under its name.
    file.mimeType = mime.isDefault() ? QString() : mime.name();
    file.size = info.size();
    if (file.mimeType.startsWith(QLatin1String("image/")))
        file.preview = QUrl::fromLocalFile(file.path);
    const int row = int(m_files.size());
    beginInsertRows({}, row, row);
    m_files.append(file);
    endInsertRows();
    emit countChanged();
    return {};
}

void AttachmentTray::remove(const QString &localId)
{
    // This is a linear search; an unknown id removes nothing and emits nothing.
    for (int row = 0; row < m_files.size(); ++row) {
        if (m_files.at(row).localId != localId)
            continue;
        beginRemoveRows({}, row, row);
        m_files.removeAt(row);
        endRemoveRows();
        emit countChanged();
        return;
    }
}

void AttachmentTray::clear()
{
    // An empty tray returns early because beginRemoveRows(0, -1) would be an invalid range.
    if (m_files.isEmpty())
        return;
    beginRemoveRows({}, 0, int(m_files.size()) - 1);
    m_files.clear();
    endRemoveRows();
    emit countChanged();
}

QList<api::UploadFile> AttachmentTray::uploadFiles() const
{
    QList<api::UploadFile> files;
    for (const PickedFile &file : m_files)
        files.append({file.name, file.mimeType, {}, file.path});
    return files;
}

} // namespace vantu::compose
