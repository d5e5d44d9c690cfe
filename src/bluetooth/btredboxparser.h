#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

// Reads dive logs out of the unit over the Bluetooth line ("D0" requests,
// "RB..." replies). This build only has the shape the link routes lines to:
// it ignores every line and sends nothing.
class BtRedboxParser : public QObject
{
    Q_OBJECT
public:
    explicit BtRedboxParser(QObject *parent = nullptr);
    ~BtRedboxParser() override;

    QString m_folder;

signals:
    void sigWriteData(QByteArray data);
    void eventRedboxIndexUpdate();
    void eventRedboxFileUpdate();
    void eventRedboxFileBlock(int blockNr);
    void eventRedboxFileStatus(QString str, int progress);

public slots:
    void handleWriteData(QByteArray event);
    void clear();
};
