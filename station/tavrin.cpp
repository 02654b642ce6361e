// tavrin: the speed-camera station.
#include "platform/capture/capture_library.h"
#include "platform/forms/application.h"
#include "station/Unit2.h"
#include "station/tavrin_unit.h"

int main(int argc, char** argv) {
    platform::CaptureLibraryInitialize();
    int status = 0;
    {
        platform::TApplication app(argc, argv);
        app.EndOnSignals();
        QApplication::setApplicationName("TavrinSpeed2008v10b");
        auto* form1 = new TForm1;
        auto* form2 = new TForm2;
        Form2 = form2;
        status = app.Run(form1);
        form1->StopMonitor();
        form1->ReleaseCameras();
        ReleaseCaptureGraph();
        Form2 = nullptr;
        delete form2;
        delete form1;
    }
    platform::CaptureLibraryUninitialize();
    return status;
}
