#pragma once
#include <QDialog>
#include <QString>

// Stand-in body of a unit tool that is not built yet: tells the user so and
// closes with "Close" as rejected.
class NotAvailableDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NotAvailableDialog(const QString &title, QWidget *parent = nullptr);

    static QString notAvailableText();
};
