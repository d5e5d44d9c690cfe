#pragma once

#include "formats/redboxlogfile.h"
#include "logview/divesummary.h"

#include <QWidget>

class DiveReadThread;
class QVBoxLayout;

// Dive facts shown by addDiveSummary.
struct DiveFacts
{
    quint32 start = 0; // seconds since 2000-01-01 UTC
    float diveTime = 0; // minutes
    float dilStart = 0, dilEnd = 0;
    float o2Start = 0, o2End = 0;
    float maxDepth = 0;
    float otuStart = 0, otuEnd = 0;
};

// Reads one log and keeps its event list, the unit's header facts and the
// summary of the time before the dive; lays the facts out as the "File" and
// "PDT" groups when it is first shown after a read. The dive view keeps it
// off screen as the dive's data holder and reads dive after dive into it.
class PreDiveTestWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PreDiveTestWidget(const QString &path, QWidget *parent = nullptr);
    // Reads into reader, which stays the caller's and must outlive the
    // widget: the dive view hands one reader to dive after dive, so a long
    // log's event list is not allocated and faulted in afresh each time.
    // With readAhead, the first read is walked as load(path, readAhead) walks it.
    PreDiveTestWidget(const QString &path, RedboxLogFile *reader, QWidget *parent = nullptr,
                      DiveReadThread *readAhead = nullptr);
    ~PreDiveTestWidget() override;

    // Reads another log in place of the one read before; its forms are laid
    // out again when the widget is next shown (at once if it is shown now).
    // With readAhead (its graph walk prepared), a long log is read on its
    // thread while this one walks it; the read is over when load returns.
    void load(const QString &path, DiveReadThread *readAhead = nullptr);
    // Lays out the forms of the log read last, if not done yet.
    void ensureForms();

    void addDiveSummary(int number, const DiveFacts &facts);
    static QString durationText(float minutes) { return ::durationText(minutes); }

    RedboxLogFile *m_log;
    m_ulong m_serial;
    m_ulong m_logIndex;
    m_ulong m_firmwareVersion;
    m_ulong m_powerUpRtc;
    m_ulong m_pdtResult;
    m_ulong m_serviceDate;
    DiveSummaryRecord m_summary;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_contentWidget = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void dropForms();

    QVBoxLayout *m_outer = nullptr;
    QString m_error;
    bool m_formsBuilt = false;
    bool m_ownsLog = true;
};
