#include "bluetooth/ui/dialogusersettings.h"

#include "bluetooth/btuserform.h"
#include "cantools/ui/kavriuserformview.h"
#include "widgets/heldspinbox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPushButton>

DialogUserSettings::DialogUserSettings(QWidget *parent, bool enhanced, quint32 gfBits)
    : QDialog(parent), m_enhanced(enhanced), m_gfBits(gfBits), m_gradientFactors(hasGradientFactors(gfBits))
{
    m_record.clear();
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - KAVRI settings"));
    m_form = new KavriUserFormView(m_gradientFactors, this);

    auto *grid = new QGridLayout;
    grid->addLayout(m_form->newColumns(), 0, 0);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setMinimumWidth(100);
    m_defaultUs = m_buttonBox->addButton(tr("Set to default US"), QDialogButtonBox::ActionRole);
    m_defaultEu = m_buttonBox->addButton(tr("Set to default EU"), QDialogButtonBox::ActionRole);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogUserSettings::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogUserSettings::reject);
    connect(m_defaultUs, &QPushButton::clicked, this, &DialogUserSettings::do_setDefaultUs);
    connect(m_defaultEu, &QPushButton::clicked, this, &DialogUserSettings::do_setDefaultEu);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 1, 0);
    grid->addWidget(m_buttonBox, 2, 0);
    setLayout(grid);
}

int DialogUserSettings::exec()
{
    // Loaded once: the record is complete before the dialog opens.
    m_form->load(btuserform::recordsOf(m_record));
    return QDialog::exec();
}

void DialogUserSettings::accept()
{
    if (!typedValuesShown(this, m_heldNote))
        return;
    btuserform::storeEdits(m_form->model(), m_record);
    QDialog::accept();
}

void DialogUserSettings::do_setDefaultUs() { m_form->setDefaults(false); }
void DialogUserSettings::do_setDefaultEu() { m_form->setDefaults(true); }

void DialogUserSettings::buhlmannPresetList(int index)
{
    if (m_gradientFactors)
        m_form->applyPreset(index);
}
