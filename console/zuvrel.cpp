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
    // Read before Qt starts, so that --help and a wrong option are said
    // without a display; read again once Qt has taken its own options.
    auto wrong = [](const console::ConsoleOptions& options) {
        if (options.Error.empty()) return false;
        std::cerr << "zuvrel: " << options.Error << "\n(see zuvrel --help)\n";
        return true;
    };
    const console::ConsoleOptions early =
        console::ParseConsoleOptions({argv + 1, argv + argc}, console::QtOptions::Present);
    if (wrong(early)) return 2;
    if (early.Help) {
        std::cout << console::kConsoleUsage;
        return 0;
    }
    platform::TApplication app(argc, argv);
    const console::ConsoleOptions options = console::ParseConsoleOptions({argv + 1, argv + argc});
    if (wrong(options)) return 2;
    app.EndOnSignals();
    QApplication::setApplicationName("zuvrel2008v10");
    console::TForm1 Form1;
    gRunningForm = &Form1;
    std::atexit(StopMeasuringAtExit);
    std::string note;
    if (!options.Log.empty()) {
        // A log that cannot be written is said once, when the window is up;
        // the console runs on without it.
        note = Form1.OpenLog(options.Log);
        if (!note.empty()) std::cerr << "zuvrel: " << note << "\n";
    }
    // The note first: the plot opens once it is closed, so that it never
    // covers the note's button.
    if (!note.empty() || options.Plot) {
        QTimer::singleShot(0, &Form1, [&Form1, note, plot = options.Plot] {
            if (!note.empty()) platform::ShowMessage(note);
            if (plot && Form1.isVisible()) Form1.ShowPlot();
        });
    }
    const int status = app.Run(&Form1);
    gRunningForm = nullptr;
    // What became of the readings, on the operator's terminal.
    if (const std::string summary = Form1.Core().LogSummary(); !summary.empty())
        std::cerr << "zuvrel: " << summary << "\n";
    return status;
}
