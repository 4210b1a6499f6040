#pragma once

#include "app/ClientCore.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace vantu::ui {

// The emoji picker's grid: the emoji of one category (the frequently used ones first, then the
// catalogue's groups) or, while a search query is typed, every emoji whose name matches it.
// Remembered picks live in the core's local storage; without a core nothing is remembered.
class EmojiGridModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vantu::app::ClientCore *core READ core WRITE setCore NOTIFY coreChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(int category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames CONSTANT)
    Q_PROPERTY(QStringList categoryIcons READ categoryIcons CONSTANT)
    Q_PROPERTY(int frequentCount READ frequentCount NOTIFY frequentCountChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        EmojiRole = Qt::UserRole + 1,
        NameRole,
    };
    static constexpr int FREQUENTLY_USED = 0;

    explicit EmojiGridModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    app::ClientCore *core() const { return m_core; }
    void setCore(app::ClientCore *core);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    int category() const { return m_category; }
    void setCategory(int category);
    // "Frequently used", then the catalogue's groups; one emoji per category for its tab.
    QStringList categoryNames() const { return m_categoryNames; }
    QStringList categoryIcons() const { return m_categoryIcons; }
    int frequentCount() const { return int(m_frequent.size()); }
    int count() const { return int(m_rows.size()); }

    // Re-reads the remembered emoji, clears the query and starts on the frequently used category
    // when there are any, else on the first group (the picker calls this each time it opens).
    Q_INVOKABLE void reload();
    // Remembers a pick; the grid keeps its order until the next reload, so nothing moves under the
    // pointer while the picker stays open.
    Q_INVOKABLE void recordPick(const QString &emoji);
    Q_INVOKABLE QString emojiAt(int row) const;

signals:
    void coreChanged();
    void queryChanged();
    void categoryChanged();
    void frequentCountChanged();
    void countChanged();

private:
    struct Row
    {
        QString emoji;
        QString name;
    };
    void readFrequent();
    void rebuild();

    QPointer<app::ClientCore> m_core;
    QString m_query;
    int m_category = 1;
    QStringList m_categoryNames;
    QStringList m_categoryIcons;
    QStringList m_frequent;
    QList<Row> m_rows;
};

} // namespace vantu::ui
