#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

// The Q44 unit's HTTP client as the main window's diagnostic slots use it.
// Not built yet: every call answers at once with "nothing" and contacts no one.
class Q44WebFileHandling : public QObject
{
    Q_OBJECT
public:
    explicit Q44WebFileHandling(QObject *parent = nullptr);

    QString getRedboxInfo();
    QStringList getRedboxList();
    QString getSystemInfo();
    int systemReboot();
    int systemPoweroff();
    int systemRecovery();
};
