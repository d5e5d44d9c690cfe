// Generated once from the event code table; edit with care: the tests check counts and texts.
#include "logview/logdecodetables.h"

namespace logdecode {
namespace {
const Ev8Choice kChoices00[] = {
    {0, 0, "Open Circuit"},
    {1, 0, "Closed Circuit"},
    {2, 2, "No Circuit"},
    {3, 2, "Both open and closed circuit"},
};
const Ev8Choice kChoices01[] = {
    {0, 0, "Off"},
    {1, 0, "On"},
};
const Ev8Choice kChoices02[] = {
    {0, 0, "Off"},
    {1, 0, "On"},
    {2, 0, "Alternate"},
};
const Ev8Choice kChoices05[] = {
    {0, 2, "PO2 is so low hypoxia is possible "},
    {1, 2, "PO2 is so high hyperoxia is possible "},
    {2, 2, "Sensor 1 failed in water validation "},
    {3, 2, "Sensor 2 failed in water validation "},
    {4, 2, "depth sensor failed to respond "},
    {5, 0, "PO2 is now under control "},
    {6, 5, "Sensor 1 passed in water validation "},
    {7, 5, "Sensor 2 passed in water validation "},
    {8, 5, "Depth sensor is now responding "},
    {9, 2, "HPO2 Sensor generated an illegal voltage "},
    {10, 5, "HPO2 Sensor generated a legal voltage "},
    {11, 2, "HPDil Sensor generated an illegal voltage "},
    {12, 5, "HPDil Sensor generated a legal voltage "},
    {13, 2, "Backpack took a reset underwater "},
    {14, 2, "Display took a reset underwater "},
    {15, 2, "Battery took a reset underwater "},
    {16, 2, "HUD took a reset underwater "},
    {17, 2, "The backpack has entered dive mode without completing predive due to a power on reset "},
    {18, 2, "The backpack has entered dive mode without completing predive due to an external reset "},
    {19, 2, "The backpack has entered dive mode without completing predive due to a brownout reset "},
    {20, 2, "The backpack has entered dive mode without completing predive due to a JTAG reset "},
    {21, 2, "The backpack has entered dive mode without completing predive due to a bootstrap reset "},
    {22, 2, "The display has entered dive mode without completing predive due to a power on reset "},
    {23, 2, "The display has entered dive mode without completing predive due to an external reset "},
    {24, 2, "The display has entered dive mode without completing predive due to a brownout reset "},
    {25, 2, "The display has entered dive mode without completing predive due to a JTAG reset "},
    {26, 2, "The display has entered dive mode without completing predive due to a bootstrap reset "},
    {27, 2, "The battery has entered dive mode without completing predive due to a power on reset "},
    {28, 2, "The battery has entered dive mode without completing predive due to an external reset "},
    {29, 2, "The battery has entered dive mode without completing predive due to a brownout reset "},
    {30, 2, "The battery has entered dive mode without completing predive due to a JTAG reset "},
    {31, 2, "The battery has entered dive mode without completing predive due to a bootstrap reset "},
    {32, 2, "The HUD has entered dive mode without completing predive due to a power on reset "},
    {33, 2, "The HUD has entered dive mode without completing predive due to an external reset "},
    {34, 2, "The HUD has entered dive mode without completing predive due to a brownout reset "},
    {35, 2, "The HUD has entered dive mode without completing predive due to a JTAG reset "},
    {36, 2, "The HUD has entered dive mode without completing predive due to a bootstrap reset "},
};
const Ev8Choice kChoices0B[] = {
    {0, 0, "RNDT became zero"},
    {1, 0, "Ascent rate too fast"},
    {2, 0, "Ceiling violated"},
};
const Ev8Choice kChoices15[] = {
    {0, 0, "Off"},
    {1, 0, "On"},
};
const Ev8Choice kChoices16[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed - O2 sensor never reached 1.4"},
    {2, 2, "Failed - R squared coefficient was too low"},
    {3, 2, "Failed - intercept too far from zero"},
    {4, 2, "Failed - Slope too small"},
    {5, 2, "Failed - Slope too big"},
};
const Ev8Choice kChoices1A[] = {
    {0, 0, "Sensors match"},
    {1, 2, "Secondary sensor frozen"},
    {2, 2, "Sensor 1 reading high"},
    {3, 2, "Sensor 2 reading high"},
};
const Ev8Choice kChoices1C[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed - bad diluent "},
    {2, 2, "Failed - R squared coefficient too low "},
    {3, 2, "Failed - intercept too far from zero "},
    {4, 2, "Failed - slope too small "},
    {5, 2, "Failed - slope too big "},
    {6, 2, "Failed - pathological case difference too large "},
    {7, 2, "Failed - buffer do not have enough points "},
    {9, 5, "Passed (pathological case)"},
};
const Ev8Choice kChoices1D[] = {
    {0, 0, "Off"},
    {1, 0, "On"},
};
const Ev8Choice kChoices1E[] = {
    {0, 0, "Off"},
    {1, 0, "On"},
};
const Ev8Choice kChoices22[] = {
    {0, 2, "None"},
    {1, 2, "Low"},
    {2, 2, "Moderate"},
    {3, 0, "High"},
};
const Ev8Choice kChoices23[] = {
    {0, 0, "Sensor 1"},
    {1, 2, "Sensor 2"},
    {2, 2, "Lowest of sensor 1 and sensor 2"},
    {3, 2, "Mean of 160 + Sensor 2"},
    {4, 2, "Mean of sensor 1 and sensor 2"},
};
const Ev8Choice kChoices24[] = {
    {0, 0, "Decompression"},
    {1, 0, "Oxygen consumption"},
    {2, 0, "OTU limit"},
    {3, 0, "Battery limit"},
};
const Ev8Choice kChoices28[] = {
    {0, 0, "dry"},
    {1, 0, "wet"},
};
const Ev8Choice kChoices29[] = {
    {0, 0, "Sensors match & primary is valid"},
    {1, 2, "Sensors do not match & depth is less than 10m"},
    {2, 2, "Sensors do not match & depth is more than 10m"},
    {3, 2, "Secondary sensor is frozen"},
    {4, 2, "Primary sensor invalid, secondary not frozen"},
    {5, 2, "Primary sensor invalid, secondary frozen"},
};
const Ev8Choice kChoices40[] = {
    {0, 4, "minimal"},
    {1, 4, "moderate"},
    {2, 4, "high"},
    {3, 4, "very high"},
};
const Ev8Choice kChoices41[] = {
    {0, 0, "disabled"},
    {1, 0, "enabled"},
};
const Ev8Choice kChoices42[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoices44[] = {
    {0, 0, "po2comp_Analyze()"},
};
const Ev8Choice kChoices46[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed because the temperature was too low"},
    {2, 2, "Failed because the temperature was too high"},
    {3, 2, "Failed because the calibration coefficients did not match those stored in EEPROM"},
};
const Ev8Choice kChoices47[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed as the service needed flag is already set"},
    {2, 2, "Failed as the time now is earlier than the last serviced date"},
    {3, 2, "Failed as time has expired"},
};
const Ev8Choice kChoices49[] = {
    {0, 1, "PST"},
    {1, 1, "Pre dive"},
    {2, 1, "Ready to dive"},
    {3, 1, "Dive"},
    {4, 1, "Post Dive"},
};
const Ev8Choice kChoices52[] = {
    {0, 2, "Backpack"},
    {1, 2, "Battery"},
    {2, 2, "HUD"},
};
const Ev8Choice kChoices53[] = {
    {0, 0, "not permitted"},
};
const Ev8Choice kChoices54[] = {
    {0, 0, "is disabled"},
};
const Ev8Choice kChoices5A[] = {
    {0, 0, "entered"},
    {1, 0, "exited"},
    {2, 0, "paused"},
    {3, 0, "resumed"},
    {4, 0, "completed"},
    {5, 0, "NOT completed"},
};
const Ev8Choice kChoices9A[] = {
    {0, 0, "OK"},
    {1, 2, "Redbox parameter set 1 in EEPROM was OK, parameter set 2 was corrupted"},
    {2, 2, "Redbox parameter set 2 in EEPROM was OK, parameter set 1 was corrupted"},
    {3, 2, "Both sets of Redbox parameters in EEPROM were corrupted"},
};
const Ev8Choice kChoices9C[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoices9D[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoices9E[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoices9F[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA0[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA1[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA2[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA3[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA4[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesA5[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified version"},
    {2, 2, "Failed because the battery version is different to the display"},
    {3, 2, "Failed because the backpack version is different to the display"},
    {4, 2, "Failed because the HUD version is different to the display"},
};
const Ev8Choice kChoicesA6[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesA7[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesA8[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesA9[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAA[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAB[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAC[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAD[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAE[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesAF[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed for unspecified reason"},
    {2, 2, "Failed because the current was too low"},
    {3, 2, "Failed because the current was too high"},
};
const Ev8Choice kChoicesB0[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed - power supply cannot be turned off"},
    {2, 2, "Failed - power supply cannot be turned on"},
    {3, 2, "Failed - sensor is generating an illegal voltage"},
};
const Ev8Choice kChoicesB1[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed - power supply cannot be turned off"},
    {2, 2, "Failed - power supply cannot be turned on"},
    {3, 2, "Failed - sensor is generating an illegal voltage"},
};
const Ev8Choice kChoicesB2[] = {
    {0, 5, "Passed"},
    {1, 2, "too low"},
    {2, 2, "sensor probably missing"},
    {3, 2, "too high"},
    {4, 2, "ADC reading too low"},
    {5, 2, "ADC reading too high"},
};
const Ev8Choice kChoicesB3[] = {
    {0, 5, "Passed"},
    {1, 2, "too low"},
    {2, 2, "sensor probably missing"},
    {3, 2, "too high"},
    {4, 2, "ADC reading too low"},
    {5, 2, "ADC reading too high"},
};
const Ev8Choice kChoicesB4[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesB6[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed soft - battery CRC was invalid"},
    {2, 2, "Failed soft - backpack CRC was invalid"},
    {3, 2, "Failed soft - battery serial number has changed"},
    {4, 2, "Failed soft - Time of Day disagreement"},
    {5, 2, "Failed hard - Both backpack & battery CRC's invalid"},
};
const Ev8Choice kChoicesB7[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesB8[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesB9[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesBA[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesBB[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed - Bag did not fill in time"},
    {2, 2, "Failed - Solenoid #1 did not raise the bag pressure"},
    {3, 2, "Failed - Solenoid #2 did not raise the bag pressure"},
    {4, 2, "Failed - The bag leaked"},
    {5, 2, "Failed - A valve leaked"},
};
const Ev8Choice kChoicesBC[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed"},
};
const Ev8Choice kChoicesBD[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed. Diluent FO2 is out of range"},
    {2, 2, "Failed. The ADC reading for sensor #1 was too low when exposed to diluent"},
    {3, 2, "Failed. The ADC reading for sensor #1 was too high when exposed to diluent"},
    {4, 2, "Failed. The ADC reading for sensor #2 was too low when exposed to diluent"},
    {5, 2, "Failed. The ADC reading for sensor #2 was too high when exposed to diluent"},
    {6, 2, "Failed. Oxygen FO2 is out of range"},
    {7, 2, "Failed. The ADC reading for sensor #1 was too low when exposed to oxygen"},
    {8, 2, "Failed. The ADC reading for sensor #1 was too high when exposed to oxygen"},
    {9, 2, "Failed. The ADC reading for sensor #2 was too low when exposed to oxygen"},
    {10, 2, "Failed. The ADC reading for sensor #2 was too high when exposed to oxygen"},
    {11, 2, "Failed. The computed time constant for sensor #1 was out of range"},
    {12, 2, "Failed. The mouth piece did not stay in CC mode for the duration of the calibration"},
};
const Ev8Choice kChoicesCA[] = {
    {0, 5, "Passed"},
    {1, 2, "Failed. Slope bad"},
    {2, 2, "Failed. Offset bad"},
    {3, 2, "Failed. R squared bad"},
    {4, 2, "Failed. Inadequate range"},
};
const Ev8Choice kChoicesD3[] = {
    {0, 2, "Both copies of the HUD factory parameters are corrupted"},
    {6, 2, "Both copies of the HUD factory parameters are corrupted"},
    {1, 2, "The first copy of the HUD factory parameters is corrupted"},
    {7, 2, "The first copy of the HUD factory parameters is corrupted"},
    {2, 2, "The second copy of the HUD factory parameters is corrupted"},
    {8, 2, "The second copy of the HUD factory parameters is corrupted"},
    {3, 2, "Both copies of the HUD user parameters are corrupted"},
    {4, 2, "The first copy of the HUD user parameters is corrupted"},
    {5, 2, "The second copy of the HUD user parameters is corrupted"},
    {9, 2, "Both copies of the Backpack factory parameters are corrupted"},
    {10, 2, "The first copy of the Backpack factory parameters is corrupted"},
    {11, 2, "The second copy of the Backpack factory parameters is corrupted"},
    {12, 2, "Both copies of the Backpack user parameters are corrupted"},
    {13, 2, "The first copy of the Backpack user parameters is corrupted"},
    {14, 2, "The second copy of the Backpack user parameters is corrupted"},
    {15, 2, "Both copies of the Display factory parameters are corrupted"},
    {16, 2, "The first copy of the Display factory parameters is corrupted"},
    {17, 2, "The second copy of the Display factory parameters is corrupted"},
    {18, 2, "Both copies of the Display user parameters are corrupted"},
    {19, 2, "The first copy of the Display user parameters is corrupted"},
    {20, 2, "The second copy of the Display user parameters is corrupted"},
    {21, 2, "The backpack unexpected power up parameters is corrupted"},
};
const Ev8Choice kChoicesE4[] = {
    {128, 2, "HUD took a brownout reset"},
    {130, 2, "Display took a brownout reset"},
    {132, 2, "Backpack took a brownout reset"},
    {134, 2, "Battery took a brownout reset"},
};
const Ev8Choice kChoicesE5[] = {
    {128, 2, "HUD took a watchdog reset"},
    {130, 2, "Display took a watchdog reset"},
    {132, 2, "Backpack took a watchdog reset"},
    {134, 2, "Battery took a watchdog reset"},
};
const Ev8Choice kChoicesFC[] = {
    {1, 0, "ROM RAM test initiated"},
    {3, 0, "EEPROM test initiated"},
    {5, 0, "Report Battery current test"},
    {7, 0, "Test to turn O2 solenoid #1 on / off"},
    {8, 0, "Test to turn O2 solenoid #2 on / off"},
    {9, 0, "Test to turn O2 Cal solenoid on / off"},
    {10, 0, "Test to turn diluent solenoid on / off"},
    {11, 0, "Test to turn vibrator on / off"},
    {12, 0, "Test to turn HUD on / off"},
    {13, 0, "Test to turn buddy on / off"},
    {14, 0, "Test to turn speaker on / off"},
    {15, 0, "Test to check data logger"},
    {17, 0, "Test to check HPO2"},
    {19, 0, "Test to check HPDil"},
    {21, 0, "Test to check O2 sensor #1"},
    {23, 0, "Test to check O2 sensor #2"},
    {25, 0, "Test to check tissue tensions"},
    {27, 0, "Test to check depth sensor temperature"},
    {32, 0, "Test to check for sufficient SoC"},
    {34, 0, "PPLT initiated"},
    {36, 0, "O2 Cal initiated"},
    {39, 0, "Version test request"},
};
} // namespace

const Ev8Entry kEvent8Table[256] = {
    /* 0x00 */ {Ev8Kind::Choice, 0, "Mouthpiece position: ", 0, false, kChoices00, 4, "Unknown error code", 7},
    /* 0x01 */ {Ev8Kind::Choice, 0, "HUD LED is: ", 0, false, kChoices01, 2, "Unknown error code", 7},
    /* 0x02 */ {Ev8Kind::Choice, 0, "Vibrator is :", 0, false, kChoices02, 3, "Unknown error code", 7},
    /* 0x03 */ {Ev8Kind::Fixed, 1, "Dive stopped", 0, false, nullptr, 0, nullptr, 0},
    /* 0x04 */ {Ev8Kind::Int, 0, "Battery SoC = %d%%", 1, false, nullptr, 0, nullptr, 0},
    /* 0x05 */ {Ev8Kind::Choice, 0, "System status change: ", 0, false, kChoices05, 37, "Unknown system status change ", 7},
    /* 0x06 */ {Ev8Kind::Real, 0, "PO2 Sensor #1 value = %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0x07 */ {Ev8Kind::Real, 0, "PO2 Sensor #2 value = %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0x08 */ {Ev8Kind::Real, 0, "Depth = %g m", 0.5, false, nullptr, 0, nullptr, 0},
    /* 0x09 */ {Ev8Kind::Real, 0, "Max Depth = %g m", 0.5, false, nullptr, 0, nullptr, 0},
    /* 0x0A */ {Ev8Kind::Real, 0, "Ascent rate = %g m / min", 0.5, true, nullptr, 0, nullptr, 0},
    /* 0x0B */ {Ev8Kind::Choice, 0, "Decompression violation: ", 0, false, kChoices0B, 3, "Unknown error code", 7},
    /* 0x0C */ {Ev8Kind::Int, 0, "Breathing Loop temperature = %d deg C", 1, false, nullptr, 0, nullptr, 0},
    /* 0x0D */ {Ev8Kind::Int, 0, "HPO2 value = %d Bar", 1, false, nullptr, 0, nullptr, 0},
    /* 0x0E */ {Ev8Kind::Int, 0, "HP Diluent value = %d Bar", 1, false, nullptr, 0, nullptr, 0},
    /* 0x0F */ {Ev8Kind::Real, 0, "Decompression ceiling = %g m", 0.5, false, nullptr, 0, nullptr, 0},
    /* 0x10 */ {Ev8Kind::Int, 0, "RNDT = %d mins", 1, false, nullptr, 0, nullptr, 0},
    /* 0x11 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x12 */ {Ev8Kind::Fixed, 0, "Secondary calibration attempted (depreciated)", 0, false, nullptr, 0, nullptr, 0},
    /* 0x13 */ {Ev8Kind::Fixed, 0, "Secondary Slope adjustment(depreciated)", 0, false, nullptr, 0, nullptr, 0},
    /* 0x14 */ {Ev8Kind::Real, 0, "Setpoint = %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0x15 */ {Ev8Kind::Choice, 0, "Backlight turned: ", 0, false, kChoices15, 2, "Unknown error code", 7},
    /* 0x16 */ {Ev8Kind::Choice, 0, "Hyperoxic linearity test: ", 0, false, kChoices16, 6, "Unknown error code", 7},
    /* 0x17 */ {Ev8Kind::Int, 0, "Time to fly = %u mins", 8, false, nullptr, 0, nullptr, 0},
    /* 0x18 */ {Ev8Kind::Real, 0, "VdotO2 = %g liters / min", 0.02, false, nullptr, 0, nullptr, 0},
    /* 0x19 */ {Ev8Kind::Int, 0, "Time to surface = %u mins", 1, false, nullptr, 0, nullptr, 0},
    /* 0x1A */ {Ev8Kind::Choice, 0, "Secondary sensor comparison result: ", 0, false, kChoices1A, 4, "Unknown error code", 7},
    /* 0x1B */ {Ev8Kind::Fixed, 0, "Depreciated Log event", 0, false, nullptr, 0, nullptr, 0},
    /* 0x1C */ {Ev8Kind::Choice, 0, "O2 sensor validation result: ", 0, false, kChoices1C, 9, "Unknown error code", 7},
    /* 0x1D */ {Ev8Kind::Choice, 0, "Buddy LED was turned: ", 0, false, kChoices1D, 2, "Unknown error code", 7},
    /* 0x1E */ {Ev8Kind::Choice, 0, "Speaker was turned: ", 0, false, kChoices1E, 2, "Unknown error code", 7},
    /* 0x1F */ {Ev8Kind::Fixed, 0, "Hyperoxic Linearity test started", 0, false, nullptr, 0, nullptr, 0},
    /* 0x20 */ {Ev8Kind::Fixed, 0, "Hyperoxic Linearity test aborted", 0, false, nullptr, 0, nullptr, 0},
    /* 0x21 */ {Ev8Kind::Fixed, 0, "PO2 Validation started", 0, false, nullptr, 0, nullptr, 0},
    /* 0x22 */ {Ev8Kind::Choice, 0, "PO2 reading confidence level = ", 0, false, kChoices22, 4, "Unknown error code", 7},
    /* 0x23 */ {Ev8Kind::Choice, 0, "PO2 sensor(s) in use is ", 0, false, kChoices23, 5, "Unknown error code", 7},
    /* 0x24 */ {Ev8Kind::Choice, 0, "Controlling resource = ", 0, false, kChoices24, 4, "Unknown error code", 7},
    /* 0x25 */ {Ev8Kind::Int, 0, "Controlling resource time = %u minutes", 1, false, nullptr, 0, nullptr, 0},
    /* 0x26 */ {Ev8Kind::Real, 0, "Ratio of standard deviations = %g", 0.02, false, nullptr, 0, nullptr, 0},
    /* 0x27 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x28 */ {Ev8Kind::Choice, 0, "Wet switch is ", 0, false, kChoices28, 2, "Unknown error code", 7},
    /* 0x29 */ {Ev8Kind::Choice, 0, "Reason for PO2 confidence change is : ", 0, false, kChoices29, 6, "Unknown error code", 7},
    /* 0x2A */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x2B */ {Ev8Kind::Int, 0, "The current being pulled from the battery = %u mA", 4, false, nullptr, 0, nullptr, 0},
    /* 0x2C */ {Ev8Kind::Int, 0, "The absolute OTU value = %u", 4, false, nullptr, 0, nullptr, 0},
    /* 0x2D */ {Ev8Kind::Int, 0, "The cumulative OTU value = %u", 64, false, nullptr, 0, nullptr, 0},
    /* 0x2E */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x2F */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x30 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x31 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x32 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x33 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x34 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x35 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x36 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x37 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x38 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x39 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3A */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3B */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3C */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3D */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3E */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x3F */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x40 */ {Ev8Kind::Choice, 0, "Vdot O2 damping set to: ", 0, false, kChoices40, 4, "an unknown value", 7},
    /* 0x41 */ {Ev8Kind::Choice, 0, "Display high resolution PO2 has been: ", 0, false, kChoices41, 2, "set to an unknown value", 7},
    /* 0x42 */ {Ev8Kind::Choice, 0, "Open Circuit regulator test: ", 0, false, kChoices42, 2, "Unknown error code", 7},
    /* 0x43 */ {Ev8Kind::Int, 2, "Display discarded a message at the SMBUS level. Msg command = : %u", 1, false, nullptr, 0, nullptr, 0},
    /* 0x44 */ {Ev8Kind::Choice, 0, "Sensor stats zeroed in: ", 0, false, kChoices44, 1, "po2comp_Reset()", 0},
    /* 0x45 */ {Ev8Kind::Fixed, 2, "Primary sensor declared frozen", 0, false, nullptr, 0, nullptr, 0},
    /* 0x46 */ {Ev8Kind::Choice, 0, "Depth sensor temperature test:", 0, false, kChoices46, 4, "Unknown error code", 7},
    /* 0x47 */ {Ev8Kind::Choice, 0, "Service interval test: ", 0, false, kChoices47, 4, "Unknown error code", 7},
    /* 0x48 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x49 */ {Ev8Kind::Choice, 0, "System mode changed to : ", 0, false, kChoices49, 5, "Unknown mode", 7},
    /* 0x4A */ {Ev8Kind::Real, 0, "FO2 of PO2 sensor 1: %g", 0.004, false, nullptr, 0, nullptr, 0},
    /* 0x4B */ {Ev8Kind::Real, 0, "FO2 of PO2 sensor 2: %g", 0.004, false, nullptr, 0, nullptr, 0},
    /* 0x4C */ {Ev8Kind::Real, 0, "SD of FO2 sensor 1: %g", 0.0125, false, nullptr, 0, nullptr, 0},
    /* 0x4D */ {Ev8Kind::Real, 0, "SD of FO2 sensor 2: %g", 0.0125, false, nullptr, 0, nullptr, 0},
    /* 0x4E */ {Ev8Kind::Real, 0, "Difference between PO2 of the validation gas and the measured PO2: %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0x4F */ {Ev8Kind::Int, 0, "The diver acknowledged that the service interval has expired, in: %d sec", 1, false, nullptr, 0, nullptr, 0},
    /* 0x50 */ {Ev8Kind::Real, 1, "The amount the calibration slope would be adjusted: %g", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0x51 */ {Ev8Kind::Real, 0, "The time when the PO2 sensor #1 was measured: %g sec", 0.0078125, false, nullptr, 0, nullptr, 0},
    /* 0x52 */ {Ev8Kind::Choice, 0, "The display thinks a CPU is missing from the network: ", 0, false, kChoices52, 3, "UNKNOWN", 2},
    /* 0x53 */ {Ev8Kind::Choice, 0, "Decompression diving is ", 0, false, kChoices53, 1, "permitted", 0},
    /* 0x54 */ {Ev8Kind::Choice, 0, "Decompression ", 0, false, kChoices54, 1, "has been enabled", 0},
    /* 0x55 */ {Ev8Kind::Int, 5, "Percent of helium in the mix %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x56 */ {Ev8Kind::Int, 5, "Percent of oxygen in the mix %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x57 */ {Ev8Kind::Int, 4, "Maximum TTS set to %d minutes", 1, false, nullptr, 0, nullptr, 0},
    /* 0x58 */ {Ev8Kind::Real, 0, "The assumed temperature of the O2 sensor: %g", 0.25, false, nullptr, 0, nullptr, 0},
    /* 0x59 */ {Ev8Kind::Fixed, 1, "The result of running the tissue tension reset confirmation", 0, false, nullptr, 0, nullptr, 0},
    /* 0x5A */ {Ev8Kind::Choice, 0, "Prebreathe status has changed : ", 0, false, kChoices5A, 6, "unknown", 0},
    /* 0x5B */ {Ev8Kind::Int, 2, "PPLT test failed with delta pressure %d mbar", 1, false, nullptr, 0, nullptr, 0},
    /* 0x5C */ {Ev8Kind::Fixed, 5, "User confirmed canister is installed and has adequate reserves to complete the dive", 0, false, nullptr, 0, nullptr, 0},
    /* 0x5D */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x5E */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x5F */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x60 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x61 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x62 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x63 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x64 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x65 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x66 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x67 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x68 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x69 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6A */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6B */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6C */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6D */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6E */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x6F */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x70 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x71 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x72 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x73 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x74 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x75 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x76 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x77 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x78 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x79 */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7A */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7B */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7C */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7D */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7E */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x7F */ {Ev8Kind::None, 7, nullptr, 0, false, nullptr, 0, nullptr, 7},
    /* 0x80 */ {Ev8Kind::Int, 4, "HUD brightness set to: %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x81 */ {Ev8Kind::Fixed, 4, "Real time clock set", 0, false, nullptr, 0, nullptr, 0},
    /* 0x82 */ {Ev8Kind::Fixed, 4, "Tissue tensions reset", 0, false, nullptr, 0, nullptr, 0},
    /* 0x83 */ {Ev8Kind::Int, 4, "Minimum setpoint set to: %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x84 */ {Ev8Kind::Int, 4, "Maximum setpoint set to: %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x85 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x86 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x87 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x88 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x89 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0x8A */ {Ev8Kind::Int, 4, "Nitrogen percentage set to %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x8B */ {Ev8Kind::Int, 4, "Helium percentage set to %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x8C */ {Ev8Kind::Int, 4, "Oxygen percentage set to %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x8D */ {Ev8Kind::Real, 4, "O2 cylinder size set to %g liters", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0x8E */ {Ev8Kind::Real, 4, "Diluent cylinder size set to %g liters", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0x8F */ {Ev8Kind::Int, 4, "Divers RMV set to %d liters / min", 1, false, nullptr, 0, nullptr, 0},
    /* 0x90 */ {Ev8Kind::Real, 4, "Counter lung size set to %g liters", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0x91 */ {Ev8Kind::Fixed, 4, "OTUS reset", 0, false, nullptr, 0, nullptr, 0},
    /* 0x92 */ {Ev8Kind::Fixed, 4, "Serial number set", 0, false, nullptr, 0, nullptr, 0},
    /* 0x93 */ {Ev8Kind::Int, 4, "Max working depth set to: %d m", 1, false, nullptr, 0, nullptr, 0},
    /* 0x94 */ {Ev8Kind::Fixed, 4, "Service date set", 0, false, nullptr, 0, nullptr, 0},
    /* 0x95 */ {Ev8Kind::Fixed, 4, "Service needed", 0, false, nullptr, 0, nullptr, 0},
    /* 0x96 */ {Ev8Kind::Int, 4, "Backlight brightness level set to: %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x97 */ {Ev8Kind::Int, 4, "Backlight turn off level has been set to: %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0x98 */ {Ev8Kind::Fixed, 4, "Displayed units changed", 0, false, nullptr, 0, nullptr, 0},
    /* 0x99 */ {Ev8Kind::Fixed, 4, "Decimal separator changed", 0, false, nullptr, 0, nullptr, 0},
    /* 0x9A */ {Ev8Kind::Choice, 0, "Redbox status: ", 0, false, kChoices9A, 4, "Unknown error code", 7},
    /* 0x9B */ {Ev8Kind::Fixed, 0, "KQ7S powered down", 0, false, nullptr, 0, nullptr, 0},
    /* 0x9C */ {Ev8Kind::Choice, 0, "Display datalogger test: ", 0, false, kChoices9C, 2, "Unknown", 7},
    /* 0x9D */ {Ev8Kind::Choice, 0, "Display ROM / RAM test: ", 0, false, kChoices9D, 2, "Unknown", 7},
    /* 0x9E */ {Ev8Kind::Choice, 0, "Display EEPROM test: ", 0, false, kChoices9E, 2, "Unknown", 7},
    /* 0x9F */ {Ev8Kind::Choice, 0, "HUD ROM / RAM test: ", 0, false, kChoices9F, 2, "Unknown", 7},
    /* 0xA0 */ {Ev8Kind::Choice, 0, "HUD EEPROM test: ", 0, false, kChoicesA0, 2, "Unknown", 7},
    /* 0xA1 */ {Ev8Kind::Choice, 0, "Backpack ROM / RAM test: ", 0, false, kChoicesA1, 2, "Unknown", 7},
    /* 0xA2 */ {Ev8Kind::Choice, 0, "Backpack EEPROM test: ", 0, false, kChoicesA2, 2, "Unknown", 7},
    /* 0xA3 */ {Ev8Kind::Choice, 0, "Battery ROM / RAM test: ", 0, false, kChoicesA3, 2, "Unknown", 7},
    /* 0xA4 */ {Ev8Kind::Choice, 0, "Battery EEPROM test: ", 0, false, kChoicesA4, 2, "Unknown", 7},
    /* 0xA5 */ {Ev8Kind::Choice, 0, "Version compatibility test: ", 0, false, kChoicesA5, 5, "Unknown error code", 7},
    /* 0xA6 */ {Ev8Kind::Choice, 0, "Base level current test: ", 0, false, kChoicesA6, 4, "Unknown error code", 7},
    /* 0xA7 */ {Ev8Kind::Choice, 0, "Solenoid #1 test: ", 0, false, kChoicesA7, 4, "Unknown error code", 7},
    /* 0xA8 */ {Ev8Kind::Choice, 0, "Solenoid #2 test: ", 0, false, kChoicesA8, 4, "Unknown error code", 7},
    /* 0xA9 */ {Ev8Kind::Choice, 0, "O2 Calibration solenoid test: ", 0, false, kChoicesA9, 4, "Unknown error code", 7},
    /* 0xAA */ {Ev8Kind::Choice, 0, "Diluent Calibration solenoid test: ", 0, false, kChoicesAA, 4, "Unknown error code", 7},
    /* 0xAB */ {Ev8Kind::Choice, 0, "Vibrator test: ", 0, false, kChoicesAB, 4, "Unknown error code", 7},
    /* 0xAC */ {Ev8Kind::Choice, 0, "HUD LED test: ", 0, false, kChoicesAC, 4, "Unknown error code", 7},
    /* 0xAD */ {Ev8Kind::Choice, 0, "Backlight test: ", 0, false, kChoicesAD, 4, "Unknown error code", 7},
    /* 0xAE */ {Ev8Kind::Choice, 0, "Buddy LED test: ", 0, false, kChoicesAE, 4, "Unknown error code", 7},
    /* 0xAF */ {Ev8Kind::Choice, 0, "Speaker test: ", 0, false, kChoicesAF, 4, "Unknown error code", 7},
    /* 0xB0 */ {Ev8Kind::Choice, 0, "High pressure oxygen test: ", 0, false, kChoicesB0, 4, "Unknown error code", 7},
    /* 0xB1 */ {Ev8Kind::Choice, 0, "High pressure diluent test: ", 0, false, kChoicesB1, 4, "Unknown error code", 7},
    /* 0xB2 */ {Ev8Kind::Choice, 0, "O2 sensor #1 valid test: ", 0, false, kChoicesB2, 6, "Unknown error code", 7},
    /* 0xB3 */ {Ev8Kind::Choice, 0, "O2 sensor #2 valid test: ", 0, false, kChoicesB3, 6, "Unknown error code", 7},
    /* 0xB4 */ {Ev8Kind::Choice, 0, "Battery datalogger test: ", 0, false, kChoicesB4, 2, "Unknown error code", 7},
    /* 0xB5 */ {Ev8Kind::Int, 0, "Depth sensor temperature test. Temperature = %d degC", 1, false, nullptr, 0, nullptr, 0},
    /* 0xB6 */ {Ev8Kind::Choice, 0, "Tissue tension test: ", 0, false, kChoicesB6, 6, "Unkwon error", 7},
    /* 0xB7 */ {Ev8Kind::Choice, 0, "Mouthpiece OC test: ", 0, false, kChoicesB7, 2, "Unknown error code", 7},
    /* 0xB8 */ {Ev8Kind::Choice, 0, "Sufficient HPO2 test: ", 0, false, kChoicesB8, 2, "Unknown error code", 7},
    /* 0xB9 */ {Ev8Kind::Choice, 0, "Sufficient Diluent test: ", 0, false, kChoicesB9, 2, "Unknown error code", 7},
    /* 0xBA */ {Ev8Kind::Choice, 0, "Sufficient SoC test: ", 0, false, kChoicesBA, 2, "Unknown error code", 7},
    /* 0xBB */ {Ev8Kind::Choice, 0, "Positive Pressure Loop Test: ", 0, false, kChoicesBB, 6, "Unknown error code", 7},
    /* 0xBC */ {Ev8Kind::Choice, 0, "Mouthpiece CC test: ", 0, false, kChoicesBC, 2, "Unknown error code", 7},
    /* 0xBD */ {Ev8Kind::Choice, 0, "PO2 Calibration: ", 0, false, kChoicesBD, 13, "Unknown error code", 7},
    /* 0xBE */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xBF */ {Ev8Kind::Int, 0, "Diluent assumed FO2 during o2 cal: %d %%", 1, false, nullptr, 0, nullptr, 0},
    /* 0xC0 */ {Ev8Kind::Real, 0, "Computed PO2 of Diluent during O2 cal: %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xC1 */ {Ev8Kind::Int, 0, "Oxygen assumed FO2 during o2 cal: %d %%", 1, false, nullptr, 0, nullptr, 0},
    /* 0xC2 */ {Ev8Kind::Real, 0, "Computed PO2 of Oxygen during O2 cal: %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xC3 */ {Ev8Kind::Int, 0, "ADC counts for sensor 1 during o2 cal when exposed to diluent: %d", 4, false, nullptr, 0, nullptr, 0},
    /* 0xC4 */ {Ev8Kind::Int, 0, "ADC counts for sensor 2 during o2 cal when exposed to diluent: %d", 4, false, nullptr, 0, nullptr, 0},
    /* 0xC5 */ {Ev8Kind::Int, 0, "ADC counts for sensor 1 during o2 cal when exposed to oxygen: %d", 8, false, nullptr, 0, nullptr, 0},
    /* 0xC6 */ {Ev8Kind::Int, 0, "ADC counts for sensor 2 during o2 cal when exposed to oxygen: %d", 8, false, nullptr, 0, nullptr, 0},
    /* 0xC7 */ {Ev8Kind::Fixed, 0, "DS27282 initialized", 0, false, nullptr, 0, nullptr, 0},
    /* 0xC8 */ {Ev8Kind::Fixed, 4, "OTUS reset to minimum credit", 0, false, nullptr, 0, nullptr, 0},
    /* 0xC9 */ {Ev8Kind::Real, 0, "Time constant for sensor 1: %g seconds", 0.02, false, nullptr, 0, nullptr, 0},
    /* 0xCA */ {Ev8Kind::Choice, 0, "Result of time constant computation test: ", 0, false, kChoicesCA, 5, "Unknown error", 7},
    /* 0xCB */ {Ev8Kind::Real, 0, "Slope from hyperoxic linearity test = %g", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xCC */ {Ev8Kind::Int, 0, "Offset from hyperoxic linearity test = %d", 1, true, nullptr, 0, nullptr, 0},
    /* 0xCD */ {Ev8Kind::Real, 0, "R squared from hyperoxic linearity test = %g", 0.005, false, nullptr, 0, nullptr, 0},
    /* 0xCE */ {Ev8Kind::Real, 0, "Slope from sensor validation test = %g", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xCF */ {Ev8Kind::Int, 0, "Offset from validation test = %d", 1, true, nullptr, 0, nullptr, 0},
    /* 0xD0 */ {Ev8Kind::Real, 0, "R squared from validation test = %g", 0.005, false, nullptr, 0, nullptr, 0},
    /* 0xD1 */ {Ev8Kind::Int, 4, "Full scale for HPO2 bar graph set to: %d Bar", 1, false, nullptr, 0, nullptr, 0},
    /* 0xD2 */ {Ev8Kind::Int, 4, "Full scale for HPDil bar graph set to: %d Bar", 1, false, nullptr, 0, nullptr, 0},
    /* 0xD3 */ {Ev8Kind::Choice, 0, "EEPROM corrupt: ", 0, false, kChoicesD3, 22, "Unknown error", 7},
    /* 0xD4 */ {Ev8Kind::Int, 0, "Solenoid #1 current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xD5 */ {Ev8Kind::Int, 0, "Solenoid #2 current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xD6 */ {Ev8Kind::Int, 0, "Solenoid O2 Cal current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xD7 */ {Ev8Kind::Int, 0, "Solenoid Diluent Cal current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xD8 */ {Ev8Kind::Int, 0, "Vibrator current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xD9 */ {Ev8Kind::Int, 0, "HUD LED current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xDA */ {Ev8Kind::Int, 0, "Backlight current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xDB */ {Ev8Kind::Int, 0, "Buddy LED current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xDC */ {Ev8Kind::Int, 0, "Speaker current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xDD */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xDE */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xDF */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xE0 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xE1 */ {Ev8Kind::Int, 2, "Alarm input 4 changed. Value is in hex: %X", 1, false, nullptr, 0, nullptr, 0},
    /* 0xE2 */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xE3 */ {Ev8Kind::Fixed, 1, "Dive started", 0, false, nullptr, 0, nullptr, 0},
    /* 0xE4 */ {Ev8Kind::Whole, 0, nullptr, 0, false, kChoicesE4, 4, "Unknown CPU took a brownout reset", 2},
    /* 0xE5 */ {Ev8Kind::Whole, 0, nullptr, 0, false, kChoicesE5, 4, "Unknown CPU took a watchdog reset", 2},
    /* 0xE6 */ {Ev8Kind::Fixed, 0, "Positive pressure loop test started", 0, false, nullptr, 0, nullptr, 0},
    /* 0xE7 */ {Ev8Kind::Int, 0, "PPLT Bag full pressure was %d mBar above ambient pressure", 1, false, nullptr, 0, nullptr, 0},
    /* 0xE8 */ {Ev8Kind::Int, 0, "PPLT Bag over-pressurization pressure was %d mBar above ambient pressure", 1, false, nullptr, 0, nullptr, 0},
    /* 0xE9 */ {Ev8Kind::Int, 0, "PPLT. The pressure in the bag after the leak interval was %d mBar above ambient pressure", 1, false, nullptr, 0, nullptr, 0},
    /* 0xEA */ {Ev8Kind::Real, 0, "Amount of O2 consumed during the PPLT was %g Bar", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0xEB */ {Ev8Kind::Real, 0, "Amount of diluent consumed during PO2 calibration %g Bar", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0xEC */ {Ev8Kind::Real, 0, "Amount of oxygen consumed during PO2 calibration %g Bar", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0xED */ {Ev8Kind::Int, 0, "Base line current consumption (mA) = %d", 3, false, nullptr, 0, nullptr, 0},
    /* 0xEE */ {Ev8Kind::Special, 0, nullptr, 0, false, nullptr, 0, nullptr, 0},
    /* 0xEF */ {Ev8Kind::Int, 0, "X reading (context dependent) = %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0xF0 */ {Ev8Kind::Int, 0, "Y reading (context dependent) = %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0xF1 */ {Ev8Kind::Real, 0, "Mean of PO2 sensor 1 during sensor comparison was %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xF2 */ {Ev8Kind::Real, 0, "Mean of PO2 sensor 2 during sensor comparison was %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xF3 */ {Ev8Kind::Real, 0, "Standard deviation of PO2 sensor 1 during sensor comparison was %g", 0.0625, false, nullptr, 0, nullptr, 0},
    /* 0xF4 */ {Ev8Kind::Real, 0, "Standard deviation of PO2 sensor 2 during sensor comparison was %g", 0.0625, false, nullptr, 0, nullptr, 0},
    /* 0xF5 */ {Ev8Kind::Int, 0, "Milli volt reading from sensor #1 = %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0xF6 */ {Ev8Kind::Int, 0, "Milli volt reading from sensor #2 = %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0xF7 */ {Ev8Kind::Int, 0, "ADC readings from sensor #1 = %d", 8, false, nullptr, 0, nullptr, 0},
    /* 0xF8 */ {Ev8Kind::Int, 0, "ADC readings from sensor #2 = %d", 8, false, nullptr, 0, nullptr, 0},
    /* 0xF9 */ {Ev8Kind::Real, 0, "Drop in HPO2 pressure over the last 2 minutes = %g Bar", 0.1, false, nullptr, 0, nullptr, 0},
    /* 0xFA */ {Ev8Kind::Real, 0, "Instantaneous PO2 reading from sensor 1 = %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xFB */ {Ev8Kind::Real, 0, "Instantaneous PO2 reading from sensor 2 = %g Bar", 0.01, false, nullptr, 0, nullptr, 0},
    /* 0xFC */ {Ev8Kind::Whole, 0, nullptr, 0, false, kChoicesFC, 22, "Unknown test initiated", 7},
    /* 0xFD */ {Ev8Kind::Int, 2, "Network reset. Third byte = 0x%X", 1, false, nullptr, 0, nullptr, 0},
    /* 0xFE */ {Ev8Kind::Int, 2, "Display transmission error. NOS errors to date = %d", 1, false, nullptr, 0, nullptr, 0},
    /* 0xFF */ {Ev8Kind::Fixed, 7, "Unexpected last log event. Is this program up to date?", 0, false, nullptr, 0, nullptr, 0},
};

} // namespace logdecode
