#pragma once
#include "support/bluetooth/kavrisim.h"
#include "support/serial/ptypair.h"

#include <QTemporaryDir>

// A simulated Kavri unit on the far end of a fresh pseudo-terminal pair kept
// in a directory of its own; the tool opens pty->adapterPath().
// QVERIFY(start()) from a test's init(), stop() from its cleanup().
struct KavriPtyRig {
    QTemporaryDir *dir = nullptr;
    PtyPair *pty = nullptr;
    KavriSim *sim = nullptr;

    // service, when given, is added to the unit; it must outlive stop().
    [[nodiscard]] bool start(KavriSimService *service = nullptr)
    {
        dir = new QTemporaryDir;
        pty = new PtyPair(dir->path());
        if (!pty->start())
            return false;
        sim = new KavriSim;
        if (service)
            sim->addService(service);
        return sim->open(pty->unitPath());
    }

    // The unit first, then the line it sits on, then the directory holding it.
    void stop()
    {
        delete sim;
        delete pty;
        delete dir;
        sim = nullptr;
        pty = nullptr;
        dir = nullptr;
    }
};
