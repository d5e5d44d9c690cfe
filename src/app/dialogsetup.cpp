#include "app/dialogsetup.h"

#include "app/portlist.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

DialogSetup::DialogSetup(QWidget *parent)
    : QDialog(parent), m_portName(QStringLiteral("COM1")), m_locked(false), m_portEdit(nullptr)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - Settings"));
    auto *grid = new QGridLayout;
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogSetup::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogSetup::reject);

    auto *label = new QLabel(tr("Serial port:"));
    m_portCombo = new QComboBox;
    m_portCombo->setMinimumWidth(400);
    // A port the system does not list (a pseudo-terminal, a device its
    // enumeration misses) can be typed in; a typed name is not added to the list.
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    fillPortCombo();
    connect(m_portCombo, &QComboBox::currentTextChanged, this, &DialogSetup::updateComPortField);
    m_portEdit.setText(m_portName);

    grid->addWidget(label, 0, 0);
    grid->addWidget(m_portCombo, 0, 1);
    grid->addWidget(m_buttonBox, 0, 3, 1, 2);
    setLayout(grid);
}

QStringList DialogSetup::buildPortList() const
{
    QStringList out;
    const PortList::Ports ports = PortList::available();
    for (const auto &p : ports)
        out << PortList::bluetoothEntry(p.first, p.second);
    return out;
}

void DialogSetup::fillPortCombo()
{
    PortList::sortByNumber(m_portList);
    m_field = PortList::field(m_portList, m_portName);
    m_portCombo->clear();
    m_portCombo->addItems(m_field.items);
    m_portCombo->setCurrentIndex(m_field.current);
}

int DialogSetup::exec()
{
    m_portEdit.setText(m_portName);
    m_portList = buildPortList();
    fillPortCombo();
    m_portCombo->setEnabled(!m_locked);
    return QDialog::exec();
}

void DialogSetup::accept()
{
    if (!PortList::keepsStored(m_field, m_portEdit.text()))
        m_portName = m_portEdit.text();
    QDialog::accept();
}

void DialogSetup::updateComPortField(QString port)
{
    m_portEdit.setText(port);
}
