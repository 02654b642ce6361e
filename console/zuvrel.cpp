// zuvrel: the radar console.
#include <QApplication>

#include "console/zuvrel_unit.h"
#include "platform/forms/application.h"

int main(int argc, char** argv) {
    platform::TApplication app(argc, argv);
    app.EndOnSignals();
    QApplication::setApplicationName("zuvrel2008v10");
    TForm1 Form1;
    return app.Run(&Form1);
}
