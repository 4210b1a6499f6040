#include "AccountRules.h"

#include <QJsonDocument>
#include <QTest>

using namespace vantu::account;

namespace {
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(text).array();
}
} // namespace

class AccountTest : public QObject
{
    Q_OBJECT
private slots:
    void slug_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("punctuation") << "Acme Inc."
                                     << "acme-inc";
        QTest::newRow("spaces around") << "  Hello, World!  "
                                       << "hello-world";
        QTest::newRow("non-latin runs") << "Café — Ünïcode 42"
                                        << "caf-n-code-42";
        QTest::newRow("nothing kept") << "!!!"
                                      << "";
    }
    void slug()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(workspaceSlug(name), slug);
    }

    void roles_data()
    {
        QTest::addColumn<QString>("roles");
        QTest::addColumn<int>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("member preferred")
            << R"([{"id":"o","name":"Owner"},{"id":"a","name":"Admin"},{"id":"m","name":"Member"}])" << 2 << "m";
        QTest::newRow("first offered") << R"([{"id":"o","name":"OWNER"},{"id":"g","name":"Guest"}])" << 1 << "g";
        QTest::newRow("only owner") << R"([{"id":"o","name":"owner"}])" << 0 << "";
        QTest::newRow("bad entries dropped") << R"([3,null,{"id":"x","name":"member"}])" << 1 << "x";
    }
    void roles()
    {
        QFETCH(QString, roles);
        QFETCH(int, offered);
        QFETCH(QString, chosen);
        const QJsonValue list = json(roles.toUtf8().constData());
        QCOMPARE(offeredRoles(list).size(), offered);
        QCOMPARE(preselectedRoleId(list), chosen);
    }

    void statusSendsEmptyFieldsAsNull()
    {
        const QJsonObject body = statusBody(QStringLiteral("🎯"), QString());
        QCOMPARE(body.value(QLatin1String("emoji")).toString(), QStringLiteral("🎯"));
        QVERIFY(body.value(QLatin1String("status_text")).isNull());
        // Text is sent as typed, spaces included.
        QCOMPARE(statusBody(QString(), QStringLiteral(" busy ")).value(QLatin1String("status_text")).toString(),
                 QStringLiteral(" busy "));
        QVERIFY(statusBody(QString(), QStringLiteral(" ")).value(QLatin1String("emoji")).isNull());
    }

    void failureTexts_data()
    {
        QTest::addColumn<QVariantMap>("body");
        QTest::addColumn<bool>("messageFirst");
        QTest::addColumn<QString>("text");
        QTest::newRow("message wins") << QVariantMap{{"message", "Expired"}, {"detail", "d"}} << true << "Expired";
        QTest::newRow("blank message, detail") << QVariantMap{{"message", "  "}, {"detail", "Gone"}} << true << "Gone";
        QTest::newRow("detail only asked") << QVariantMap{{"message", "m"}, {"detail", "Taken"}} << false << "Taken";
        QTest::newRow("not a string") << QVariantMap{{"detail", QVariantList{1}}} << true << "fallback";
        QTest::newRow("no body") << QVariantMap{} << false << "fallback";
    }
    void failureTexts()
    {
        QFETCH(QVariantMap, body);
        QFETCH(bool, messageFirst);
        QFETCH(QString, text);
        const QVariantMap error{{QStringLiteral("status"), 410}, {QStringLiteral("data"), body}};
        QCOMPARE(failureText(error, messageFirst, QStringLiteral("fallback")), text);
    }
};

QTEST_MAIN(AccountTest)
#include "tst_account.moc"
