// The files picked for the next message, in the order picked. Images carry a local preview
// address (the file itself, read by the thumbnail); removing a file or clearing the tray releases
// its preview, since nothing refers to the address any more.
#pragma once

#include "api/RequestDescription.h"

#include <QAbstractListModel>
#include <QUrl>

namespace vantu::compose {

struct PickedFile
{
    QString localId;
    QString path;
    QString name;
    QString mimeType;
    qint64 size = 0;
    QUrl preview; // images only
};

class AttachmentTray : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        LocalIdRole = Qt::UserRole + 1,
        NameRole,
        MimeTypeRole,
        SizeRole,
        IsImageRole,
        PreviewRole,
        TypeLabelRole
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Appends the local file; returns the refusal text when it is too large or unreadable.
    QString addFile(const QString &path);
    Q_INVOKABLE void remove(const QString &localId);
    void clear();

    const QList<PickedFile> &files() const { return m_files; }
    // The files as the outbox takes them, in tray order.
    QList<api::UploadFile> uploadFiles() const;

signals:
    void countChanged();

private:
    QList<PickedFile> m_files;
    int m_nextId = 1;
};

} // namespace vantu::compose
