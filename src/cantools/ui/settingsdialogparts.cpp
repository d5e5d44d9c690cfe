#include "cantools/ui/settingsdialogparts.h"

#include "cantools/settingswrite.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>

QString enhancedUserText()
{
    return QCoreApplication::translate(
        "SettingsDialog", "<br>You are an enhanced user. Please do not change a value, unless you know what you are doing.");
}

QMessageBox *showWaitBox(QWidget *parent, QMessageBox *previous)
{
    closeWaitBox(previous);
    auto *box = new QMessageBox(QMessageBox::Information, QCoreApplication::translate("SettingsDialog", "Loading ..."),
                                QCoreApplication::translate("SettingsDialog", "Reading settings, please wait ..."),
                                QMessageBox::Cancel, parent, Qt::Popup);
    // A message box is modal by default; this one only informs, the form
    // behind it stays the modal window.
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

void closeWaitBox(QMessageBox *&box)
{
    if (!box)
        return;
    box->close();
    box->deleteLater();
    box = nullptr;
}

void tellUnanswered(QMessageBox *&box, QLabel *notRead)
{
    closeWaitBox(box);
    if (notRead) {
        notRead->setText(RegisterReadWatch::unansweredText());
        notRead->setVisible(true);
    }
}
