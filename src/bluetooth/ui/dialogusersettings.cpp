#include "bluetooth/ui/dialogusersettings.h"

#include "bluetooth/btuserform.h"
#include "cantools/ui/kavriuserformview.h"
#include "widgets/heldspinbox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>

using K = KavriUserForm;

DialogUserSettings::DialogUserSettings(QWidget *parent, bool enhanced, quint32 gfBits)
    : QDialog(parent), m_enhanced(enhanced), m_gfBits(gfBits), m_gradientFactors(hasGradientFactors(gfBits))
{
    m_record.clear();
    setWindowTitle(QStringLiteral("Dorvanik") + tr(" - KAVRI settings"));
    m_form = new KavriUserFormView(m_gradientFactors, this);

    auto *grid = new QGridLayout;
    const K::Group left[] = {K::GroupSetpoint, K::GroupDiluent, K::GroupO2, K::GroupVolume};
    const K::Group right[] = {K::GroupDepth, K::GroupDisplay, K::GroupDeco, K::GroupBuhlmann};
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(m_form->group(left[row]), row, 0);
        if (QGroupBox *box = m_form->group(right[row]))
            grid->addWidget(box, row, 1);
    }

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    m_buttonBox->setMinimumWidth(100);
    m_defaultUs = m_buttonBox->addButton(tr("Set to default US"), QDialogButtonBox::ActionRole);
    m_defaultEu = m_buttonBox->addButton(tr("Set to default EU"), QDialogButtonBox::ActionRole);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &DialogUserSettings::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &DialogUserSettings::reject);
    connect(m_defaultUs, &QPushButton::clicked, this, &DialogUserSettings::do_setDefaultUs);
    connect(m_defaultEu, &QPushButton::clicked, this, &DialogUserSettings::do_setDefaultEu);
    m_heldNote = newHeldNote(this);
    grid->addWidget(m_heldNote, 4, 0, 1, 2);
    grid->addWidget(m_buttonBox, 5, 0, 2, 2);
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
