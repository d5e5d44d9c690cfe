#pragma once
#include "core/qcanmsg.h"

#include <cstdint>

// The simulated depth that the depth simulator sends as ambient pressure
// (application message 0x801): a set-point, the depth last sent, and a rate
// limit that moves the one toward the other in 100 ms steps.
struct DepthSimulation
{
    static constexpr int StepMs = 100;
    static constexpr int ResendMs = 500;
    // Bytes 4-6 of the message; the units expect them unchanged.
    static constexpr uint16_t Marker = 210;
    static constexpr uint8_t Source = 1;

    double surfacePressure = 1.01325; // bar
    double targetDepth = 0;           // m
    double currentDepth = 0;          // m, last sent
    double maxRate = 10;              // m/min

    // Absolute pressure in mbar at a depth of sea water below the surface.
    uint32_t meter2Amb_mb(double meter) const;
    // The largest change of one step, in m.
    double calculateMaxDepthChange() const;
    // The depth the next step sends; false while the depth is at the set-point
    // (compared in tenths of a metre). A rate of 0 gives the unchanged depth.
    bool nextStep(double *depth) const;
    // Message 0x801 for the ambient pressure of a depth.
    QCanMsg frame(double depth) const;
};
