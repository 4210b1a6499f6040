#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>
#include <QVariantMap>

namespace vantu::config {

// The navigation model: a history of paths with query parameters ("/chat/42?m=7"). Screens bind to
// `route` and `params`; fixed paths win over "/chat/:channelId", and "/" or any unknown path is
// replaced by "/chat".
class Router : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path NOTIFY pathChanged)
    Q_PROPERTY(QString route READ route NOTIFY routeChanged)
    Q_PROPERTY(QVariantMap params READ params NOTIFY paramsChanged)
    Q_PROPERTY(QVariantMap query READ query NOTIFY queryChanged)
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
public:
    // Route names: "login", "register", "invite", "onboarding", "chat", "pinned", "directory",
    // "drafts", "channel".
    struct Match
    {
        QString route;
        QVariantMap params;
    };
    static Match match(const QString &path);

    explicit Router(QObject *parent = nullptr);

    QString path() const { return m_entries.back().path; }
    QString route() const { return m_route; }
    QVariantMap params() const { return m_params; }
    QVariantMap query() const;
    QString queryValue(const QString &name) const;
    // Path plus its query, as pushed.
    QString location() const;
    bool canGoBack() const { return m_entries.size() > 1; }

    Q_INVOKABLE void push(const QString &location);
    Q_INVOKABLE void replace(const QString &location);
    Q_INVOKABLE void back();

signals:
    // After every navigation, redirects included, once the properties have their new values.
    void changed();
    void pathChanged();
    void routeChanged();
    void paramsChanged();
    void queryChanged();
    void locationChanged();
    void canGoBackChanged();

private:
    struct Entry
    {
        QString path;
        QUrlQuery query;
    };
    static Entry parse(const QString &location);
    void settle();

    std::vector<Entry> m_entries;
    QString m_route;
    QVariantMap m_params;
    // What the last navigation published, to tell which properties changed.
    QString m_publishedPath;
    QVariantMap m_publishedQuery;
    QString m_publishedLocation;
    bool m_publishedCanGoBack = false;
};

} // namespace vantu::config
