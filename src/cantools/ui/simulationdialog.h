#pragma once
#include "cantools/depthsimulation.h"
#include "core/qcanmsg.h"

#include <QDialog>
#include <QTimer>

class MLineEditReadonly;
class QDoubleSpinBox;
class QSlider;

// Makes the units believe they are at a chosen depth: sends the ambient
// pressure of a simulated depth as message 0x801 every 500 ms, and on every
// 100 ms step while the depth moves toward the set-point no faster than the
// rate allows. It knows nothing of the links: frames leave through transmitCan.
class SimulationDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SimulationDialog(double surfacePressure, QWidget *parent = nullptr);

    // The surface pressure the caller gave, in bar.
    double m_surfacePressure;

    const DepthSimulation &simulation() const { return m_sim; }
    QSlider *depthSlider() const { return m_depthSlider; }
    QDoubleSpinBox *depthBox() const { return m_depthBox; }
    QDoubleSpinBox *rateBox() const { return m_rateBox; }
    MLineEditReadonly *currentDepthLine() const { return m_currentDepth; }
    MLineEditReadonly *ambientLine() const { return m_ambient; }
    QTimer &resendTimer() { return m_resendTimer; }
    QTimer &stepTimer() { return m_stepTimer; }

signals:
    void transmitCan(QCanMsg msg);

public slots:
    void systemEventTimeout();
    void sendDepthTimeout();
    void handleDepthChange(double depth);
    void sendDepth(double depth);
    uint32_t meter2Amb_mb(double meter);
    double calculateMaxDepthChange();
    void on_verticalSlider_depth_valueChanged(int value);
    void on_doubleSpinBox_depth_valueChanged(double value);
    void on_doubleSpinBox_depthrate_valueChanged(double value);

private:
    DepthSimulation m_sim;
    QTimer m_resendTimer;
    QTimer m_stepTimer;
    MLineEditReadonly *m_ambient;
    QDoubleSpinBox *m_rateBox;
    MLineEditReadonly *m_currentDepth;
    QSlider *m_depthSlider;
    QDoubleSpinBox *m_depthBox;
};
