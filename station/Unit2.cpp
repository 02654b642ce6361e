#include "Unit2.h"

#include <QImage>
#include <QPainter>

#include "platform/forms/widgets.h"

namespace station {

TForm2* Form2 = nullptr;

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (Picture.Empty()) return;
    const platform::DibSection& dib = *Picture.Handle();
    // The picture's memory as it stands; a bottom-up DIB is drawn mirrored
    // back rather than copied.
    const QImage image(dib.Bits.get(), Picture.Width(), Picture.Height(), dib.Stride, QImage::Format_BGR888);
    if (Picture.BottomUp()) {
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), image);
}

TForm2::TForm2() {
    setObjectName("Form2");
    setWindowTitle("JPEG CAPTURE");
    setFont(platform::DesignerFont(11, false));
    Image1 = new TImage(this);
    resize(383, 203);
    Image1->setGeometry(0, 0, 383, 203);  // a hidden window gets its resize event only when shown
    move(0, 0);
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Image1->setGeometry(rect());  // aligned to fill the window
}

}  // namespace station
