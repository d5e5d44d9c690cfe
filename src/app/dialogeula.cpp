#include "app/dialogeula.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

DialogEULA::DialogEULA(QWidget *parent)
    : QDialog(parent, Qt::WindowFlags())
{
    setWindowTitle(QStringLiteral("End User License Agreement"));
    resize(600, 500);

    auto *layout = new QVBoxLayout;
    auto *heading = new QLabel(QStringLiteral("Halvoryn End User License Agreement"));
    QFont font(QStringLiteral("Helvetica [Cronyx]"), 12, 75, false);
    heading->setFont(font);
    layout->addWidget(heading);

    auto *text = new QPlainTextEdit;
    text->setObjectName(QStringLiteral("agreementText"));
    text->setReadOnly(true);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setPlainText(agreementText());
    layout->addWidget(text);

    auto *buttons = new QWidget;
    auto *row = new QHBoxLayout(buttons);
    row->addStretch(1);
    auto *decline = new QPushButton(QStringLiteral("DECLINE"));
    auto *accept = new QPushButton(QStringLiteral("ACCEPT"));
    connect(decline, &QPushButton::clicked, this, &QDialog::reject);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(decline);
    row->addWidget(accept);
    layout->addWidget(buttons);

    setLayout(layout);
}

QString DialogEULA::agreementText()
{
    QFile f(QStringLiteral(":/text/agreement.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}
