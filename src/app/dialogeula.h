#pragma once
#include <QDialog>

// The licence agreement: "ACCEPT" ends accepted, "DECLINE", Escape or closing
// the window ends rejected.
class DialogEULA : public QDialog
{
    Q_OBJECT
public:
    explicit DialogEULA(QWidget *parent = nullptr);

    static QString agreementText();
};
