// The start-up benchmark's floor: the plainest program that shows a main
// window, linking nothing but the widgets library. With "--text" it also lays
// out one line of text, as any window with a label does.
#include "app/exposeprobe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    ExposeProbe::installFromEnvironment(&window);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        window.setCentralWidget(new QLabel(QStringLiteral("Dorvanik 1.44")));
    window.show();
    return app.exec();
}
