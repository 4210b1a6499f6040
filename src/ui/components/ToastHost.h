#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace vantu::ui {

// The toasts on screen, newest last. Kinds: "success", "info", "warning", "error", "loading".
// Loading and sticky toasts stay until updated or dismissed; the others leave after a while.
// A toast may carry a description line and one action button (reported by actionTriggered).
class ToastHost : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the program")
public:
    enum Role { IdRole = Qt::UserRole + 1, KindRole, TextRole, StickyRole, DescriptionRole, ActionRole };
    static constexpr int DEFAULT_DURATION_MS = 4000;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE int show(const QString &kind, const QString &text, bool sticky = false);
    Q_INVOKABLE int success(const QString &text) { return show(QStringLiteral("success"), text); }
    Q_INVOKABLE int info(const QString &text) { return show(QStringLiteral("info"), text); }
    Q_INVOKABLE int warning(const QString &text) { return show(QStringLiteral("warning"), text); }
    Q_INVOKABLE int error(const QString &text) { return show(QStringLiteral("error"), text); }
    Q_INVOKABLE int loading(const QString &text) { return show(QStringLiteral("loading"), text); }
    // Turns a toast (typically a loading one) into another kind and text.
    Q_INVOKABLE void update(int id, const QString &kind, const QString &text);
    Q_INVOKABLE void dismiss(int id);
    // Turns a toast into one with a description and an action button; it stays until dismissed.
    void updateWithAction(int id, const QString &kind, const QString &text, const QString &description,
                          const QString &action);
    // The action button was pressed: reports it and dismisses the toast.
    Q_INVOKABLE void triggerAction(int id);

signals:
    void actionTriggered(int id);

private:
    struct Toast
    {
        int id;
        QString kind;
        QString text;
        bool sticky;
        QString description = {};
        QString action = {};
    };
    int rowOf(int id) const;
    void scheduleDismiss(int id, const Toast &toast);

    std::vector<Toast> m_toasts;
    int m_nextId = 1;
};

} // namespace vantu::ui
