/*
 * Draws a separate window that plots both targets' speeds over the last minute from a shared
 * TSpeedPlotData. A timer runs only while the window is shown. Each Tick asks for a repaint while
 * readings are on the plot, or when the sample count, the last sample's time or whether any
 * readings are shown differs from what the last paint recorded. paintEvent draws through Draw and
 * then records those values, so a plot with nothing in its minute stops repainting. Draw lays out
 * the margins, grid, axis labels and legend, then the traces, which TSpeedPlotData supplies as
 * runs of points already placed in the plot area.
 */
#include "speed_plot.h"

#include <QPainter>

#include <chrono>

namespace console {

namespace {

// The margins leave room for the speed labels on the left, the unit and legend above, and the time
// labels below.
constexpr int kMarginLeft = 44, kMarginRight = 14, kMarginTop = 26, kMarginBottom = 30;
// Index 0 is target 1 and index 1 is target 2, both in the legend and in the traces.
const QColor kTraceColors[2] = {QColor(0, 90, 200), QColor(215, 60, 20)};

}  // namespace

// A monotonic clock, so changes to the system time do not shift the plotted minute.
int64_t SteadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Qt::Window makes the plot its own top-level window even though it has a parent.
TSpeedPlot::TSpeedPlot(const TSpeedPlotData& data, QWidget* parent) : QWidget(parent, Qt::Window), fData(data) {
    setObjectName("SpeedPlot");
    setWindowTitle("Speed plot");
    resize(360, 240);
    setMinimumSize(240, 140);
    // Draw fills the whole widget, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    fTimer.setInterval(kFrameMs);
    QObject::connect(&fTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TSpeedPlot::showEvent(QShowEvent* event) {
    fTimer.start();
    QWidget::showEvent(event);
}

void TSpeedPlot::hideEvent(QHideEvent* event) {
    fTimer.stop();
    QWidget::hideEvent(event);
}

void TSpeedPlot::Tick() {
    // Drawn again while readings are on the plot (they move left), and once
    // more when a reading came or the last one left the minute.
    const int64_t now = SteadyNowMs();
    const bool any = fData.AnyWithin(now);
    const int64_t lastAt = fData.Samples().empty() ? -1 : fData.Samples().back().AtMs;
    // While readings are shown, every frame repaints, because their points move left with time.
    if (any || any != fDrawnAny || fData.Samples().size() != fDrawnSamples || lastAt != fDrawnLastAt) update();
}

TPlotArea TSpeedPlot::Area() const {
    // At the default 360 by 240 size this gives a plot 302 wide and 184 high.
    return TPlotArea{double(kMarginLeft), double(kMarginTop), double(width() - kMarginLeft - kMarginRight),
                     double(height() - kMarginTop - kMarginBottom)};
}

void TSpeedPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int64_t now = SteadyNowMs();
    Draw(painter, now);
    fDrawnAny = fData.AnyWithin(now);
    fDrawnSamples = fData.Samples().size();
    fDrawnLastAt = fData.Samples().empty() ? -1 : fData.Samples().back().AtMs;
    ++fFrames;
}

void TSpeedPlot::Draw(QPainter& painter, int64_t nowMs) const {
    const TPlotArea area = Area();
    const QRectF plot(area.Left, area.Top, area.Width, area.Height);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(plot, Qt::white);
    painter.setFont(font());
    const QFontMetrics metrics(font());

    // Speed axis: the ceiling in five parts, the unit above it.
    const int ceiling = fData.Ceiling(nowMs);
    for (int i = 0; i <= 5; ++i) {
        // Step 0 is the bottom edge and step 5 the top.
        const double y = area.Top + area.Height * (1.0 - i / 5.0);
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        // Only the inner lines are drawn here; drawRect below draws the edges.
        if (i > 0 && i < 5) painter.drawLine(QPointF(area.Left, y), QPointF(area.Left + area.Width, y));
        painter.setPen(palette().color(QPalette::WindowText));
        // Integer division: a ceiling of 120 gives labels 0, 24, 48, 72, 96 and 120.
        const QString label = QString::number(ceiling * i / 5);
        painter.drawText(QRectF(0, y - 8, kMarginLeft - 6, 16), Qt::AlignRight | Qt::AlignVCenter, label);
    }
    const QString unit = QString::fromStdString(fData.Unit().empty() ? std::string("speed") : fData.Unit());
    painter.drawText(QRectF(4, 4, 120, 18), Qt::AlignLeft | Qt::AlignVCenter, unit);

    // Time axis: a tick every 10 s, now at the right edge.
    for (int s = 0; s <= 60; s += 10) {
        // Now (s = 0) is at the right edge and -60 s at the left, one sixth of the width apart per
        // tick.
        const double x = area.Left + area.Width * (1.0 - s / 60.0);
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        if (s > 0 && s < 60) painter.drawLine(QPointF(x, area.Top), QPointF(x, area.Top + area.Height));
        painter.setPen(palette().color(QPalette::WindowText));
        const QString label = s == 0 ? QString("now") : QString("-%1 s").arg(s);
        painter.drawText(QRectF(x - 30, area.Top + area.Height + 4, 60, 16), Qt::AlignHCenter | Qt::AlignTop, label);
    }
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.drawRect(plot);

    // Legend, as the console names the boxes.
    const char* names[2] = {"Speed 1", "Speed 2"};
    double x = area.Left + area.Width;
    // Laid out from right to left, so "Speed 2" ends at the plot's right edge with "Speed 1"
    // before it; the 26 px step covers the swatch 14 px to the left of the name and a gap.
    for (int t = 1; t >= 0; --t) {
        const int w = metrics.horizontalAdvance(names[t]);
        x -= w;
        painter.setPen(kTraceColors[t]);
        painter.drawText(QRectF(x, 4, w, 18), Qt::AlignLeft | Qt::AlignVCenter, names[t]);
        painter.fillRect(QRectF(x - 14, 11, 10, 4), kTraceColors[t]);
        x -= 26;
    }

    // The traces, clipped to the plot.
    painter.save();
    painter.setClipRect(plot);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int t = 0; t < 2; ++t) {
        painter.setPen(QPen(kTraceColors[t], 1.6));
        painter.setBrush(kTraceColors[t]);
        for (const auto& run : fData.Traces(t, nowMs, area)) {
            // A run of a single point would draw nothing as a polyline, so it is drawn as a dot
            // filled by the brush set above.
            if (run.size() == 1) {
                painter.drawEllipse(QPointF(run[0].X, run[0].Y), 2.5, 2.5);
                continue;
            }
            QPolygonF line;
            line.reserve(static_cast<int>(run.size()));
            for (const TPlotPoint& p : run) line << QPointF(p.X, p.Y);
            painter.drawPolyline(line);
        }
    }
    // Restores the clip and antialiasing for whatever paints after Draw.
    painter.restore();
}

}  // namespace console
