/*
 * Checks that a loading toast can be turned, in place, into a sticky success toast with a
 * description and a restart action. Triggering that action emits actionTriggered with the toast's
 * id exactly once and removes only that toast; a second trigger for the same id does nothing. The
 * model tester watches every row change for model-contract breaks throughout the case.
 */
#include "ToastHost.h"

#include "session/UpdateCheck.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using vantu::session::UpdateCheck;
using vantu::ui::ToastHost;

// The toast an update check shows: loading while downloading, then the same toast ready with its
// description and "Restart now", which reports the press once and goes away.
class UpdateToastTest : public QObject
{
    Q_OBJECT

private slots:
    void readyToastOffersRestart()
    {
        ToastHost toasts;
        // Any broken model rule seen while rows are updated or removed below is reported as a
        // QtTest failure of this case.
        QAbstractItemModelTester tester(&toasts, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy actions(&toasts, &ToastHost::actionTriggered);
        // An earlier toast, so the loading toast sits at row 1 and the end can show that the other
        // toast survives the removal.
        const int other = toasts.info(QStringLiteral("Saved."));
        const int id = toasts.loading(UpdateCheck::downloadingText(QStringLiteral("0.6.0")));
        QCOMPARE(toasts.index(1).data(ToastHost::TextRole).toString(),
                 QStringLiteral("Downloading update 0.6.0\u2026"));

        // Updates the existing id rather than adding a row, which the row count of 2 and the
        // unchanged id at row 1 confirm.
        toasts.updateWithAction(id, QStringLiteral("success"), UpdateCheck::readyText(QStringLiteral("0.6.0")),
                                UpdateCheck::readyDescription(), UpdateCheck::restartActionText());
        QCOMPARE(toasts.rowCount(), 2);
        const QModelIndex ready = toasts.index(1);
        QCOMPARE(ready.data(ToastHost::IdRole).toInt(), id);
        QCOMPARE(ready.data(ToastHost::KindRole).toString(), QStringLiteral("success"));
        QCOMPARE(ready.data(ToastHost::TextRole).toString(), QStringLiteral("Update 0.6.0 is ready"));
        QCOMPARE(ready.data(ToastHost::DescriptionRole).toString(), QStringLiteral("Restart to finish updating."));
        QCOMPARE(ready.data(ToastHost::ActionRole).toString(), QStringLiteral("Restart now"));
        QVERIFY(ready.data(ToastHost::StickyRole).toBool());

        toasts.triggerAction(id);
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0][0].toInt(), id);
        QCOMPARE(toasts.rowCount(), 1);
        QCOMPARE(toasts.index(0).data(ToastHost::IdRole).toInt(), other);
        toasts.triggerAction(id); // gone: nothing more to report
        QCOMPARE(actions.size(), 1);
    }
};

QTEST_GUILESS_MAIN(UpdateToastTest)
#include "tst_update_toast.moc"
