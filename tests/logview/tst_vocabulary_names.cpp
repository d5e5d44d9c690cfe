#include "formats/redboxlogfile.h"
#include "logview/logvocabulary.h"

#include <QtTest>

#include <cstring>
#include <set>
#include <string>

class TestVocabularyNames : public QObject
{
    Q_OBJECT

private slots:
    void countsOverTheWholeIdSpace();
    void namedExactlyWhereTheLogReaderAcceptsCodes();
    void names_data();
    void names();
    void podBlocksFollowTheirStride();
};

namespace {
const char kUnknown[] = "<UNKNOWN>";
bool named(int id) { return std::strcmp(log_entry_id_name(id), kUnknown) != 0; }
} // namespace

void TestVocabularyNames::countsOverTheWholeIdSpace()
{
    int namedCount = 0;
    int empty = 0;
    size_t longest = 0;
    std::set<std::string> distinct;
    const char *emptyText = nullptr;
    for (int id = 0; id <= 0xFFFF; ++id) {
        const char *name = log_entry_id_name(id);
        QVERIFY(name);
        if (!std::strcmp(name, kUnknown))
            continue;
        ++namedCount;
        longest = std::max(longest, std::strlen(name));
        if (!std::strcmp(name, "EMPTY")) {
            ++empty;
            QVERIFY2((id >= 0x2E && id <= 0x3F) || (id >= 0x5D && id <= 0x7F), qPrintable(QString::number(id, 16)));
            if (!emptyText)
                emptyText = name;
            QVERIFY(name == emptyText); // one shared text
            continue;
        }
        QVERIFY2(distinct.insert(name).second, name);
        // The 8-bit events are LE_ names, the 16-bit entries cLE_ or cG2_ names.
        if (id < 0x100)
            QVERIFY2(!std::strncmp(name, "LE_", 3), name);
        else
            QVERIFY2(!std::strncmp(name, "cLE_", 4) || !std::strncmp(name, "cG2_", 4), name);
    }
    QCOMPARE(namedCount, 1367);
    QCOMPARE(empty, 53);
    QCOMPARE(int(distinct.size()), 1314);
    QCOMPARE(int(longest), 42);
}

// The log reader's event-code filter is written from the id ranges on its own; the two
// must agree on every 16-bit id but the reserved marker.
void TestVocabularyNames::namedExactlyWhereTheLogReaderAcceptsCodes()
{
    for (int id = 0x0100; id <= 0xFFFE; ++id)
        QVERIFY2(named(id) == eventCodeAccepted(quint16(id)), qPrintable(QString::number(id, 16)));
    QVERIFY(named(0xFFFF));
    QVERIFY(!named(0x00FF));
    for (int id = 0; id <= 0xFE; ++id)
        QVERIFY(named(id));
}

void TestVocabularyNames::names_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("name");
    auto row = [](int id, const char *name) {
        QTest::addRow("0x%X", unsigned(id)) << id << QByteArray(name);
    };
    // 8-bit table and its empty slots.
    row(0x0000, "LE_MOUTHPIECE_POSITION");
    row(0x002D, "LE_COTU");
    row(0x002E, "EMPTY");
    row(0x003F, "EMPTY");
    row(0x0040, "LE_VDOT02_DAMPING_SET");
    row(0x0051, "LE_UNUSED_0");
    row(0x005C, "LE_CANISTER_GOOD_CONF_TEST_RESULT");
    row(0x005D, "EMPTY");
    row(0x007F, "EMPTY");
    row(0x0080, "LE_HUD_BRIGHTNESS_SET");
    row(0x00EF, "LE_PO2_VAL_X_RDG");
    row(0x00F0, "LE_PO2_VAL_Y_RDG");
    row(0x00FE, "LE_I2C_TX_ERROR");
    row(0x00FF, "<UNKNOWN>");
    // 0x0100..0x0275.
    row(0x0100, "cG2_LOG_EVENT_START");
    row(0x010B, "cLE_LOOP_TEMPERATURE");
    row(0x010F, "cLE_PO2_VAL_Y_RDG");
    row(0x0110, "cLE_PO2_VAL_X_RDG");
    row(0x0129, "cLE_DEPTH");
    row(0x0133, "cLE_LOOP_TEMPERATURE*");
    row(0x01A5, "cLE_TC_EXPEXTED_TAU");
    row(0x01D6, "cLE_O2CAL_DIL_CALCULATED_PO2s1");
    row(0x01D7, "cLE_O2CAL_DIL_CALCULATED_PO2s2");
    row(0x01EE, "cLE_VERSION_SNIB_0");
    row(0x01FF, "cLE_DECOBUHLMANN_N2_TISSUE_3");
    row(0x0200, "cLE_DECOBUHLMANN_N2_TISSUE_4");
    row(0x022D, "cLE_VERSION_TORNIB_7");
    row(0x0275, "cLE_HP_O2_MAX_PRESS_INC_FACTOR");
    // 0x5000 and up.
    row(0x5000, "cLE_G2HEADER");
    row(0x504C, "cLE_G2H_DEPTHSENSOR_MANUF");
    row(0x6000, "cLE_SNIB_0_PO2");
    row(0x6007, "cLE_SNIB_7_PO2");
    row(0x6008, "cLE_SNIB_0_TEMPERATURE");
    row(0x6068, "cLE_SNIB_0_SS_RAW_AMBIANT");
    row(0x60BF, "cLE_SNIB_7_SS_ERROR_CODE");
    row(0x64A0, "cLE_TORNIB_0_DEPTH");
    row(0x64B9, "cLE_TORNIB_1_SETPOINT");
    row(0x64CF, "cLE_TORNIB_7_SS_ERROR_CODE");
    row(0x7000, "cLE_G1_ORANGEBOX_FILEFORMAT");
    row(0x7800, "cLE_G1_REDBOX_FILEFORMAT");
    row(0x7806, "cLE_G1H_STARTING_HP02");
    row(0x7821, "cLE_G1H_SETPOINT_O");
    row(0x7822, "cLE_G1H_SETPOINT_1");
    row(0x7840, "cLE_G1H_DECO_FLAGS");
    row(0x8000, "cLE_Q61_HEADER");
    row(0x805E, "cLE_QX_MIL_AI_RAW");
    row(0x805F, "cLE_QX_MIL_LOGIC");
    row(0x808A, "cLE_QX_ZVK_CURR_REDBOX_SEQ_NBR");
    row(0x808B, "cLE_QX_ALARM_INPUT1");
    row(0x808C, "cLE_QX_PMIC_BL2_VERSION");
    row(0x808E, "cLE_QX_CONNECTION_STATUS_ALARMS_INHIBITION");
    row(0xE000, "cLE_XML_version");
    row(0xE032, "cLE_XML_REC_batteryVoltage");
    row(0xFFFF, "cG2_LOG_EVENT_RESERVED");
    // Just outside every range.
    for (int id : {0x0276, 0x4FFF, 0x504D, 0x5FFF, 0x60C0, 0x63FF, 0x64D0, 0x6FFF, 0x7001, 0x77FF,
                   0x7841, 0x7FFF, 0x808F, 0xDFFF, 0xE033, 0xFFFE})
        row(id, "<UNKNOWN>");
    // Only the low 16 bits count.
    row(0x10129, "cLE_DEPTH");
    row(-32768, "cLE_Q61_HEADER");
    row(-1, "cG2_LOG_EVENT_RESERVED");
    row(0x100FF, "<UNKNOWN>");
}

void TestVocabularyNames::names()
{
    QFETCH(int, id);
    QFETCH(QByteArray, name);
    QCOMPARE(QByteArray(log_entry_id_name(id)), name);
}

// Pod entries are field-major: the eight pods of one field are neighbours.
void TestVocabularyNames::podBlocksFollowTheirStride()
{
    for (int pod = 0; pod < 8; ++pod) {
        QCOMPARE(QByteArray(log_entry_id_name(0x6000 + 8 * 7 + pod)),
                 "cLE_SNIB_" + QByteArray::number(pod) + "_SS_PO2");
        QCOMPARE(QByteArray(log_entry_id_name(0x6400 + 8 * 24 + pod)),
                 "cLE_TORNIB_" + QByteArray::number(pod) + "_DEPTH_PRESSURE");
        QCOMPARE(QByteArray(log_entry_id_name(0x01EE + pod)), "cLE_VERSION_SNIB_" + QByteArray::number(pod));
    }
}

QTEST_APPLESS_MAIN(TestVocabularyNames)
#include "tst_vocabulary_names.moc"
