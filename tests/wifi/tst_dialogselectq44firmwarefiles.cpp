// The Q44 update's file choice, driven as a user would.
#include "support/ui/modaldriver.h"
#include "wifi/ui/dialogselectq44firmwarefiles.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

struct PickerCall {
    QString caption;
    QString start;
    QString filter;
};

} // namespace

class TestDialogselectq44firmwarefiles : public QObject
{
    Q_OBJECT

private slots:
    void pickAndContinue()
    {
        DialogSelectQ44FirmwareFiles dialog(QStringLiteral("/fw/./a/../fw-v1.2.3-q44v1-x.hvrm"),
                                            QStringLiteral("/fw/pmic.hvrb"));
        QList<PickerCall> calls;
        QStringList answers{QStringLiteral("/new/fw-v2.0.0-q44v1-y.hvrm"), QString()};
        dialog.m_pick = [&](QWidget *parent, const QString &caption, const QString &start, const QString &filter) {
            calls.append({caption, start, filter});
            [&] { QCOMPARE(parent, &dialog); }();
            return answers.takeFirst();
        };
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Extended user - Select Q44 firmware files"));
        testsupport::ModalDriver driver;
        driver.then([](QWidget *w) {
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("editMain")), Qt::LeftButton);
            // A cancelled picker keeps the package path.
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("editPmic")), Qt::LeftButton);
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("continue")), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.m_mainFile, QStringLiteral("/new/fw-v2.0.0-q44v1-y.hvrm"));
        QCOMPARE(dialog.m_pmicFile, QStringLiteral("/fw/pmic.hvrb"));
        QCOMPARE(calls.size(), 2);
        QCOMPARE(calls.at(0).caption, QStringLiteral("Select Main firmware file"));
        QCOMPARE(calls.at(0).start, QDir::toNativeSeparators(QStringLiteral("/fw/fw-v1.2.3-q44v1-x.hvrm")));
        QCOMPARE(calls.at(0).filter, QStringLiteral("Main file (*.hvrm)"));
        QCOMPARE(calls.at(1).caption, QStringLiteral("Select Pmic firmware file"));
        QCOMPARE(calls.at(1).filter, QStringLiteral("Pmic file (*.hvrb)"));
        QVERIFY(driver.unexpected.isEmpty());
    }

    void emptyDefaultsAndUnchanged()
    {
        for (const auto &paths : {qMakePair(QString(), QString()),
                                  qMakePair(QStringLiteral("/m.hvrm"), QStringLiteral("/p.hvrb"))}) {
            DialogSelectQ44FirmwareFiles dialog(paths.first, paths.second);
            QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("mainFile"))->text(), paths.first);
            testsupport::ModalDriver driver;
            driver.then([](QWidget *w) {
                QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("continue")), Qt::LeftButton);
            });
            QCOMPARE(dialog.exec(), int(QDialog::Accepted));
            QCOMPARE(dialog.m_mainFile, paths.first);
            QCOMPARE(dialog.m_pmicFile, paths.second);
        }
        QCOMPARE(DialogSelectQ44FirmwareFiles::pickerStart(QString()), QString());
    }

    // Escape rejects, and a pick made before it is not handed back.
    void escapeRejects()
    {
        DialogSelectQ44FirmwareFiles dialog(QStringLiteral("/m.hvrm"), QStringLiteral("/p.hvrb"));
        dialog.m_pick = [](QWidget *, const QString &, const QString &, const QString &) {
            return QStringLiteral("/other.hvrm");
        };
        testsupport::ModalDriver driver;
        driver.then([](QWidget *w) {
            QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("editMain")), Qt::LeftButton);
            QTest::keyClick(w, Qt::Key_Escape);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QCOMPARE(dialog.m_mainFile, QStringLiteral("/m.hvrm"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("mainFile"))->text(), QStringLiteral("/other.hvrm"));
    }
};

QTEST_MAIN(TestDialogselectq44firmwarefiles)
#include "tst_dialogselectq44firmwarefiles.moc"
