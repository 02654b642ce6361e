// The speed plot: a window beside the console that draws both targets'
// speeds over the last minute from the console's plot data
// (speed_plot_data.h), with QPainter. While any reading falls within the
// minute it is drawn again every kFrameMs, so the traces scroll to the left
// as time goes on; a lone reading shows as a dot.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>

#include "console/speed_plot_data.h"

namespace console {

class TSpeedPlot : public QWidget {
public:
    static constexpr int kFrameMs = 50;

    // data must outlive the plot.
    TSpeedPlot(const TSpeedPlotData& data, QWidget* parent = nullptr);

    // Draws the plot as it stands at nowMs (steady clock) onto painter's
    // device of the plot's size.
    void Draw(QPainter& painter, int64_t nowMs) const;
    // Frames drawn so far.
    uint64_t Frames() const { return fFrames; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Tick();
    TPlotArea Area() const;

    const TSpeedPlotData& fData;
    QTimer fTimer;
    size_t fDrawnSamples = 0;   // samples the last frame knew of
    int64_t fDrawnLastAt = -1;  // and the time of the newest
    bool fDrawnAny = false;     // the last frame showed a reading
    uint64_t fFrames = 0;
};

// The steady clock in milliseconds, as the console stamps its readings.
int64_t SteadyNowMs();

}  // namespace console
