// tavrin: the speed-camera station.
#include <cstdlib>
#include <iostream>

#include "platform/capture/capture_library.h"
#include "platform/forms/application.h"
#include "station/Unit2.h"
#include "station/archive_location.h"
#include "station/archive_lock.h"
#include "platform/forms/widgets.h"
#include "station/command_line.h"
#include "station/tavrin_unit.h"

namespace {

// Qt ends the process with exit() when the display goes away (a lost X
// connection); the event monitor must be stopped before the globals it
// polls are destroyed.
station::TForm1* gRunningForm = nullptr;
void StopMonitorAtExit() {
    if (gRunningForm) gRunningForm->StopMonitor();
}

}  // namespace

int main(int argc, char** argv) {
    // --help works without a display; the rest is read once Qt has taken its own options.
    if (station::ParseStationOptions({argv + 1, argv + argc}).Help) {
        std::cout << station::kStationUsage;
        return 0;
    }
    platform::CaptureLibraryInitialize();
    int status = 0;
    {
        platform::TApplication app(argc, argv);
        const station::StationOptions options = station::ParseStationOptions({argv + 1, argv + argc});
        if (!options.Error.empty()) {
            std::cerr << "tavrin: " << options.Error << "\n(see tavrin --help)\n";
            status = 2;
        } else {
            const station::TArchiveOption archiveOption(options.Archive);
            // One station per archive, held until the program ends: a second
            // station touches nothing of the first one's (its journal, its
            // photos, the temporary files of its saves under way).
            const station::TArchiveLock archiveLock(station::StationArchiveLocation().Root);
            if (archiveLock.Busy()) {
                const std::string note = "Another station is using the photo archive " + archiveLock.Root() +
                                         ". This station does not start; start it with --archive and a folder of "
                                         "its own.";
                std::cerr << "tavrin: " << note << "\n";
                platform::ShowMessage(note);
                status = 1;
            } else {
                // A folder that cannot be locked (a file system without such
                // locks) is used all the same, with a word; one that cannot
                // be made is the start-up note's.
                if (!archiveLock.Held())
                    std::cerr << "tavrin: " << archiveLock.Problem()
                              << "; nothing keeps a second station from using the same archive.\n";
                app.EndOnSignals();
                QApplication::setApplicationName("TavrinSpeed2008v10b");
                // The photo window first: a radar found while a start-up note
                // is up is taken at once, and its events grab into that window.
                auto* form2 = new station::TForm2;
                station::Form2 = form2;
                auto* form1 = new station::TForm1;
                gRunningForm = form1;
                std::atexit(StopMonitorAtExit);
                status = app.Run(form1);
                gRunningForm = nullptr;
                form1->StopMonitor();
                form1->ReleaseCameras();
                ReleaseCaptureGraph();
                station::Form2 = nullptr;
                delete form2;
                delete form1;
            }
        }
    }
    platform::CaptureLibraryUninitialize();
    return status;
}
