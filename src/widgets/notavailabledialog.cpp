#include "widgets/notavailabledialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

NotAvailableDialog::NotAvailableDialog(const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(title + QStringLiteral("\n") + notAvailableText(), this);
    label->setObjectName(QStringLiteral("notAvailableText"));
    layout->addWidget(label);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString NotAvailableDialog::notAvailableText()
{
    return tr("not available yet");
}
