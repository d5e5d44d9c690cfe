#include "cantools/ui/dialogkavriusersettings.h"

#include "can/canhandler.h"

#include "cantools/ui/kavriuserformview.h"
#include "cantools/ui/settingsdialogparts.h"
#include "widgets/heldspinbox.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

DialogKavriUserSettings::DialogKavriUserSettings(CanHandler *can, QWidget *parent, const QString &unitName,
                                                 bool enhanced, bool buhlmann, bool showWait)
    : QDialog(parent), m_can(can), m_unitName(unitName), m_copy(nullptr, 1), m_enhanced(enhanced),
      m_buhlmann(buhlmann)
{
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - ") + unitName + tr(" settings"));
    auto *grid = new QGridLayout(this);
    QString heading = QStringLiteral("<b>") + unitName + tr(" user settings</b>");
    if (enhanced)
        heading += enhancedUserText();
    auto *label = new QLabel(heading, this);
    label->setWordWrap(true);
    grid->addWidget(label, 0, 0);

    m_form = new KavriUserFormView(buhlmann, this);
    grid->addLayout(m_form->newColumns(), 1, 0);

    m_notRead = new QLabel(RegisterEdits::notReadText(), this);
    m_notRead->setWordWrap(true);
    connect(&m_readWatch, &RegisterReadWatch::unanswered, this, &DialogKavriUserSettings::readUnanswered);
    grid->addWidget(m_notRead, 2, 0);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 3, 0);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttons->setMinimumWidth(100);
    QPushButton *us = m_buttons->addButton(tr("Set to default US"), QDialogButtonBox::ActionRole);
    QPushButton *eu = m_buttons->addButton(tr("Set to default EU"), QDialogButtonBox::ActionRole);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &DialogKavriUserSettings::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &DialogKavriUserSettings::reject);
    connect(us, &QPushButton::clicked, this, &DialogKavriUserSettings::do_setDefaultUs);
    connect(eu, &QPushButton::clicked, this, &DialogKavriUserSettings::do_setDefaultEu);
    grid->addWidget(m_buttons, 4, 0);

    if (showWait)
        QTimer::singleShot(10, this, &DialogKavriUserSettings::show_wait_dialog);
}

DialogKavriUserSettings::~DialogKavriUserSettings() = default;

void DialogKavriUserSettings::valueUpdateTriggered(const CanZvkRegister *item)
{
    if (!item)
        return;
    // The launcher hands the cache over before it starts the read: from
    // then on a read that ends unanswered is told, not waited for.
    m_readWatch.watch(m_can, item->m_node);
    m_copy = *item;
    m_copy.clear_changed();
    m_edits.handOver(item->m_parsed);
    m_form->load(KavriUserRecords::of(m_copy));
    m_notRead->setVisible(!m_edits.answered());
    close_wait_dialog();
}

void DialogKavriUserSettings::accept()
{
    if (!typedValuesShown(this, m_heldNote))
        return;
    if (m_edits.answered())
        m_form->model().storeChanged(KavriUserRecords::of(m_copy));
    QDialog::accept();
}

QMap<quint32, quint32> DialogKavriUserSettings::changedRegisters() const
{
    return m_copy.changed_registers();
}

void DialogKavriUserSettings::setDefault(bool eu)
{
    m_form->setDefaults(eu);
}

void DialogKavriUserSettings::buhlmannPresetList(int index)
{
    m_form->applyPreset(index);
}

void DialogKavriUserSettings::show_wait_dialog()
{
    m_waitBox = showWaitBox(this, m_waitBox);
}

void DialogKavriUserSettings::close_wait_dialog()
{
    closeWaitBox(m_waitBox);
}

void DialogKavriUserSettings::readUnanswered()
{
    tellUnanswered(m_waitBox, m_notRead);
}
