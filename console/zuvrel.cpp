// zuvrel: the radar console.
#include <QApplication>

#include <cstdlib>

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
    platform::TApplication app(argc, argv);
    app.EndOnSignals();
    QApplication::setApplicationName("zuvrel2008v10");
    console::TForm1 Form1;
    gRunningForm = &Form1;
    std::atexit(StopMeasuringAtExit);
    const int status = app.Run(&Form1);
    gRunningForm = nullptr;
    return status;
}
