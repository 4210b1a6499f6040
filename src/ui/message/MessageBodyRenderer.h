#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "app/UserSession.h"
#include "channel/ChannelMentions.h"
#include "render/MessageBody.h"

namespace vantu::ui {

// A message body for a QML Text: rendered once per body, conversation members and colours through
// the session's render cache, so a row that scrolls back into view is not rendered again. Short bodies
// render at once; longer ones on a pool thread, showing their text cut meanwhile. A body whose rich
// text passes the caps shows its text cut, and showMore() renders all of it off the UI thread.
class MessageBodyRenderer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The cache lives with the signed-in user's session; without one a cache of this thread's serves.
    Q_PROPERTY(vantu::app::UserSession *session READ session WRITE setSession NOTIFY sessionChanged)
    Q_PROPERTY(QString body READ body WRITE setBody NOTIFY bodyChanged)
    // The conversation's members that mention chips are named after; none for bodies drawn without
    // names (pending rows).
    Q_PROPERTY(vantu::channel::ChannelMentions *mentions READ mentions WRITE setMentions NOTIFY mentionsChanged)
    // Adds "(edited)" after the last line.
    Q_PROPERTY(bool edited READ edited WRITE setEdited NOTIFY editedChanged)
    Q_PROPERTY(QColor textColor MEMBER m_text WRITE setTextColor NOTIFY styleChanged)
    Q_PROPERTY(QColor mutedColor MEMBER m_muted WRITE setMutedColor NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground MEMBER m_codeBackground WRITE setCodeBackground NOTIFY styleChanged)
    Q_PROPERTY(QColor mentionColor MEMBER m_mention WRITE setMentionColor NOTIFY styleChanged)
    Q_PROPERTY(QColor linkColor MEMBER m_link WRITE setLinkColor NOTIFY styleChanged)
    // Our renderer's rich text, or, when plain is set, the body's own text.
    Q_PROPERTY(QString text READ text NOTIFY renderedChanged)
    Q_PROPERTY(bool plain READ plain NOTIFY renderedChanged)
    // The text holds only the start of the body, and showMore() would draw the rest.
    Q_PROPERTY(bool canShowMore READ canShowMore NOTIFY renderedChanged)
    // showMore() is rendering.
    Q_PROPERTY(bool expanding READ expanding NOTIFY renderedChanged)
public:
    using QObject::QObject;

    app::UserSession *session() const { return m_session; }
    void setSession(app::UserSession *session);
    QString body() const { return m_body; }
    void setBody(const QString &body);
    channel::ChannelMentions *mentions() const { return m_mentions; }
    void setMentions(channel::ChannelMentions *mentions);
    bool edited() const { return m_edited; }
    void setEdited(bool edited);
    void setTextColor(const QColor &colour);
    void setMutedColor(const QColor &colour);
    void setCodeBackground(const QColor &colour);
    void setMentionColor(const QColor &colour);
    void setLinkColor(const QColor &colour);
    // Rendered when QML has created the object and again once after the inputs change, so changes
    // made together (a theme switch) render once.
    QString text() const { return m_shown; }
    bool plain() const { return m_plain; }
    bool canShowMore() const { return m_cut && !m_expanded; }
    bool expanding() const { return m_expanded && m_rendering; }

    Q_INVOKABLE void showMore();

    // The user id of a mention chip's link, or "" for any other link.
    Q_INVOKABLE static QString mentionUserId(const QString &link);

    void classBegin() override;
    void componentComplete() override;

signals:
    void sessionChanged();
    void bodyChanged();
    void mentionsChanged();
    void editedChanged();
    void styleChanged();
    void renderedChanged();

private:
    void setColour(QColor &target, const QColor &colour);
    void invalidate();
    void refresh();
    void show(const render::RenderedBody &rendered);

    QPointer<app::UserSession> m_session;
    QString m_body;
    QPointer<channel::ChannelMentions> m_mentions;
    bool m_edited = false;
    QColor m_text, m_muted, m_codeBackground, m_mention, m_link;
    QString m_shown;
    bool m_plain = false;
    bool m_cut = false;
    bool m_expanded = false;
    bool m_rendering = false;
    // Counts the inputs' changes; a render that finishes for older inputs is dropped.
    quint64 m_generation = 0;
    bool m_complete = true;
    bool m_refreshQueued = false;
};

} // namespace vantu::ui
