// Other people's carets and selections in an open slate, one row per client with a cursor, in
// client id order. Names and colours come from the peer's awareness state and are checked here:
// a missing or unusable one falls back to "Anonymous" in "#30bced".
#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QList>

namespace vantu::slate {

inline constexpr auto REMOTE_CURSOR_DEFAULT_NAME = "Anonymous";
inline constexpr auto REMOTE_CURSOR_DEFAULT_COLOR = "#30bced";
// A name is a label beside a caret; a longer one is cut.
inline constexpr int REMOTE_CURSOR_NAME_MAX = 48;

struct RemoteCursor
{
    quint64 clientId = 0;
    QString name;
    QColor color;
    QColor colorLight; // the selection's fill
    int anchor = 0;
    int head = 0;
    bool operator==(const RemoteCursor &) const = default;
};

class RemoteCursorModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { ClientIdRole = Qt::UserRole + 1, NameRole, ColorRole, ColorLightRole, AnchorRole, HeadRole };

    explicit RemoteCursorModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<RemoteCursor> &cursors() const { return m_cursors; }
    // Rows are matched by client id: inserted, removed or changed, never reset. `cursors` must be
    // sorted by client id.
    void setCursors(const QList<RemoteCursor> &cursors);

    // The user name and colours of an awareness `user` object (name, color, colorLight).
    static QString displayName(const QVariant &name);
    static QColor displayColor(const QVariant &color, const QColor &fallback);

signals:
    void countChanged();

private:
    QList<RemoteCursor> m_cursors;
};

} // namespace vantu::slate
