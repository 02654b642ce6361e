#include "stamp.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

#include "platform/forms/widgets.h"

namespace station {

void DrawStamp(platform::TBitmap& picture, const std::string& text, int left, int top) {
    if (picture.Empty() || picture.Handle()->Header.biBitCount != 24) return;
    const QFont font = platform::DesignerFont(11, false);
    const QString label = QString::fromStdString(text);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(label) + 2;
    const int height = metrics.height();
    // The text is drawn into a small image of its own and copied row by row,
    // which serves pictures stored bottom-up and top-down alike.
    QImage box(width, height, QImage::Format_BGR888);
    box.fill(Qt::white);
    {
        QPainter painter(&box);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(1, 0, width - 1, height), Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    const int columns = std::min(width, picture.Width() - left);
    for (int y = 0; y < height && columns > 0; ++y) {
        uint8_t* row = picture.ScanLine(top + y);
        if (!row || left < 0) continue;
        std::memcpy(row + 3 * left, box.constScanLine(y), static_cast<size_t>(columns) * 3);
    }
}

}  // namespace station
