#include "zuvrel_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>

#include "platform/stringlist.h"
#include "platform/sync.h"
#include "seriallink/cplist.h"
#include "seriallink/linkloss.h"
#include "seriallink/radarsearch.h"

namespace console {

TSerialLink ConsoleLink;

using platform::Place;
using platform::RunHandler;
using platform::ShowMessage;

// ---------------------------------------------------------------- run switch

void TRunSwitch::Set(bool on) {
    {
        std::lock_guard<std::mutex> g(fLock);
        fOn = on;
    }
    fChanged.notify_all();
}

bool TRunSwitch::IsOn() const {
    std::lock_guard<std::mutex> g(fLock);
    return fOn;
}

bool TRunSwitch::WaitUntilOn() {
    std::unique_lock<std::mutex> g(fLock);
    fWaiting = true;
    fChanged.notify_all();
    fChanged.wait(g, [this] { return fOn || fReleased; });
    fWaiting = false;
    return fOn && !fReleased;
}

bool TRunSwitch::Waiting() const {
    std::lock_guard<std::mutex> g(fLock);
    return fWaiting;
}

void TRunSwitch::SwitchOffAndWait() {
    std::unique_lock<std::mutex> g(fLock);
    fOn = false;
    fChanged.notify_all();
    fChanged.wait(g, [this] { return fWaiting || fReleased; });
}

void TRunSwitch::Release() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fReleased = true;
    }
    fChanged.notify_all();
}

// ---------------------------------------------------------- measurement loop

TMyThread::TMyThread(TRunSwitch& runSwitch, platform::TMainThreadGate& gate, TForm1& form)
    : fRunSwitch(runSwitch), fGate(gate), fForm(form) {}

TMyThread::~TMyThread() {
    Terminate();
    fRunSwitch.Release();
    WaitFor();
}

void TMyThread::Execute() {
    while (!Terminated()) {
        if (!fRunSwitch.WaitUntilOn()) break;  // released: the window is closing
        if (Terminated()) break;
        if (LinkLost(ConsoleLink)) {
            // The radar is gone: no more exchanges on this link. The main
            // thread ends the connection and closes the link.
            fRunSwitch.Set(false);
            TForm1* form = &fForm;
            const uint64_t connection = fForm.Connection().Current();
            fGate.Queue([form, connection] { form->RadarLost(connection); });
            continue;
        }
        ++fCycles;
        const SpeedReply reply = ReadSpeeds(ConsoleLink);
        if (reply.HasReading) {
            // Shown later, between the window's messages: by then Measure
            // Speed may have shown a newer reading, which stays.
            TForm1* form = &fForm;
            const SpeedReading reading = reply.Reading;
            const uint64_t sequence = reply.Sequence;
            fGate.Queue([form, reading, sequence] { form->ShowSpeedReading(reading, sequence); });
        }
        platform::Sleep(50);
    }
}

// -------------------------------------------------------------------- window

namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent, int pixelSize) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    e->setFont(platform::DesignerFont(pixelSize, true));
    return e;
}

}  // namespace

TForm1::TForm1() {
    BuildControls();
    form1create();
}

TForm1::~TForm1() { StopMeasuring(); }

void TForm1::BuildControls() {
    setObjectName("Form1");
    setWindowTitle("zuvrel2008v10");
    setFont(platform::DesignerFont(11, false));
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
    TrackBar1 = Place(new platform::TTrackBar(GroupBox3, -60, 0), 86, 201, 150, 45);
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
    for (size_t i = 1; i < std::size(configOrder); ++i) QWidget::setTabOrder(configOrder[i - 1], configOrder[i]);

    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { RunHandler([this] { CheckBox1click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
    TrackBar1->OnChange = [this] { TrackBarChange(); };
}

void TForm1::form1create() {
    fThread = new TMyThread(fRunSwitch, fGate, *this);
    fThread->SetPriority(platform::tpLower);
    fThread->Start();
}

void TForm1::Button1Click() {
    if (fSearching) return;  // a click handled while a search lets messages through
    fSearching = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{fSearching};

    platform::TStringList ports;
    ListSerialPorts(ports);
    std::optional<TConfigRecord> record;
    const auto port = FindRadarPort(
        ConsoleLink, ports,
        [this, &record](const std::string& name) {
            if (!IdentifyRadar(ConsoleLink)) return false;
            // The caption names the port that answered the identification,
            // even when its configuration read then fails.
            Button1->setText(QString::fromStdString("Zuvrel connected to: " + name));
            record = ReadConfiguration(ConsoleLink);
            return record.has_value();
        },
        [] { QApplication::processEvents(); });
    if (!port) {
        ShowMessage("Radar not found!");
        return;
    }
    fConnection.Connect(*port);
    ShowConfiguration(*record);
}

void TForm1::ShowConfiguration(const TConfigRecord& record) {
    const uint16_t flags = ConfigFlags(record);
    RadioGroup5->SetItemIndex((flags & kFlagMph) ? 1 : 0);
    RadioGroup1->SetItemIndex((flags & kFlagMoving) ? 1 : 0);
    RadioGroup2->SetItemIndex((flags & kFlagSameDirection) ? 1 : 0);
    RadioGroup3->SetItemIndex((flags & kFlagTarget1Strongest) ? 1 : 0);
    RadioGroup4->SetItemIndex((flags & kFlagTarget2Strongest) ? 1 : 0);
    TrackBar1->SetPosition(DecodeRange(RangeWord(record)));  // clamped to -60..0 by the track bar
    GroupBox1->setEnabled(false);
    GroupBox2->setEnabled(true);
    GroupBox3->setEnabled(true);
}

void TForm1::ShowSpeedReading(const SpeedReading& reading, uint64_t sequence) {
    if (sequence < fShownSequence) return;  // older than what the boxes show
    fShownSequence = sequence;
    switch (reading.Count) {
    case 0:
        Edit1->setText("-");
        Edit2->setText("-");
        break;
    case 1:
        Edit1->setText(QString::number(reading.Speed1));
        Edit2->setText("-");
        break;
    case 2:
        Edit1->setText(QString::number(reading.Speed1));
        Edit2->setText(QString::number(reading.Speed2));
        break;
    default:
        break;
    }
}

void TForm1::Button2Click() {
    if (NoticeLoss()) return;
    const SpeedReply reply = ReadSpeeds(ConsoleLink);
    if (reply.HasReading) ShowSpeedReading(reply.Reading, reply.Sequence);
    NoticeLoss();
}

void TForm1::CheckBox1click() { fRunSwitch.Set(CheckBox1->isChecked()); }

void TForm1::TrackBarChange() { Edit3->setText(QString::number(TrackBar1->Position())); }

void TForm1::Button3Click() {
    if (NoticeLoss()) return;
    uint16_t flags = 0;
    if (RadioGroup5->ItemIndex() == 1) flags |= kFlagMph;
    if (RadioGroup1->ItemIndex() == 1) flags |= kFlagMoving;
    if (RadioGroup2->ItemIndex() == 1) flags |= kFlagSameDirection;
    if (RadioGroup3->ItemIndex() == 1) flags |= kFlagTarget1Strongest;
    if (RadioGroup4->ItemIndex() == 1) flags |= kFlagTarget2Strongest;
    const int32_t range = TrackBar1->Position();
    if (WriteConfiguration(ConsoleLink, flags, EncodeRange(range))) {
        ShowMessage("Configuration saved");
    } else {
        ShowMessage("Error writing configuration!");
    }
    NoticeLoss();
}

bool TForm1::NoticeLoss() {
    if (!fConnection.Connected() || !LinkLost(ConsoleLink)) return false;
    RadarLost(fConnection.Current());
    return true;
}

void TForm1::RadarLost(uint64_t number) {
    const std::optional<std::string> port = fConnection.Lose(number);
    if (!port) return;  // that connection has ended already
    // The measurement thread finishes its cycle and waits; only then is the
    // link closed under it.
    fRunSwitch.SwitchOffAndWait();
    CheckBox1->setChecked(false);
    ClosePort(ConsoleLink);
    Button1->setText("Radar Connect");
    GroupBox1->setEnabled(true);
    GroupBox2->setEnabled(false);
    GroupBox3->setEnabled(false);
    ShowMessage(RadarLostNote(*port));
}

void TForm1::StopMeasuring() {
    fGate.Close();
    if (fThread) {
        delete fThread;  // asks it to stop, releases its wait and joins it
        fThread = nullptr;
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    StopMeasuring();
    QWidget::closeEvent(event);
}

}  // namespace console
