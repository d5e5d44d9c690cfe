#include "cantools/ui/simulationdialog.h"

#include "widgets/heldspinbox.h"
#include "widgets/sharedwidgets.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSlider>
#include <QVBoxLayout>

SimulationDialog::SimulationDialog(double surfacePressure, QWidget *parent)
    : QDialog(parent), m_surfacePressure(surfacePressure)
{
    m_sim.surfacePressure = surfacePressure;
    setWindowTitle(QStringLiteral("Simulation"));

    const QString depthTip = QStringLiteral("Current simulated depth sent to Q44 and/or KAVRI");
    auto *layout = new QVBoxLayout(this);

    auto *pressure = new QGroupBox(QStringLiteral("Pressure"), this);
    auto *form = new QFormLayout(pressure);
    form->setLabelAlignment(Qt::AlignRight);
    form->setVerticalSpacing(0);
    m_ambient = new MLineEditReadonly(QString::number(surfacePressure, 'f', 3), pressure);
    m_ambient->setToolTip(QStringLiteral("Ambiant pressure fetched from depth sensor."));
    form->addRow(QStringLiteral("Ambiant pressure"), m_ambient);
    // Held boxes: either mark is the decimal mark, as in the settings.
    m_rateBox = new HeldDoubleSpinBox(pressure);
    m_rateBox->setRange(0, 100);
    m_rateBox->setDecimals(0);
    m_rateBox->setSingleStep(1);
    m_rateBox->setValue(m_sim.maxRate);
    m_rateBox->setAlignment(Qt::AlignCenter);
    m_rateBox->setSuffix(QStringLiteral(" m/min"));
    m_rateBox->setToolTip(QStringLiteral("Max depth change speed in meter/minute"));
    form->addRow(QStringLiteral("Max depth rate"), m_rateBox);
    m_currentDepth = new MLineEditReadonly(QStringLiteral("0"), pressure);
    form->addRow(QStringLiteral("Current depth"), m_currentDepth);
    layout->addWidget(pressure);

    auto *setpoint = new QGroupBox(QStringLiteral("Depth setpoint"), this);
    auto *column = new QVBoxLayout(setpoint);
    m_depthSlider = new QSlider(Qt::Horizontal, setpoint);
    m_depthSlider->setRange(0, 2000);
    m_depthSlider->setSingleStep(1);
    m_depthSlider->setValue(int(m_sim.targetDepth * 10));
    m_depthSlider->setToolTip(depthTip);
    m_depthBox = new HeldDoubleSpinBox(setpoint);
    m_depthBox->setRange(0, 200);
    m_depthBox->setDecimals(1);
    m_depthBox->setSingleStep(0.1);
    m_depthBox->setValue(m_sim.targetDepth);
    m_depthBox->setAlignment(Qt::AlignCenter);
    m_depthBox->setSuffix(QStringLiteral(" m"));
    m_depthBox->setToolTip(depthTip);
    column->addWidget(m_depthSlider);
    column->addWidget(m_depthBox);
    layout->addWidget(setpoint);

    connect(m_rateBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SimulationDialog::on_doubleSpinBox_depthrate_valueChanged);
    connect(m_depthSlider, &QSlider::valueChanged, this, &SimulationDialog::on_verticalSlider_depth_valueChanged);
    connect(m_depthBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &SimulationDialog::on_doubleSpinBox_depth_valueChanged);

    connect(&m_resendTimer, &QTimer::timeout, this, &SimulationDialog::systemEventTimeout);
    connect(&m_stepTimer, &QTimer::timeout, this, &SimulationDialog::sendDepthTimeout);
    m_resendTimer.start(DepthSimulation::ResendMs);
    m_stepTimer.start(DepthSimulation::StepMs);
}

void SimulationDialog::systemEventTimeout()
{
    sendDepth(m_sim.currentDepth);
}

void SimulationDialog::sendDepthTimeout()
{
    double depth = 0;
    if (m_sim.nextStep(&depth))
        sendDepth(depth);
}

void SimulationDialog::handleDepthChange(double depth)
{
    m_sim.targetDepth = depth;
}

void SimulationDialog::sendDepth(double depth)
{
    m_resendTimer.stop();
    m_sim.currentDepth = depth;
    m_currentDepth->setText(QString::asprintf("%0.1f m", depth));
    emit transmitCan(m_sim.frame(depth));
    m_resendTimer.start(DepthSimulation::ResendMs);
}

uint32_t SimulationDialog::meter2Amb_mb(double meter)
{
    return m_sim.meter2Amb_mb(meter);
}

double SimulationDialog::calculateMaxDepthChange()
{
    return m_sim.calculateMaxDepthChange();
}

void SimulationDialog::on_verticalSlider_depth_valueChanged(int value)
{
    const QSignalBlocker block(m_depthBox);
    m_depthBox->setValue(value * 0.1);
    m_sim.targetDepth = value * 0.1;
}

void SimulationDialog::on_doubleSpinBox_depth_valueChanged(double value)
{
    const QSignalBlocker block(m_depthSlider);
    m_depthSlider->setValue(int(value * 10));
    m_sim.targetDepth = value;
}

void SimulationDialog::on_doubleSpinBox_depthrate_valueChanged(double value)
{
    m_sim.maxRate = value;
}
