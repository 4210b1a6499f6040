#pragma once

#include "slate/RemoteCursorModel.h"
#include "slate/SlateEditorSession.h"
#include "slate/SlatePickerModel.h"

#include <QPointer>
#include <QQuickTextDocument>
#include <QtQml/qqml.h>

// The slate views' core objects as QML types: the editor's session (which takes the editor's
// document), the picker's rows, the remote cursors and the record rules.
namespace vantu::ui {

class SlateEditorItemSession : public vantu::slate::SlateEditorSession
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SlateEditorSession)
    // The TextEdit's document; bound to the slate's shared text while a stream is attached.
    Q_PROPERTY(QQuickTextDocument *textDocument READ textDocument WRITE setTextDocument NOTIFY textDocumentChanged)
public:
    explicit SlateEditorItemSession(QObject *parent = nullptr)
        : vantu::slate::SlateEditorSession(parent)
    {
    }
    QQuickTextDocument *textDocument() const { return m_textDocument; }
    void setTextDocument(QQuickTextDocument *document)
    {
        if (document == m_textDocument)
            return;
        m_textDocument = document;
        setDocument(document ? document->textDocument() : nullptr);
        emit textDocumentChanged();
    }

signals:
    void textDocumentChanged();

private:
    QPointer<QQuickTextDocument> m_textDocument;
};

struct SlatePickerModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::slate::SlatePickerModel)
    QML_NAMED_ELEMENT(SlatePickerModel)
};

struct RemoteCursorModelForeign
{
    Q_GADGET
    QML_FOREIGN(vantu::slate::RemoteCursorModel)
    QML_NAMED_ELEMENT(RemoteCursorModel)
    QML_UNCREATABLE("handed out by a slate editor")
};

// The record rules the slate header and card need, once per record.
class SlateRecords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int titleMax READ titleMax CONSTANT)
public:
    using QObject::QObject;
    static int titleMax();
    Q_INVOKABLE static bool isArchived(const QVariant &record);
    // The title to send, or "" when nothing should be sent.
    Q_INVOKABLE static QString titleToSave(const QString &typed, const QString &current);
};

} // namespace vantu::ui
