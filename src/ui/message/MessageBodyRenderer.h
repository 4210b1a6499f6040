#pragma once

#include <QColor>
#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "app/UserSession.h"

namespace vantu::ui {

// A message body as rich text for a QML Text: rendered once per body, member names and colours
// through the session's render cache, so a row that scrolls back into view is not rendered again.
class MessageBodyRenderer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The cache lives with the signed-in user's session; without one a cache of this thread's serves.
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY bodyChanged)
    // listChannelMembers records; empty for bodies drawn without names (pending rows).
    Q_PROPERTY(QVariantList members READ members WRITE setMembers NOTIFY membersChanged)
    // Adds "(edited)" after the last line.
    Q_PROPERTY(bool edited READ edited WRITE setEdited NOTIFY editedChanged)
    Q_PROPERTY(QColor textColor MEMBER m_text WRITE setTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor mutedColor MEMBER m_muted WRITE setMutedColor NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground MEMBER m_codeBackground WRITE setCodeBackground NOTIFY styleChanged)
    Q_PROPERTY(QColor mentionColor MEMBER m_mention WRITE setMentionColor NOTIFY styleChanged)
    Q_PROPERTY(QColor linkColor MEMBER m_link WRITE setLinkColor NOTIFY styleChanged)
    Q_PROPERTY(QString richText READ richText NOTIFY richTextChanged)
public:
    using QObject::QObject;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    QString body() const { return m_body; }
    void setBody(const QString &body);
    QVariantList members() const { return m_members; }
    void setMembers(const QVariantList &members);
    bool edited() const { return m_edited; }
    void setEdited(bool edited);
    void setTextColor(const QColor &colour);
    void setMutedColor(const QColor &colour);
    void setCodeBackground(const QColor &colour);
    void setMentionColor(const QColor &colour);
    void setLinkColor(const QColor &colour);
    // Rendered on the first read after the inputs settle: while QML creates the object nothing is
    // rendered, and later changes made together (a theme switch) are announced once.
    QString richText() const;

    // The user id of a mention chip's link, or "" for any other link.
    Q_INVOKABLE static QString mentionUserId(const QString &link);

    void classBegin() override;
    void componentComplete() override;

signals:
    void sessionChanged();
    void bodyChanged();
    void membersChanged();
    void editedChanged();
    void styleChanged();
    void richTextChanged();

private:
    void setColour(QColor &target, const QColor &colour);
    void invalidate();

    QPointer<app::UserSession> m_session;
    QString m_body;
    QVariantList m_members;
    QJsonArray m_memberRecords;
    bool m_edited = false;
    QColor m_text, m_muted, m_codeBackground, m_mention, m_link;
    mutable QString m_richText;
    mutable bool m_stale = true;
    bool m_complete = true;
    bool m_announcing = false;
};

} // namespace vantu::ui
