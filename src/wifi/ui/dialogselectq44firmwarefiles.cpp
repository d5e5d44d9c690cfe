#include "wifi/ui/dialogselectq44firmwarefiles.h"

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *fileBox(QWidget *parent, QFormLayout *form, const QString &title, const QString &path, QPushButton **edit)
{
    auto *box = new QGroupBox(title, parent);
    auto *column = new QVBoxLayout(box);
    auto *label = new QLabel(path, box);
    label->setMinimumWidth(600);
    column->addWidget(label);
    auto *row = new QHBoxLayout;
    row->addStretch();
    *edit = new QPushButton(QObject::tr("Edit"), box);
    row->addWidget(*edit);
    column->addLayout(row);
    form->addRow(box);
    return label;
}

} // namespace

DialogSelectQ44FirmwareFiles::DialogSelectQ44FirmwareFiles(const QString &mainFile, const QString &pmicFile,
                                                           QWidget *parent)
    : QDialog(parent)
    , m_pick([](QWidget *p, const QString &caption, const QString &start, const QString &filter) {
        return QFileDialog::getOpenFileName(p, caption, start, filter);
    })
    , m_mainFile(mainFile)
    , m_pmicFile(pmicFile)
{
    setWindowTitle(tr("Extended user - Select Q44 firmware files"));
    auto *form = new QFormLayout(this);
    QPushButton *editMain = nullptr;
    QPushButton *editPmic = nullptr;
    m_mainLabel = fileBox(this, form, tr("Main firmware file"), m_mainFile, &editMain);
    m_pmicLabel = fileBox(this, form, tr("PMIC firmware file"), m_pmicFile, &editPmic);
    m_mainLabel->setObjectName(QStringLiteral("mainFile"));
    m_pmicLabel->setObjectName(QStringLiteral("pmicFile"));
    editMain->setObjectName(QStringLiteral("editMain"));
    editPmic->setObjectName(QStringLiteral("editPmic"));
    connect(editMain, &QPushButton::pressed, this, &DialogSelectQ44FirmwareFiles::changeMainFile);
    connect(editPmic, &QPushButton::pressed, this, &DialogSelectQ44FirmwareFiles::changePmicFile);
    form->addRow(new QLabel(tr("Please connect Q44-WIFI to PC-WIFI before continue"), this));
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *next = new QPushButton(tr("Continue"), this);
    next->setObjectName(QStringLiteral("continue"));
    next->setDefault(true);
    row->addWidget(next);
    form->addRow(row);
    connect(next, &QPushButton::pressed, this, &DialogSelectQ44FirmwareFiles::accept);
}

QString DialogSelectQ44FirmwareFiles::pickerStart(const QString &labelText)
{
    return QDir::toNativeSeparators(QDir::cleanPath(labelText));
}

void DialogSelectQ44FirmwareFiles::pickInto(QLabel *label, const QString &caption, const QString &filter)
{
    const QString chosen = m_pick(this, caption, pickerStart(label->text()), filter);
    if (chosen.isEmpty())
        return;
    label->setText(chosen);
    update();
}

void DialogSelectQ44FirmwareFiles::changeMainFile()
{
    pickInto(m_mainLabel, tr("Select Main firmware file"), tr("Main file (*.hvrm)"));
}

void DialogSelectQ44FirmwareFiles::changePmicFile()
{
    pickInto(m_pmicLabel, tr("Select Pmic firmware file"), tr("Pmic file (*.hvrb)"));
}

void DialogSelectQ44FirmwareFiles::accept()
{
    m_mainFile = m_mainLabel->text();
    m_pmicFile = m_pmicLabel->text();
    QDialog::accept();
}
