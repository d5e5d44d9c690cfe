#pragma once
#include "can/registers/canq44mainregisters.h"
#include "can/registers/canq44registers.h"
#include "can/registers/canregistertask.h"
#include "can/registers/cansnibregister.h"
#include "can/registers/canzvkfactoryregister.h"
#include "can/registers/canzvkregister.h"

#include <cstdint>

// Owns the register cache of every unit whose settings the tool edits and
// routes the register answers of the transport to them.
class CanRegisterList : public CanRegisterTask
{
    Q_OBJECT
public:
    explicit CanRegisterList(QObject *parent = nullptr);

    static constexpr int SNIB_COUNT = 8;

    // Created in this order; they live as long as the CAN object.
    CanZvkRegister m_reg_kavri;                 // node 1
    CanZvkRegister m_reg_zvk2;                  // node 0x33
    CanSnibRegister m_reg_snib[SNIB_COUNT];     // nodes 0x11 + index
    CanQ44Registers m_reg_q44pmic;              // node 0x2B
    CanQ44MainRegisters m_reg_q44main;          // node 0x2C
    CanZvkFactoryRegister m_reg_kavri_factory;  // node 1
    CanZvkFactoryRegister m_reg_zvk2_factory;   // node 0x33

    CanZvkRegister &kavriRegister() { return m_reg_kavri; }
    CanZvkRegister &zvk2Register() { return m_reg_zvk2; }
    CanSnibRegister &snibRegister(int index) { return m_reg_snib[clampSnib(index)]; }
    CanQ44Registers &q44PmicRegister() { return m_reg_q44pmic; }
    CanQ44MainRegisters &q44MainRegister() { return m_reg_q44main; }
    CanZvkFactoryRegister &kavriFactoryRegister() { return m_reg_kavri_factory; }
    CanZvkFactoryRegister &zvk2FactoryRegister() { return m_reg_zvk2_factory; }

    static int clampSnib(int index) { return index < 0 ? 0 : (index > 7 ? 7 : index); }

public slots:
    void get_register(uint8_t TA, uint16_t reg, uint32_t value);
    void parse_snib_registers(uchar TA, ushort reg, uint value);

    void readRegisterKavri(bool buhlmann = false);
    void readRegisterZVK2(bool buhlmann = false);
    void readRegisterSnib(int id);
    void readRegisterQ44Pmic(bool flag = false);
    void readRegisterQ44Main();
    void readRegisterKavriFactory();
    void readRegisterZVK2Factory();

    void clearRegisterKavri();
    void clearRegisterZVK2();
    void clearRegisterSnib(int id);
    void clearRegisterQ44Pmic();
    void clearRegisterQ44Main();
    void clearRegisterKavriFactory();
    void clearRegisterZVK2Factory();
};
