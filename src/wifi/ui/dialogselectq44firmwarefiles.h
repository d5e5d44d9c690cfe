#pragma once
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;

// Shows the two files a Q44 update will use (the main system image and the
// power board's package) and lets the user pick others before it starts.
class DialogSelectQ44FirmwareFiles : public QDialog
{
    Q_OBJECT
public:
    DialogSelectQ44FirmwareFiles(const QString &mainFile, const QString &pmicFile, QWidget *parent = nullptr);

    // The open-file picker (parent, caption, start path, filter); tests
    // replace it, the program uses the platform's dialog.
    using Picker = std::function<QString(QWidget *, const QString &, const QString &, const QString &)>;
    Picker m_pick;

    // Where a picker starts for a label's text.
    static QString pickerStart(const QString &labelText);

    QString m_mainFile;
    QString m_pmicFile;

public slots:
    void changeMainFile();
    void changePmicFile();
    void accept() override;

private:
    void pickInto(QLabel *label, const QString &caption, const QString &filter);

    QLabel *m_mainLabel = nullptr;
    QLabel *m_pmicLabel = nullptr;
};
