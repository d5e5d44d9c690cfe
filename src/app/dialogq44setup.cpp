#include "app/dialogq44setup.h"

#include "app/portlist.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>

DialogQ44Setup::DialogQ44Setup(bool extended, QWidget *parent)
    : QDialog(parent), m_locked(false), m_extended(extended)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - Settings"));
    auto *grid = new QGridLayout;
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogQ44Setup::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogQ44Setup::reject);

    m_portCombo = new QComboBox(this);
    m_portCombo->setMinimumWidth(200);
    // A port the system does not list (a pseudo-terminal, a device its
    // enumeration misses) can be typed in; a typed name is not added to the list.
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    fillPortCombo();

    int row = 0;
    if (m_extended) {
        m_typeCombo = new QComboBox(this);
        m_typeCombo->addItem(QStringLiteral("DAXO"));
        m_typeCombo->addItem(QStringLiteral("Lawicel"));
        m_typeCombo->setCurrentIndex(0);
        m_typeCombo->updateGeometry();
        grid->addWidget(new QLabel(tr("Port type:")), 0, 0);
        grid->addWidget(m_typeCombo, 0, 1);
        row = 1;
    }
    grid->addWidget(new QLabel(tr("Port name:")), row, 0);
    grid->addWidget(m_portCombo, row, 1);
    grid->addWidget(m_buttonBox, row + 1, 1);
    setLayout(grid);
}

QStringList DialogQ44Setup::buildPortList() const
{
    QStringList out;
    const PortList::Ports ports = PortList::available();
    for (const auto &p : ports)
        out << PortList::canEntry(p.first, p.second);
    return out;
}

void DialogQ44Setup::fillPortCombo()
{
    PortList::sortByNumber(m_portList);
    m_field = PortList::field(m_portList, m_settings.m_port_name);
    m_portCombo->clear();
    m_portCombo->addItems(m_field.items);
    m_portCombo->setCurrentIndex(m_field.current);
    m_portCombo->updateGeometry();
}

int DialogQ44Setup::exec()
{
    m_portList = buildPortList();
    fillPortCombo();
    m_portCombo->setEnabled(!m_locked);
    if (m_typeCombo) {
        if (m_extended) {
            m_typeCombo->setCurrentIndex(m_settings.m_port_type);
            m_typeCombo->setEnabled(!m_locked);
        } else {
            m_typeCombo->setEnabled(false);
        }
    }
    return QDialog::exec();
}

void DialogQ44Setup::accept()
{
    // Without the type combo (user level 0) the adapter type the user set
    // earlier stays; resetting it would silently switch a Lawicel user's
    // driver the next time the port opens.
    if (m_typeCombo && m_extended) {
        const int index = m_typeCombo->currentIndex();
        if (index >= 0 && index <= 1)
            m_settings.m_port_type = qint8(index);
    }
    if (!PortList::keepsStored(m_field, m_portCombo->currentText()))
        m_settings.m_port_name = PortList::firstWord(m_portCombo->currentText());
    QDialog::accept();
}
