// The application object: a QApplication whose event delivery shows an
// error that escapes an event handler as a modal note, and goes on.
#pragma once

#include <QApplication>

namespace platform {

class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace platform
