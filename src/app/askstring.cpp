#include "app/askstring.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

AskString::AskString(const QString &caption, const QString &prompt, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowTitle(tr("Dorvanik - ") + caption);
    auto *grid = new QGridLayout;
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &AskString::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &AskString::reject);
    grid->addWidget(new QLabel(prompt), 0, 0);
    grid->addWidget(&m_edit, 1, 0);
    grid->addWidget(m_buttonBox, 0, 3, 2, 2);
    setLayout(grid);
}

void AskString::accept()
{
    m_text = m_edit.text();
    QDialog::accept();
}

int AskString::exec()
{
    // Moving the text into the field first leaves m_text empty on a cancel.
    m_edit.setText(m_text);
    m_text.clear();
    return QDialog::exec();
}
