#include "core/conversions.h"

#include <cmath>

double barToDepthMetres(double x) { return (x - 1.0) * 10.0; }
double depthMetresToBar(double x) { return x * 0.1 + 1.0; }
double metresToBarGauge(double x) { return x * 0.1; }
double barToDepthFeet(double x) { return (x - 1.0) * 32.56846780162842; }
double depthFeetToBar(double x) { return x * 0.030704545454545453 + 1.0; }
double feetToBarGauge(double x) { return x * 0.030704545454545453; }
double mswToFsw(double x) { return x * 3.2568467801628422; }
double fswToMsw(double x) { return x * 0.30704545454545457; }
double barToAtm(double x) { return x * (1.0 / 1.01325); }
double atmToBar(double x) { return x * 1.01325; }
double barToPsi(double x) { return x * 14.5; }
double psiToBar(double x) { return x * 0.06896551724137931; }
double metresToFeet(double x) { return x * 3.2808; }
double feetToMetres(double x) { return x * 0.30480370641307; }
double litresToCubicFeet(double x) { return x * 0.035315; }
double cubicFeetToLitres(double x) { return x * 28.316579357213648; }
double celsiusToFahrenheit(double x) { return x * 1.8 + 32.0; }
double depthForPartialPressure(double a, double b) { return (a / b - 1.0) * 10.0; }
double nitrogenFactor(double a, double b) { return (a - b) / 0.79; }
double reciprocal(double x) { return 1.0 / x; }
double productSubtract(double a, double b, double c) { return a - c * b; }
double quotientAdd(double a, double b, double c) { return c / b + a; }
double quotientAddSwapped(double a, double b, double c) { return a / c + b; }
double differenceDivide(double a, double b, double c) { return (a - b) / c; }

uint8_t saturateS16ToU8(int16_t x) { return x > 255 ? 255 : x < 0 ? 0 : uint8_t(x); }
uint16_t saturateS16ToU16(int16_t x) { return x < 0 ? 0 : uint16_t(x); }
int16_t saturateU16ToS16(uint16_t x) { return x > 32767 ? 32767 : int16_t(x); }
uint8_t saturateToU8(int32_t x) { return x > 255 ? 255 : x < 0 ? 0 : uint8_t(x); }
int8_t saturateToS8(int32_t x) { return x > 127 ? 127 : x < -128 ? -128 : int8_t(x); }
uint16_t saturateToU16(int32_t x) { return x > 65535 ? 65535 : x < 0 ? 0 : uint16_t(x); }
uint32_t saturateToU32(int32_t x) { return x < 0 ? 0 : uint32_t(x); }
uint8_t saturateU16ToU8(uint16_t x) { return x > 255 ? 255 : uint8_t(x); }
uint8_t saturateU32ToU8(uint32_t x) { return x > 255 ? 255 : uint8_t(x); }
uint16_t saturateU32ToU16(uint32_t x) { return x > 65535 ? 65535 : uint16_t(x); }

namespace {

// Adds one half, then clamps to the bounds before truncating toward zero, so no
// value (NaN included) reaches an out-of-range integer conversion.
template <typename T> T roundBounded(double x, double lower, double upper)
{
    const double y = x + 0.5;
    if (y > upper)
        return T(upper);
    if (y < lower)
        return T(lower);
    if (std::isnan(y))
        return T(0);
    return T(std::trunc(y));
}

} // namespace

uint8_t roundFloatToUInt8(float x) { return roundBounded<uint8_t>(double(x), 0, 255); }
uint16_t roundFloatToUInt16(float x) { return roundBounded<uint16_t>(double(x), 0, 65535); }
int8_t roundFloatToInt8(float x) { return roundBounded<int8_t>(double(x), -128, 127); }
int16_t roundFloatToInt16(float x) { return roundBounded<int16_t>(double(x), -32768, 32767); }
uint8_t roundToUInt8(double x) { return roundBounded<uint8_t>(x, 0, 255); }
int8_t roundToInt8(double x) { return roundBounded<int8_t>(x, -128, 127); }
uint16_t roundToUInt16(double x) { return roundBounded<uint16_t>(x, 0, 65535); }
int16_t roundToInt16(double x) { return roundBounded<int16_t>(x, -32768, 32767); }
uint32_t roundToUInt32(double x) { return roundBounded<uint32_t>(x, 0, 4294967295.0); }
int32_t roundToInt32(double x) { return roundBounded<int32_t>(x, -2147483647.0, 2147483647.0); }

float clampToFloat(double x)
{
    constexpr double FloatMax = 3.4028235e38;
    if (x > FloatMax)
        return float(FloatMax);
    if (x < -FloatMax)
        return float(-FloatMax);
    return float(x);
}

double clampSetpoint(double x)
{
    if (x < 0.35)
        return 0.35;
    if (x > 1.4)
        return 1.4;
    return x;
}

double clampSetpointMax(double x, double maximum)
{
    if (x < 0.35)
        return 0.35;
    if (x > maximum)
        return maximum;
    return x;
}

double setpointLogistic(double depth, double low, double high)
{
    if (depth < 0)
        depth = 0;
    return low - 0.01 + (high - low + 0.01) / (64.0 * std::exp(-depth / 1.6) + 1.0);
}

double setpointProportional(double maximum, double fraction)
{
    if (maximum < 0)
        maximum = 0;
    if (fraction < 0)
        fraction = 0;
    if (fraction > 1)
        fraction = 1;
    return fraction * maximum;
}

double setpointAmbientLimited(double depth, double low, double high)
{
    const double a = depth < 0 ? 0.75 : 0.75 * (depth * 0.1 + 1.0);
    if (high < a)
        return high;
    return low > a ? low : a;
}

double setpointSelect(double depth, double maximum, double low, double high, double fraction,
                      bool automatic, bool flag2, bool flag3, bool flag4)
{
    if (!automatic)
        return setpointProportional(maximum, fraction);
    if ((flag2 && flag3) || flag4)
        return setpointAmbientLimited(depth, low, high);
    return setpointLogistic(depth, low, high);
}

double setpointSelectClamped(double depth, double maximum, double low, double high, double fraction,
                             bool automatic, bool flag2, bool flag3, bool flag4, bool capAtOne)
{
    const double v = setpointSelect(depth, maximum, low, high, fraction, automatic, flag2, flag3, flag4);
    if (capAtOne && v > 1.0)
        return 1.0;
    return clampSetpoint(v);
}
