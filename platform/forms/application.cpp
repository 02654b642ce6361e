#include "application.h"

#include <exception>

#include "widgets.h"

namespace platform {

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    } catch (...) {
        ShowMessage("Unexpected error");
    }
    return false;
}

}  // namespace platform
