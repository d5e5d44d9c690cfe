#include "cantools/depthsimulation.h"

#include "can/messages/canmessagecodec.h"
#include "core/conversions.h"

#include <algorithm>
#include <cmath>

uint32_t DepthSimulation::meter2Amb_mb(double meter) const
{
    return roundToUInt32((meter * 0.1 * 1.01325 + surfacePressure) * 1000);
}

double DepthSimulation::calculateMaxDepthChange() const
{
    return maxRate / 60 * 0.1;
}

bool DepthSimulation::nextStep(double *depth) const
{
    if (std::lround(targetDepth * 10) == std::lround(currentDepth * 10))
        return false;
    const double diff = targetDepth - currentDepth;
    const double step = calculateMaxDepthChange();
    *depth = diff >= 0 ? currentDepth + std::min(diff, step) : currentDepth - std::min(-diff, step);
    return true;
}

QCanMsg DepthSimulation::frame(double depth) const
{
    capp_801_t rec{};
    rec.f0 = meter2Amb_mb(depth);
    rec.f1 = Marker;
    rec.f2 = Source;
    can_msg_t out;
    capp_pack_801(&rec, &out);
    return QCanMsg(out);
}
