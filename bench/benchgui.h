#pragma once
#include <QApplication>
#include <benchmark/benchmark.h>

// main() of a benchmark that builds widgets: offscreen unless the caller chose
// a platform, with a GUI application for fonts, icons and painting.
inline int runWidgetBenchmarks(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
