#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vantu::api {
class Query;
}
namespace vantu::data {
class ClientCore;
}

namespace vantu::ui {

// Fetches the signed-in user while the session has a token but no user record, and tells the
// view what to show: "signedOut" (go to sign-in), "loading", "ready", "failed" (the server refused:
// go to sign-in) or "offline" (the server could not be reached: stay, and say so, instead of
// bouncing between sign-in and the chat).
class SessionGuard : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *core READ core WRITE setCore NOTIFY stateChanged)
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    explicit SessionGuard(QObject *parent = nullptr);
    ~SessionGuard() override;

    QObject *core() const;
    void setCore(QObject *core);
    QString state() const { return m_state; }

    Q_INVOKABLE void retry();

signals:
    void stateChanged();

private:
    void evaluate();

    QPointer<data::ClientCore> m_core;
    std::unique_ptr<api::Query> m_me;
    QString m_state = QStringLiteral("loading");
};

} // namespace vantu::ui
