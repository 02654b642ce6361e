// zuvrel: the radar console.
#include <QApplication>
#include <QTimer>

#include <cstdlib>
#include <iostream>

#include "console/console_options.h"
#include "console/zuvrel_unit.h"
#include "platform/forms/application.h"

namespace {

// Qt ends the process with exit() when the display goes away (a lost X
// connection); the measurement thread must be stopped before the globals it
// uses are destroyed.
console::TForm1* gRunningForm = nullptr;
void StopMeasuringAtExit() {
    if (gRunningForm) gRunningForm->StopMeasuring();
}

}  // namespace

int main(int argc, char** argv) {
    // --help works without a display; the rest is read once Qt has taken its own options.
    if (console::ParseConsoleOptions({argv + 1, argv + argc}).Help) {
        std::cout << console::kConsoleUsage;
        return 0;
    }
    platform::TApplication app(argc, argv);
    const console::ConsoleOptions options = console::ParseConsoleOptions({argv + 1, argv + argc});
    if (!options.Error.empty()) {
        std::cerr << "zuvrel: " << options.Error << "\n(see zuvrel --help)\n";
        return 2;
    }
    app.EndOnSignals();
    QApplication::setApplicationName("zuvrel2008v10");
    console::TForm1 Form1;
    gRunningForm = &Form1;
    std::atexit(StopMeasuringAtExit);
    if (!options.Log.empty()) {
        // A log that cannot be written is said once, when the window is up;
        // the console runs on without it.
        const std::string note = Form1.OpenLog(options.Log);
        if (!note.empty()) {
            std::cerr << "zuvrel: " << note << "\n";
            QTimer::singleShot(0, &Form1, [note] { platform::ShowMessage(note); });
        }
    }
    if (options.Plot) QTimer::singleShot(0, &Form1, [&Form1] { Form1.ShowPlot(); });
    const int status = app.Run(&Form1);
    gRunningForm = nullptr;
    return status;
}
