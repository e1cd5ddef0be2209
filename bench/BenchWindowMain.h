#pragma once

// The main of a benchmark that drives the program's views: Qt on its offscreen platform unless
// another is chosen, with the program's fonts, look and desktop services.

#include <benchmark/benchmark.h>

#include <QApplication>

#include "OmbrixServices/Platform/DesktopServices.h"
#include "OmbrixTheme/ApplicationTheme.h"
#include "OmbrixTheme/FontRegistrar.h"

inline int runWindowBenchmarks(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    FontRegistrar::registerBundledFonts();
    ApplicationTheme::apply(app);
    installDesktopServices();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
