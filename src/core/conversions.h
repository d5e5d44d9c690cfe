#pragma once
#include <cstdint>

// Conversions between metric and imperial units, saturating and rounding
// conversions between number widths, and the set-point formulas.

double barToDepthMetres(double x);
double depthMetresToBar(double x);
double metresToBarGauge(double x);
double barToDepthFeet(double x);
double depthFeetToBar(double x);
double feetToBarGauge(double x);
double mswToFsw(double x);
double fswToMsw(double x);
double barToAtm(double x);
double atmToBar(double x);
double barToPsi(double x);
double psiToBar(double x);
double metresToFeet(double x);
double feetToMetres(double x);
double litresToCubicFeet(double x);
double cubicFeetToLitres(double x);
double celsiusToFahrenheit(double x);
double depthForPartialPressure(double partialPressure, double fraction);
double nitrogenFactor(double a, double b);
double reciprocal(double x);
double productSubtract(double a, double b, double c);
double quotientAdd(double a, double b, double c);
double quotientAddSwapped(double a, double b, double c);
double differenceDivide(double a, double b, double c);

uint8_t saturateS16ToU8(int16_t x);
uint16_t saturateS16ToU16(int16_t x);
int16_t saturateU16ToS16(uint16_t x);
uint8_t saturateToU8(int32_t x);
int8_t saturateToS8(int32_t x);
uint16_t saturateToU16(int32_t x);
uint32_t saturateToU32(int32_t x);
uint8_t saturateU16ToU8(uint16_t x);
uint8_t saturateU32ToU8(uint32_t x);
uint16_t saturateU32ToU16(uint32_t x);

uint8_t roundFloatToUInt8(float x);
uint16_t roundFloatToUInt16(float x);
int8_t roundFloatToInt8(float x);
int16_t roundFloatToInt16(float x);
uint8_t roundToUInt8(double x);
int8_t roundToInt8(double x);
uint16_t roundToUInt16(double x);
int16_t roundToInt16(double x);
uint32_t roundToUInt32(double x);
int32_t roundToInt32(double x);

float clampToFloat(double x);

double clampSetpoint(double x);
double clampSetpointMax(double x, double maximum);
double setpointLogistic(double depth, double low, double high);
double setpointProportional(double maximum, double fraction);
double setpointAmbientLimited(double depth, double low, double high);
double setpointSelect(double depth, double maximum, double low, double high, double fraction,
                      bool automatic, bool flag2, bool flag3, bool flag4);
double setpointSelectClamped(double depth, double maximum, double low, double high, double fraction,
                             bool automatic, bool flag2, bool flag3, bool flag4, bool capAtOne);
