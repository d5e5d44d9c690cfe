// The start-up benchmark's floor: the plainest program that shows a main
// window, linking nothing but the widgets library. With "--text" it also lays
// out one line of text, as any window with a label does. With "--window" it
// builds the tool's own first frame the plainest way the toolkit offers:
// the same menus and actions, toolbars, page, docks, list rows and status
// line, and the window's saved geometry and layout read back as the tool
// reads them. Its pictures are left out (read plainly, the toolkit's icon
// files cost more than all the rest: each one is probed by every image
// plugin), so that start is a lower bound of what the toolkit alone charges
// for the picture the tool shows first.
#include "app/exposeprobe.h"

#include <QApplication>
#include <QDockWidget>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

void addActions(QMenu *menu, const QStringList &texts)
{
    for (const QString &t : texts)
        menu->addAction(t);
}

void buildToolWindow(QMainWindow &w)
{
    w.setWindowTitle(QStringLiteral("Dorvanik 1.44"));

    auto *about = new QAction(QStringLiteral("&About"), &w);
    auto *divelog = new QAction(QStringLiteral("Dive log graph"), &w);
    auto *bluetooth = new QAction(QStringLiteral("Bluetooth"), &w);
    auto *daxo = new QAction(QStringLiteral("DAXO"), &w);
    auto *btPreferences = new QAction(QStringLiteral("Preferences"), &w);
    auto *canPreferences = new QAction(QStringLiteral("Preferences"), &w);
    for (QAction *a : {divelog, bluetooth, daxo})
        a->setCheckable(true);
    bluetooth->setChecked(true);

    QMenu *file = w.menuBar()->addMenu(QStringLiteral("&File"));
    file->addSeparator();
    file->addAction(QStringLiteral("&Quit"));
    QMenu *view = w.menuBar()->addMenu(QStringLiteral("&View"));
    w.menuBar()->addMenu(QStringLiteral("&Dive"))->addAction(QStringLiteral("Set time and zoom to default"));
    QMenu *bt = w.menuBar()->addMenu(QStringLiteral("Bluetooth"));
    bt->addAction(btPreferences);
    addActions(bt, {QStringLiteral("KAVRI settings"), QStringLiteral("Dive log download"),
                    QStringLiteral("Firmware update"), QStringLiteral("Reboot unit"), QStringLiteral("Set RTC clock"),
                    QStringLiteral("Clear Service date"), QStringLiteral("Clear Tissue/OTU")});
    QMenu *can = w.menuBar()->addMenu(QStringLiteral("CAN"));
    can->addAction(canPreferences);
    addActions(can, {QStringLiteral("KAVRI Settings"), QStringLiteral("KAVRI Factory Settings"),
                     QStringLiteral("WIFI Dive log download"), QStringLiteral("Q44-PMIC settings"),
                     QStringLiteral("Q44-Main settings"), QStringLiteral("SNIB 0 settings"),
                     QStringLiteral("SNIB 1 settings"), QStringLiteral("Q44 update"),
                     QStringLiteral("CAN Firmware update"), QStringLiteral("Reboot unit")});
    addActions(can->addMenu(QStringLiteral("Forced firmware")),
               {QStringLiteral("KAVRI"), QStringLiteral("KAVRI+"), QStringLiteral("MORVE"), QStringLiteral("PLIX"),
                QStringLiteral("Battery"), QStringLiteral("Q44"), QStringLiteral("SNIB")});
    addActions(can, {QStringLiteral("Set RTC clock"), QStringLiteral("Clear KAVRI Service date"),
                     QStringLiteral("Clear KAVRI Tissue/OTU"), QStringLiteral("Q44 - http://127.0.0.1")});
    can->setEnabled(false);
    w.menuBar()->addMenu(QStringLiteral("Sim"))->addAction(QStringLiteral("Depth"));
    QMenu *help = w.menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(about);
    addActions(help, {QStringLiteral("End User License Agreement"), QStringLiteral("http://127.0.0.1"),
                      QStringLiteral("support@127.0.0.1")});
    const auto toolBar = [&w](const QString &title, const char *name) {
        QToolBar *b = w.addToolBar(title);
        b->setObjectName(QLatin1String(name));
        b->setFloatable(false);
        return b;
    };
    toolBar(QStringLiteral("File"), "FileToolbar")->addAction(about);
    QToolBar *pages = toolBar(QStringLiteral("View"), "ViewToolbar");
    pages->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pages->addSeparator();
    pages->addActions({divelog, bluetooth, daxo});
    toolBar(QStringLiteral("Settings"), "KavriToolbar")->addAction(btPreferences);
    toolBar(QStringLiteral("Settings"), "canToolBar")->addAction(canPreferences);

    // The Bluetooth page: the link's symbol, buttons and status, the
    // firmware box, and the unit boxes that stay hidden until a unit answers.
    auto *page = new QWidget;
    auto *flow = new QHBoxLayout(page);
    auto *frame = new QWidget;
    auto *frameLayout = new QVBoxLayout(frame);
    auto *row = new QHBoxLayout;
    auto *symbol = new QLabel;
    symbol->setMinimumSize(32, 32);
    row->addWidget(symbol);
    row->addWidget(new QPushButton(QStringLiteral("Open")));
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setEnabled(false);
    row->addWidget(close);
    row->addStretch(1);
    frameLayout->addLayout(row);
    frameLayout->addWidget(new QLabel(QStringLiteral("Status: Ready..")));
    flow->addWidget(frame, 0, Qt::AlignTop);
    auto *firmware = new QGroupBox(QStringLiteral("Firmware available"));
    (new QGridLayout(firmware))->addWidget(new QLabel(QStringLiteral("Firmware version available : v1.40")), 0, 1);
    firmware->setMinimumWidth(330);
    flow->addWidget(firmware, 0, Qt::AlignTop);
    for (const char *title : {"Q44", "KAVRI", "ZVK2", "Display", "HUD", "Battery", "O2 tank", "Diluent tank", "SNIB"}) {
        auto *box = new QGroupBox(QLatin1String(title));
        auto *grid = new QGridLayout(box);
        grid->addWidget(new QLabel, 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("Version: --")), 1, 0);
        flow->addWidget(box);
        box->hide();
    }
    flow->addStretch(1);
    auto *stack = new QStackedWidget;
    stack->addWidget(new QWidget);
    stack->addWidget(page);
    stack->addWidget(new QWidget);
    stack->setCurrentIndex(1);
    w.setCentralWidget(stack);

    auto *graphDock = new QDockWidget(QStringLiteral("Graph list"), &w);
    graphDock->setObjectName(QStringLiteral("GraphList"));
    auto *graphs = new QListWidget(graphDock);
    graphs->setAlternatingRowColors(true);
    const char *series[] = {"Depth", "Setpoint", "PO2#1", "PO2#2", "HP-DIL", "HP-O2", "Water temperature",
                            "Deco ceiling", "SNIB0 PO2", "SNIB1 PO2"};
    int hue = 0;
    for (const char *name : series) {
        QPixmap swatch(13, 13);
        swatch.fill(QColor::fromHsv(hue, 255, 230));
        hue += 36;
        auto *item = new QListWidgetItem(QIcon(swatch), QLatin1String(name), graphs);
        item->setCheckState(Qt::Checked);
    }
    graphDock->setWidget(graphs);
    graphDock->setMaximumWidth(240);
    w.addDockWidget(Qt::RightDockWidgetArea, graphDock);
    auto *diveDock = new QDockWidget(QStringLiteral("Dive log list"), &w);
    diveDock->setObjectName(QStringLiteral("m_fileListWidget"));
    auto *dives = new QTreeWidget(diveDock);
    dives->setRootIsDecorated(false);
    dives->setAlternatingRowColors(true);
    dives->setHeaderLabels({QStringLiteral("Num"), QStringLiteral("SN:idx"), QStringLiteral("Mode"),
                            QStringLiteral("RTC"), QStringLiteral("Duration"), QStringLiteral("MaxDepth"),
                            QStringLiteral("Ceiling"), QStringLiteral("FW"), QStringLiteral("Events")});
    dives->header()->setSortIndicatorShown(true);
    diveDock->setWidget(dives);
    w.addDockWidget(Qt::BottomDockWidgetArea, diveDock);
    view->addAction(graphDock->toggleViewAction());
    view->addAction(diveDock->toggleViewAction());
    view->addSeparator();
    view->addActions({bluetooth, daxo, divelog});

    // Where the tool left its window, or the same first placing.
    QSettings saved(QStringLiteral("Halvoryn"), QStringLiteral("Dorvanik"));
    if (!w.restoreGeometry(saved.value(QStringLiteral("mainWindowGeometry")).toByteArray())) {
        w.resize(1440, 900);
        w.splitDockWidget(diveDock, graphDock, Qt::Horizontal);
        w.resizeDocks({diveDock}, {140}, Qt::Vertical);
    }
    w.restoreState(saved.value(QStringLiteral("mainWindowState")).toByteArray(), 0);
    w.statusBar()->showMessage(QStringLiteral("Ready..."), 2000);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    ExposeProbe::installFromEnvironment(&window);
    const char *mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "--text") == 0)
        window.setCentralWidget(new QLabel(QStringLiteral("Dorvanik 1.44")));
    else if (std::strcmp(mode, "--window") == 0)
        buildToolWindow(window);
    window.show();
    return app.exec();
}
