#include "can/registers/canregisterlist.h"

#include <QSignalBlocker>

CanRegisterList::CanRegisterList(QObject *parent)
    : CanRegisterTask(parent),
      m_reg_kavri(this, UnitTA::Kavri),
      m_reg_zvk2(this, UnitTA::Zvk2_0),
      m_reg_q44pmic(this),
      m_reg_q44main(this),
      m_reg_kavri_factory(this, UnitTA::Kavri),
      m_reg_zvk2_factory(this, UnitTA::Zvk2_0)
{
    for (int i = 0; i < SNIB_COUNT; ++i) {
        m_reg_snib[i].setParent(this);
        m_reg_snib[i].m_index = i;
    }
    set_own_address(UnitTA::Tool);
    connect(this, &can_mfm_transport::s_register, this, &CanRegisterList::get_register);
}

void CanRegisterList::get_register(uint8_t TA, uint16_t reg, uint32_t value)
{
    if (TA == UnitTA::Kavri) {
        m_reg_kavri.parse_register(TA, reg, value);
        m_reg_kavri_factory.parse_register(TA, reg, value);
    } else if (TA >= UnitTA::Snib0 && TA <= UnitTA::SnibLast) {
        parse_snib_registers(TA, reg, value);
    } else if (TA == UnitTA::Q44Power0) {
        m_reg_q44pmic.parse_register(TA, reg, value);
    } else if (TA == UnitTA::Q44Main0) {
        m_reg_q44main.parse_register(TA, reg, value);
    } else if (TA == UnitTA::Zvk2_0) {
        m_reg_zvk2.parse_register(TA, reg, value);
        m_reg_zvk2_factory.parse_register(TA, reg, value);
    }
}

void CanRegisterList::parse_snib_registers(uchar TA, ushort reg, uint value)
{
    m_reg_snib[clampSnib(int(TA) - UnitTA::Snib0)].parse_register(TA, reg, value);
}

namespace {
// Forgets the changed flags and the parsed mark without telling the views:
// the read that follows announces the fresh values.
template <class Cache>
void quietReset(Cache &c)
{
    const QSignalBlocker blocker(&c);
    c.clear_changed();
    c.m_parsed = 0;
}

template <class Cache>
void loudReset(Cache &c)
{
    c.clear_changed();
    c.m_parsed = 0;
}
} // namespace

void CanRegisterList::readRegisterKavri(bool buhlmann)
{
    quietReset(m_reg_kavri);
    register_read(m_reg_kavri.m_node, m_reg_kavri.read_list(buhlmann));
}

void CanRegisterList::readRegisterZVK2(bool buhlmann)
{
    quietReset(m_reg_zvk2);
    register_read(m_reg_zvk2.m_node, m_reg_zvk2.read_list(buhlmann));
}

void CanRegisterList::readRegisterSnib(int id)
{
    id = clampSnib(id);
    {
        const QSignalBlocker blocker(&m_reg_snib[id]);
        clearRegisterSnib(id);
    }
    register_read(uint8_t(UnitTA::Snib0 + id), m_reg_snib[id].read_list());
}

void CanRegisterList::readRegisterQ44Pmic(bool flag)
{
    quietReset(m_reg_q44pmic);
    register_read(UnitTA::Q44Power0, m_reg_q44pmic.read_list(flag));
}

void CanRegisterList::readRegisterQ44Main()
{
    quietReset(m_reg_q44main);
    register_read(UnitTA::Q44Main0, m_reg_q44main.read_list());
}

void CanRegisterList::readRegisterKavriFactory()
{
    quietReset(m_reg_kavri_factory);
    register_read(m_reg_kavri_factory.m_node, m_reg_kavri_factory.read_list());
}

void CanRegisterList::readRegisterZVK2Factory()
{
    quietReset(m_reg_zvk2_factory);
    register_read(m_reg_zvk2_factory.m_node, m_reg_zvk2_factory.read_list());
}

void CanRegisterList::clearRegisterKavri() { loudReset(m_reg_kavri); }
void CanRegisterList::clearRegisterZVK2() { loudReset(m_reg_zvk2); }
void CanRegisterList::clearRegisterSnib(int id) { loudReset(m_reg_snib[clampSnib(id)]); }
void CanRegisterList::clearRegisterQ44Pmic() { loudReset(m_reg_q44pmic); }
void CanRegisterList::clearRegisterQ44Main() { loudReset(m_reg_q44main); }
void CanRegisterList::clearRegisterKavriFactory() { loudReset(m_reg_kavri_factory); }
void CanRegisterList::clearRegisterZVK2Factory() { loudReset(m_reg_zvk2_factory); }
