// The photo window: one picture control that fills the window and shows the
// station's one photo in memory, stretched to its size.
#pragma once

#include <QWidget>

#include "platform/capture/gdi.h"

namespace station {

// A picture control: holds a bitmap and paints it scaled to its own size.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* parent);
    platform::TBitmap Picture;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TForm2 : public QWidget {
public:
    TForm2();
    TImage* Image1;  // the photo: the last grab, stamp or reopened photo

protected:
    void resizeEvent(QResizeEvent* event) override;
};

extern TForm2* Form2;

}  // namespace station
