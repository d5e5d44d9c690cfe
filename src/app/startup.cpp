#include "app/startup.h"

#include "app/agreement.h"
#include "app/dialogeula.h"
#include "web/networkconfig.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

QStringList Startup::dataFolders(const QString &homePath)
{
    return {homePath + QStringLiteral("/.halvoryn"), homePath + QStringLiteral("/.halvoryn/rb/fw"),
            homePath + QStringLiteral("/.halvoryn/rb/dive"), homePath + QStringLiteral("/.halvoryn/rb/plan")};
}

bool Startup::ensureDataFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A plain file of that name is not a folder to keep data in.
    if (QFileInfo(path).isDir())
        return true;
    QDir().mkpath(path);
    if (QFileInfo(path).isDir())
        return true;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Dorvanik"),
                    QStringLiteral("Error creating data folders\nPlease contact Halvoryn at ")
                        + NetworkConfig().supportMail);
    box.exec();
    return false;
}

int Startup::prepare(const QString &homePath)
{
    bool ok = !homePath.isEmpty();
    if (ok) {
        // Every folder is tried, so each failing one is named.
        for (const QString &folder : dataFolders(homePath))
            ok = ensureDataFolder(folder) && ok;
    }
    if (!ok) {
        QMessageBox box;
        box.setIcon(QMessageBox::Critical);
        box.setText(QStringLiteral("Error - Can not create data folders!!!"));
        box.exec();
        return -1;
    }

    if (Agreement::isAccepted(homePath))
        return 0;
    DialogEULA eula(nullptr);
    if (eula.exec() != QDialog::Accepted)
        return -1;
    // A failed write is not fatal: the question simply comes back next time.
    Agreement::storeAcceptance(homePath);
    return 0;
}
