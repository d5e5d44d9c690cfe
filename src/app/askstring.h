#pragma once
#include <QDialog>
#include <QLineEdit>
#include <QString>

class QDialogButtonBox;

// Asks for one line of text. Fill m_text before exec() to pre-fill the field;
// afterwards it holds the answer as typed, or nothing when cancelled.
class AskString : public QDialog
{
    Q_OBJECT
public:
    AskString(const QString &caption, const QString &prompt, QWidget *parent = nullptr);

    QString m_text;
    QDialogButtonBox *m_buttonBox = nullptr;
    QLineEdit m_edit;

public slots:
    void accept() override;
    int exec() override;
};
