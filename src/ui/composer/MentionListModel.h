// The mention suggestion list: the channel's members filtered by the text typed after "@", at
// most MENTION_LIST_LIMIT in member order, with a highlighted row that the arrow keys move
// (wrapping) and that starts at the first row whenever the candidates change.
#pragma once

#include "ComposerRules.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

class MentionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    // The channel's member records (listChannelMembers), as a list or a JSON array.
    Q_PROPERTY(QVariant members READ members WRITE setMembers NOTIFY membersChanged)
    // Left out of the candidates: the signed-in user in the composer; empty when editing.
    Q_PROPERTY(QString excludedUserId READ excludedUserId WRITE setExcludedUserId NOTIFY excludedUserIdChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
    Q_PROPERTY(int highlighted READ highlighted WRITE setHighlighted NOTIFY highlightedChanged)
    // Every candidate, unfiltered, as user id → label (chips for text loaded into the editor).
    Q_PROPERTY(QVariantMap labels READ labels NOTIFY labelsChanged)
public:
    enum Role { UserIdRole = Qt::UserRole + 1, LabelRole, EmailRole, ImageRole };

    explicit MentionListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariant members() const { return m_members.toVariantList(); }
    void setMembers(const QVariant &members);
    QString excludedUserId() const { return m_excludedUserId; }
    void setExcludedUserId(const QString &userId);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int highlighted() const { return m_highlighted; }
    void setHighlighted(int row);

    // ArrowDown (+1) and ArrowUp (-1), wrapping around.
    Q_INVOKABLE void moveHighlight(int step);
    // The user id and label of a shown row; empty for no row.
    Q_INVOKABLE QString userIdAt(int row) const;
    Q_INVOKABLE QString labelAt(int row) const;
    QVariantMap labels() const;

    const QList<MentionCandidate> &shown() const { return m_shown; }

signals:
    void membersChanged();
    void excludedUserIdChanged();
    void queryChanged();
    void countChanged();
    void highlightedChanged();
    void labelsChanged();

private:
    void setCandidates();
    void refilter();

    QJsonArray m_members;
    QString m_excludedUserId;
    QString m_query;
    QList<MentionCandidate> m_candidates;
    QList<MentionCandidate> m_shown;
    int m_highlighted = 0;
};

} // namespace vantu::ui
