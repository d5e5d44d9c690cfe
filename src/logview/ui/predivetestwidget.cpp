#include "logview/ui/predivetestwidget.h"

#include "logview/divereadthread.h"
#include "widgets/sharedwidgets.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

namespace {

void addRow(mQFormLayout *form, const QString &label, const QString &value)
{
    form->addRow(new QLabel(label), new mTextReadOnly(value));
}

} // namespace

PreDiveTestWidget::PreDiveTestWidget(const QString &path, QWidget *parent)
    : PreDiveTestWidget(path, nullptr, parent)
{
}

PreDiveTestWidget::PreDiveTestWidget(const QString &path, RedboxLogFile *reader, QWidget *parent,
                                     DiveReadThread *readAhead)
    : QWidget(parent)
    , m_log(reader ? reader : new RedboxLogFile)
    , m_ownsLog(!reader)
{
    m_outer = new QVBoxLayout;
    setLayout(m_outer);
    load(path, readAhead);
}

void PreDiveTestWidget::load(const QString &path, DiveReadThread *readAhead)
{
    dropForms();
    m_serial.clear();
    m_logIndex.clear();
    m_firmwareVersion.clear();
    m_powerUpRtc.clear();
    m_pdtResult.clear();
    m_serviceDate.clear();
    m_summary = DiveSummaryRecord();
    m_error.clear();

    PreDiveHeader h;
    // Walked while read: only a long event chunk is, which the reader took
    // whole or cut short, never refused; an empty one walks nothing.
    bool walked = false;
    const int read = readAhead ? readAhead->readAndWalk(m_log, path, &h, &m_summary, &walked)
                               : m_log->readLogFile(path, true);
    // A file that cannot be read leaves a reader as it was: a reused one
    // must not hand on the previous dive's events.
    if (read <= 0)
        m_log->clear();
    if (read <= 0 || m_log->kind() < 2)
        m_error = tr("Can not read the dive file!");
    else if (m_log->events().isEmpty())
        m_error = tr("Empty file!");
    if (m_error.isEmpty()) {
        if (!walked)
            walkPreDive(m_log->events(), h, m_summary);
        m_serial = h.m_serial;
        m_logIndex = h.m_logIndex;
        m_firmwareVersion = h.m_firmwareVersion;
        m_powerUpRtc = h.m_powerUpRtc;
        m_pdtResult = h.m_pdtResult;
        m_serviceDate = h.m_serviceDate;
    }
    // Laying out forms nobody sees would cost every open a good part of
    // reading the file: they wait until the widget is shown.
    if (isVisible())
        ensureForms();
}

void PreDiveTestWidget::dropForms()
{
    while (QLayoutItem *item = m_outer->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_contentLayout = nullptr;
    m_contentWidget = nullptr;
    m_formsBuilt = false;
}

void PreDiveTestWidget::showEvent(QShowEvent *event)
{
    ensureForms();
    QWidget::showEvent(event);
}

void PreDiveTestWidget::ensureForms()
{
    if (m_formsBuilt)
        return;
    m_formsBuilt = true;
    if (!m_error.isEmpty()) {
        m_outer->addWidget(new QLabel(m_error));
        m_outer->addStretch(1);
        return;
    }

    auto *scroll = new QScrollArea;
    m_contentWidget = new QWidget;
    m_contentLayout = new QVBoxLayout;

    auto *file = new QGroupBox(tr("File"));
    auto *fileForm = new mQFormLayout;
    if (m_serial.valid)
        addRow(fileForm, tr("Serial number"), serialText(m_serial.value));
    if (m_logIndex.valid)
        addRow(fileForm, tr("Dive log index"), logIndexText(m_logIndex.value));
    if (m_firmwareVersion.valid)
        addRow(fileForm, tr("Firmware version"), firmwareText(m_firmwareVersion.value));
    if (m_powerUpRtc.valid)
        addRow(fileForm, tr("Power up RTC"), powerUpText(m_powerUpRtc.value));
    file->setLayout(fileForm);
    m_contentLayout->addWidget(file);

    auto *pdt = new QGroupBox(tr("PDT"));
    auto *pdtForm = new mQFormLayout;
    if (m_serviceDate.valid)
        addRow(pdtForm, tr("Service date"), serviceDateText(m_serviceDate.value));
    if (m_pdtResult.valid)
        addRow(pdtForm, tr("Test error"), testErrorText(m_pdtResult.value));
    pdt->setLayout(pdtForm);
    m_contentLayout->addWidget(pdt);

    m_contentWidget->setLayout(m_contentLayout);
    scroll->setWidget(m_contentWidget);
    m_outer->addWidget(scroll);
}

PreDiveTestWidget::~PreDiveTestWidget()
{
    if (m_ownsLog)
        delete m_log;
}

void PreDiveTestWidget::addDiveSummary(int number, const DiveFacts &f)
{
    ensureForms();
    if (!m_contentLayout)
        return;
    auto *box = new QGroupBox(tr("Dive#%1").arg(number));
    auto *form = new mQFormLayout;
    addRow(form, tr("Start"), serviceDateText(f.start));
    addRow(form, tr("Dive time"), ::durationText(f.diveTime));
    addRow(form, tr("Max depth"), QString::asprintf("%0.0f meter", std::ceil(double(f.maxDepth))));
    addRow(form, tr("HP-DIL"),
           QString::asprintf("%0.1f to %0.1f = %0.1f bar", double(f.dilStart), double(f.dilEnd),
                             double(f.dilEnd - f.dilStart)));
    addRow(form, tr("HP-O2"),
           QString::asprintf("%0.1f to %0.1f = %0.1f bar", double(f.o2Start), double(f.o2End),
                             double(f.o2End - f.o2Start)));
    const bool restarted = f.otuStart > f.otuEnd;
    addRow(form, tr("OTU"),
           QString::asprintf("%0.0f to %0.0f = %0.0f", restarted ? 0.0 : double(f.otuStart), double(f.otuEnd),
                             restarted ? double(f.otuEnd) : double(f.otuEnd - f.otuStart)));
    box->setLayout(form);
    m_contentLayout->addWidget(box);
    m_contentWidget->setMinimumSize(m_contentLayout->sizeHint());
    update();
}
