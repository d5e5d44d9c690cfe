#pragma once
#include "cantools/settingswrite.h"
#include "can/registers/canzvkfactoryregister.h"
#include "cantools/registeredits.h"
#include "cantools/settingsmath.h"

#include <QDialog>
#include <QMap>

class CanHandler;
class CanMessage;
class MLineEditReadonly;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressDialog;
class QPushButton;
class QSpinBox;

// The factory registers of a backpack controller: serial number, service
// date, the calibration of its two analog oxygen inputs (by hand or with the
// two-point wizard fed by message 21) and the regulator flag.
class DialogKavriFactorySettings : public QDialog
{
    Q_OBJECT
public:
    // The wizard waits for this many frames per point.
    static constexpr int SamplesPerPoint = 30;

    DialogKavriFactorySettings(CanHandler *can, QWidget *parent, const QString &unitName, bool enhanced,
                               bool showWait);

    QMap<quint32, quint32> changedRegisters() const;

    // How long the wizard waits for the samples of one point (ms).
    void setSampleWaitMs(int ms) { m_sampleWaitMs = ms; }
    static QString sampleTimeoutText();

    const QString &unitName() const { return m_unitName; }
    bool enhanced() const { return m_enhanced; }
    QLineEdit *serialField() const { return m_serial; }
    QLineEdit *dateField() const { return m_date; }
    QSpinBox *adcBox(int input) const { return m_adc[input]; }
    QDoubleSpinBox *mvBox(int input) const { return m_mv[input]; }
    QDoubleSpinBox *gainBox(int input) const { return m_gain[input]; }
    MLineEditReadonly *liveField(int input) const { return m_live[input]; }
    QPushButton *calibrateButton(int input) const { return m_calibrate[input]; }
    QSpinBox *regulatorBox() const { return m_regulator; }
    // The wait for samples while a wizard collects a point, or null.
    QProgressDialog *sampleWait() const { return m_sampleWait; }
    QMessageBox *waitBox() const { return m_waitBox; }
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    QLabel *notReadLabel() const { return m_notRead; }
    const AdcAverages &averages() const { return m_averages; }

public slots:
    void valueUpdateTriggered(const CanZvkFactoryRegister *item);
    void valueUpdateZvk_ad1(const CanMessage *data);
    void accept() override;
    void show_wait_dialog();
    void close_wait_dialog();
    // The unit did not answer the read this dialog waits for.
    void readUnanswered();
    void on_pushButton_servicedate_now_clicked();
    void on_pushButton_calibrate_adc1() { calibrate(0); }
    void on_pushButton_calibrate_adc2() { calibrate(1); }
    void setDefault();

signals:
    void samplesCounted(int samples);

private:
    enum class Wait { Done, Cancelled, TimedOut, Closed };
    void calibrate(int input);
    Wait waitForSamples(const QString &title);

    CanHandler *m_can;
    QString m_unitName;
    CanZvkFactoryRegister m_copy;
    bool m_enhanced;
    QMessageBox *m_waitBox = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
    QLabel *m_notRead = nullptr;
    QLabel *m_heldNote = nullptr;
    RegisterReadWatch m_readWatch;
    QLineEdit *m_serial = nullptr;
    QLineEdit *m_date = nullptr;
    QSpinBox *m_adc[2] = {};
    QDoubleSpinBox *m_mv[2] = {};
    QDoubleSpinBox *m_gain[2] = {};
    MLineEditReadonly *m_live[2] = {};
    QPushButton *m_calibrate[2] = {};
    QSpinBox *m_regulator = nullptr;
    QProgressDialog *m_sampleWait = nullptr;
    AdcAverages m_averages;
    double m_firstGuess[2] = {10.0, 60.0};
    int m_sampleWaitMs = 10000;
    bool m_wizardRunning = false;
    RegisterEdits m_edits;
};
