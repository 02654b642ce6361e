/*
 * Builds the console window's controls at fixed designer positions and sends every click to the
 * core (TConsole). The core does the work and updates the controls through the TConsoleView
 * overrides at the end of this file. Construction runs in a set order: the core first, then the
 * controls, then the measurement thread. Closing the window and destroying it both stop the core.
 * The speed plot is created lazily on Ctrl+P, reads the core's plot data and is closed along with
 * the window.
 */
#include "zuvrel_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <iostream>

#include "console/speed_plot.h"

namespace console {

using platform::Place;
using platform::RunHandler;
using platform::ShowMessage;

// -------------------------------------------------------------------- window

namespace {

// A bold, read-only edit: the two speed boxes use a pixel size of 17 and the range readout uses
// 23.
QLineEdit* ReadOnlyEdit(QWidget* parent, int pixelSize) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFont(platform::DesignerFont(pixelSize, true));
    return e;
}

}  // namespace

// fMain is declared before fCore, so the gate exists before the core receives it. The measurement
// thread starts in form1create only after BuildControls, so every control exists before it runs.
TForm1::TForm1() {
    fCore = std::make_unique<TConsole>(static_cast<TConsoleView&>(*this), fMain);
    BuildControls();
    form1create();
}

// The plot holds a reference to the core's plot data, and this body runs before fCore is
// destroyed, so the plot goes first. Stop ends the measurement thread before any member is torn
// down.
TForm1::~TForm1() {
    fCore->Stop();
    delete fPlot;
}

void TForm1::BuildControls() {
    setObjectName("Form1");
    setWindowTitle("zuvrel2008v10");
    setFont(platform::DesignerFont(11, false));
    // The size is fixed at 249×499 and the window is centred on the primary screen when there is
    // one.
    setFixedSize(249, 499);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desk = screen->geometry();
        move(desk.x() + (desk.width() - 249) / 2, desk.y() + (desk.height() - 499) / 2);
    }
    const QFont groupFont = platform::DesignerFont(11, true);

    GroupBox1 = Place(new QGroupBox("Radar", this), 0, 0, 249, 49);
    GroupBox1->setFont(groupFont);
    Button1 = Place(new QPushButton("Radar Connect", GroupBox1), 16, 16, 221, 25);

    GroupBox2 = Place(new QGroupBox("Speed Measuring", this), 0, 49, 249, 135);
    GroupBox2->setFont(groupFont);
    // The measuring and configuration groups stay disabled until the core reports a connection
    // through ShowConnected.
    GroupBox2->setEnabled(false);
    Edit1 = Place(ReadOnlyEdit(GroupBox2, 17), 16, 40, 81, 29);
    Edit2 = Place(ReadOnlyEdit(GroupBox2, 17), 156, 40, 81, 29);
    Button2 = Place(new QPushButton("Measure Speed", GroupBox2), 16, 75, 221, 25);
    CheckBox1 = Place(new QCheckBox("Constant measurement", GroupBox2), 25, 106, 221, 17);
    Label1 = Place(new QLabel("Speed 1", GroupBox2), 16, 21, 45, 13);
    Label2 = Place(new QLabel("Speed 2", GroupBox2), 156, 21, 45, 13);

    GroupBox3 = Place(new QGroupBox("Configuration", this), 0, 184, 249, 315);
    GroupBox3->setFont(groupFont);
    GroupBox3->setEnabled(false);
    RadioGroup1 = Place(new platform::TRadioGroup(GroupBox3, "Measurement mode", {"Stationary", "Moving (patrol)"}),
                        15, 16, 145, 49);
    RadioGroup2 = Place(new platform::TRadioGroup(GroupBox3, "Direction",
                                                  {"Opposite direction (oncoming)", "Same direction (outgoing)"}),
                        15, 71, 221, 50);
    RadioGroup3 = Place(new platform::TRadioGroup(GroupBox3, "Target 1 type", {"Fastest", "Strongest"}), 16, 127, 105, 50);
    TrackBar1 = Place(new platform::TTrackBar(GroupBox3, kRangeLowestDb, kRangeHighestDb), 86, 201, 150, 45);
    TrackBar1->SetPosition(0);
    TrackBar1->setPageStep(10);
    TrackBar1->setSingleStep(1);
    TrackBar1->setTickInterval(10);
    TrackBar1->setTickPosition(QSlider::TicksBothSides);
    Button3 = Place(new QPushButton("Write Config", GroupBox3), 15, 276, 221, 25);
    Edit3 = Place(ReadOnlyEdit(GroupBox3, 23), 15, 210, 57, 36);
    RadioGroup4 = Place(new platform::TRadioGroup(GroupBox3, "Target 2 type", {"Fastest", "Strongest"}), 136, 127, 101, 50);
    RadioGroup5 = Place(new platform::TRadioGroup(GroupBox3, "Speed", {"km/h", "MPH"}), 172, 16, 64, 49);
    Label3 = Place(new QLabel("Range:", GroupBox3), 15, 191, 39, 13);
    Label4 = Place(new QLabel("-60", GroupBox3), 86, 245, 19, 13);
    Label5 = Place(new QLabel("-40", GroupBox3), 129, 245, 19, 13);
    Label6 = Place(new QLabel("-20", GroupBox3), 172, 245, 19, 13);
    Label7 = Place(new QLabel("0", GroupBox3), 223, 245, 7, 13);

    // Tab order: the order of the rows within each parent.
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, Button2);
    QWidget::setTabOrder(Button2, CheckBox1);
    QWidget* configOrder[] = {RadioGroup1, RadioGroup2, RadioGroup3, TrackBar1, Button3, Edit3, RadioGroup4, RadioGroup5};
    // The chain covers the eight configuration controls in pairs, so seven setTabOrder calls.
    for (size_t i = 1; i < std::size(configOrder); ++i) QWidget::setTabOrder(configOrder[i - 1], configOrder[i]);

    // The button and check-box handlers run through RunHandler. The track bar and the shortcut
    // call their code directly.
    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { RunHandler([this] { CheckBox1click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
    TrackBar1->OnChange = [this] { TrackBarChange(); };
    // The plot opens without any control of the window: a shortcut.
    auto* plotKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
    plotKey->setContext(Qt::WindowShortcut);
    connect(plotKey, &QShortcut::activated, this, [this] { ShowPlot(); });
}

void TForm1::form1create() { fCore->StartMeasurementThread(); }

void TForm1::Button1Click() {
    // The core is handed a callback that processes pending Qt events whenever the core calls it.
    fCore->Connect([] { QApplication::processEvents(); });
}

void TForm1::Button2Click() { fCore->MeasureOnce(); }

// The box's state after the click is what the core is told.
void TForm1::CheckBox1click() { fCore->SetContinuous(CheckBox1->isChecked()); }

void TForm1::TrackBarChange() { Edit3->setText(QString::number(TrackBar1->Position())); }

// Each radio group's second item sets its flag, and any other index leaves it false. The range is
// the track bar's position in dB.
void TForm1::Button3Click() {
    TConsoleSettings settings;
    settings.Mph = RadioGroup5->ItemIndex() == 1;
    settings.Moving = RadioGroup1->ItemIndex() == 1;
    settings.SameDirection = RadioGroup2->ItemIndex() == 1;
    settings.Target1Strongest = RadioGroup3->ItemIndex() == 1;
    settings.Target2Strongest = RadioGroup4->ItemIndex() == 1;
    settings.RangeDb = TrackBar1->Position();
    fCore->WriteSettings(settings);
}

void TForm1::ShowPlot() {
    // The plot is built and placed only once. Later calls only show and raise it, so it keeps any
    // place it was moved to.
    if (!fPlot) {
        fPlot = new TSpeedPlot(fCore->PlotData(), this);
        // Beside the console, level with its top: on its right where the
        // screen has room, else on its left, else as near as the screen allows.
        const QRect frame = frameGeometry();
        int x = frame.right() + 8;
        int y = frame.top();
        if (QScreen* screen = this->screen()) {
            const QRect desk = screen->availableGeometry();
            // desk.right()+1 is the first column past the screen. For example, with a screen from
            // 0 to 1919, a frame from 1451 to 1700 and a plot 400 wide, x = 1708 overflows (2108 >
            // 1920). The left side fits (1043 ≥ 0), so x becomes 1043.
            if (x + fPlot->width() > desk.right() + 1 && frame.left() - 8 - fPlot->width() >= desk.left())
                x = frame.left() - 8 - fPlot->width();
            // The max keeps the upper bound from falling below desk.left() when the plot is wider
            // than the screen, as std::clamp requires. Such a plot is aligned to the screen's left
            // edge.
            x = std::clamp(x, desk.left(), std::max(desk.left(), desk.right() + 1 - fPlot->width()));
            y = std::clamp(y, desk.top(), std::max(desk.top(), desk.bottom() + 1 - fPlot->height()));
        }
        fPlot->move(x, y);
    }
    fPlot->show();
    fPlot->raise();
}

// ------------------------------------------------------- what the core shows

void TForm1::ShowConnectCaption(const std::string& text) { Button1->setText(QString::fromStdString(text)); }

void TForm1::ShowSettings(const TConsoleSettings& settings) {
    RadioGroup5->SetItemIndex(settings.Mph ? 1 : 0);
    RadioGroup1->SetItemIndex(settings.Moving ? 1 : 0);
    RadioGroup2->SetItemIndex(settings.SameDirection ? 1 : 0);
    RadioGroup3->SetItemIndex(settings.Target1Strongest ? 1 : 0);
    RadioGroup4->SetItemIndex(settings.Target2Strongest ? 1 : 0);
    TrackBar1->SetPosition(settings.RangeDb);  // clamped to -60..0 by the track bar
}

// setChecked does not emit clicked, so unchecking here does not call SetContinuous again. The
// Radar group is disabled while connected, so Connect cannot be pressed twice.
void TForm1::ShowConnected(bool connected) {
    if (!connected) {
        CheckBox1->setChecked(false);
        Button1->setText("Radar Connect");
    }
    GroupBox1->setEnabled(!connected);
    GroupBox2->setEnabled(connected);
    GroupBox3->setEnabled(connected);
}

void TForm1::ShowSpeedTexts(const std::string& speed1, const std::string& speed2) {
    Edit1->setText(QString::fromStdString(speed1));
    Edit2->setText(QString::fromStdString(speed2));
}

void TForm1::ShowNote(const std::string& text) { ShowMessage(text); }

// Reports go to stderr and are flushed at once, while notes open a message box.
void TForm1::Report(const std::string& text) { std::cerr << "zuvrel: " << text << std::endl; }

// The core stops before the plot closes and the base handler runs.
void TForm1::closeEvent(QCloseEvent* event) {
    fCore->Stop();
    if (fPlot) fPlot->close();
    QWidget::closeEvent(event);
}

}  // namespace console
