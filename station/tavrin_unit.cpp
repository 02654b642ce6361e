#include "tavrin_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>

#include <fstream>
#include <iterator>

#include "Unit2.h"
#include "platform/jpeg/jpeg.h"
#include "platform/stringlist.h"
#include "platform/sync.h"
#include "seriallink/cplist.h"
#include "seriallink/mystrtool.h"
#include "station/stamp.h"
#include "station/timestamp.h"

TSerialLink StationLink;
TForm1* Form1 = nullptr;

using platform::RunHandler;
using platform::ShowMessage;

namespace {

const char* const kWaiting = "--- km/h";
constexpr int kJpegQuality = 90;
std::atomic<int> gPasses{0};

template <typename T>
T* Place(T* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

// A signed decimal whole number; anything else counts as 0.
int64_t WholeNumber(const QString& text) {
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    return ok ? v : 0;
}

}  // namespace

// ------------------------------------------------------------- event monitor

void TEndSignal::Signal() {
    {
        std::lock_guard<std::mutex> g(fLock);
        fEnded = true;
    }
    fChanged.notify_all();
}

void TEndSignal::Wait() {
    std::unique_lock<std::mutex> g(fLock);
    fChanged.wait(g, [this] { return fEnded; });
}

TMyThread::TMyThread(platform::TMainThreadGate gate, TForm1* form, std::shared_ptr<TEndSignal> ended)
    : fGate(std::move(gate)), fForm(form), fEnded(std::move(ended)) {}

TMyThread::~TMyThread() { fEnded->Signal(); }

int TMyThread::Passes() { return gPasses.load(); }

void TMyThread::Execute() {
    TReplyBuffer copy;
    while (!Terminated()) {
        for (const RadarMessagePoll& poll : kRadarMessagePolls) {
            if (!PollReply(StationLink, poll.Length, copy, poll.Pattern, poll.Clear)) continue;
            TForm1* form = fForm;
            // One action at a time, in the order the polls matched; a closed
            // gate drops the action and the loop ends at its next check.
            if (poll.Kind == RadarMessageKind::Capture) {
                fGate.Synchronize([form] { RunHandler([form] { form->CaptureAction(); }); });
            } else {
                const uint8_t speed = MessageSpeed(copy);
                fGate.Synchronize([form, speed] { RunHandler([form, speed] { form->SpeedAction(speed); }); });
            }
        }
        ++gPasses;
        platform::Sleep(50);
    }
}

// -------------------------------------------------------------------- window

TForm1::TForm1() : fArchiveLocation(StationArchiveLocation()), fArchive(TPhotoArchive::AtRoot(fArchiveLocation.Root)) {
    Form1 = this;
    BuildControls();
    // A camera that fails while it runs (unplugged, its stream broken) is
    // reported once; the station goes on without a preview.
    OnCaptureError = [](const std::string& message) {
        ShowMessage("The camera stopped (" + message + "). The station runs on without a preview; photos keep the "
                    "last picture.");
    };
    // An archive away from the program is named in the first entry; one
    // that cannot be used is said once, here, rather than on every photo.
    const std::string archiveEntry = ArchiveEntry(fArchiveLocation);
    if (!archiveEntry.empty()) AddEntry(QString::fromStdString(archiveEntry));
    if (!fArchiveLocation.Problem.empty()) {
        ShowMessage(fArchiveLocation.Problem);
        fArchiveNoted = true;
    }
    // An error of the start-up (a registry error while listing the ports) is
    // shown like any handler's, and the window is there all the same. A
    // start-up that ended without a radar, however it ended, leaves no link
    // to save settings to.
    RunHandler([this] { Form1create(); });
    if (!fMonitor) Button1->setEnabled(false);
}

TForm1::~TForm1() {
    StopMonitor();
    OnCaptureError = nullptr;
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
    setObjectName("Form1");
    setWindowTitle("TavrinSpeed2008v10b");
    setFont(platform::DesignerFont(11, false));
    resize(679, 232);
    move(0, 0);

    ListBox1 = Place(new QListWidget(this), 679 - 175, 0, 175, 232);
    ListBox1->setUniformItemSizes(true);
    Panel1 = Place(new QWidget(this), 0, 0, 679 - 175, 232);

    GroupBox1 = Place(new QGroupBox("Digital Camera preview", Panel1), 143, 15, 209, 179);
    Panel4 = Place(new QWidget(GroupBox1), 3, 16, 203, 160);
    Panel4->setAutoFillBackground(true);
    ComboBox1 = Place(new QComboBox(Panel1), 143, 200, 209, 21);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->lineEdit()->setText("select Digital Camera (DirectShow)");
    RadioGroup1 = Place(new platform::TRadioGroup(Panel1, "Target", {"Oncoming", "Outgoing"}), 8, 15, 121, 58);
    LabeledEdit1 = new platform::TLabeledEdit(Panel1, "Angle");
    LabeledEdit1->SetBounds(8, 93, 121, 21);
    LabeledEdit2 = new platform::TLabeledEdit(Panel1, "Speed");
    LabeledEdit2->SetBounds(8, 136, 121, 21);
    RadioGroup2 = Place(new platform::TRadioGroup(Panel1, "Position", {"Along the road", "Across the road"}), 8, 163, 121, 58);
    Panel3 = Place(new QLabel(kWaiting, Panel1), 358, 15, 140, 58);
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setAutoFillBackground(true);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QPalette yellow = Panel3->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    Panel3->setPalette(yellow);
    Panel3->setFont(platform::DesignerFont(25, true));
    CheckBox1 = Place(new QCheckBox("Save JPG photos", Panel1), 358, 79, 140, 17);
    CheckBox1->setChecked(true);
    Button2 = Place(new QPushButton("testcap", Panel1), 355, 134, 54, 25);
    Button3 = Place(new QPushButton("testsave", Panel1), 415, 134, 58, 25);
    CheckBox3 = Place(new QCheckBox("Flash ROM settings", Panel1), 358, 175, 121, 17);
    Button1 = Place(new QPushButton("SAVE SETTINGS", Panel1), 382, 198, 97, 25);

    QWidget* order[] = {ListBox1,     GroupBox1, ComboBox1, RadioGroup1, LabeledEdit1, LabeledEdit2, RadioGroup2,
                        Panel3,       CheckBox1, Button1,   CheckBox3,   Button2,      Button3};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
    connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { RunHandler([this] { ComboBox1select(); }); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { RunHandler([this] { ListBox1click(); }); });
}

void TForm1::AddEntry(const QString& text) { ListBox1->addItem(text); }

void TForm1::Form1create() {
    ComboBox1->clear();
    fCameras = EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory);
    for (const std::string& name : DeviceNames(fCameras)) ComboBox1->addItem(QString::fromStdString(name));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->lineEdit()->setText("select Digital Camera (DirectShow)");
    if (fCameras.size() == 1) {
        ComboBox1->setCurrentIndex(0);
        ComboBox1select();
    }

    platform::TStringList ports;
    ListSerialPorts(ports);
    for (int i = 0; i < ports.Count(); ++i) {
        const std::string& port = ports[i];
        OpenPort(StationLink, port);
        const std::optional<TSettingsBlock> block = ReadSettingsBlock(StationLink);
        if (!block) {
            ClosePort(StationLink);
            QApplication::processEvents();
            continue;
        }
        fSettings = *block;
        ShowSettings(fSettings);
        SendControl(StationLink, kSelectorClose);
        fMonitorEnded = std::make_shared<TEndSignal>();
        fMonitor = new TMyThread(fGate, this, fMonitorEnded);
        fMonitor->SetPriority(platform::tpLower);
        fMonitor->FreeOnTerminate = true;
        fMonitor->Start();
        AddEntry(QString::fromStdString("RADAR connected to " + port));
        return;
    }
    ShowMessage("Tavrin not found!");
    Button1->setEnabled(false);
}

void TForm1::ShowSettings(const TSettingsBlock& block) {
    const SettingsView view = DecodeSettings(block);
    LabeledEdit1->setText(QString::number(view.Angle));
    LabeledEdit2->setText(QString::number(view.Speed));
    RadioGroup1->SetItemIndex(view.Direction == TargetDirection::Oncoming   ? 0
                              : view.Direction == TargetDirection::Outgoing ? 1
                                                                            : -1);
    RadioGroup2->SetItemIndex(view.Position == RoadPosition::Across ? 1 : 0);
}

void TForm1::Form1show() {
    if (Form2) Form2->show();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form1show();
}

void TForm1::ComboBox1select() {
    const std::string name = ComboBox1->currentText().toStdString();
    AddEntry(QString::fromStdString("Camera selected: " + name));
    ComboBox1->setEnabled(false);
    fChosenCamera = FindDevice(name, fCameras);
    StartPreview(fChosenCamera, Panel4, TRect{0, 0, Panel4->width(), Panel4->height()});
    if (!PreviewRunning()) {
        ShowMessage("The camera \"" + name + "\" could not be started. The station runs on without a preview; "
                    "photos keep the last picture.");
    }
}

void TForm1::Button1Click() {
    SettingsView view;
    view.Direction = RadioGroup1->ItemIndex() == 1 ? TargetDirection::Outgoing : TargetDirection::Oncoming;
    view.Position = RadioGroup2->ItemIndex() == 1 ? RoadPosition::Across : RoadPosition::Along;
    view.Angle = static_cast<int32_t>(std::clamp<int64_t>(WholeNumber(LabeledEdit1->text()), INT32_MIN, INT32_MAX));
    view.Speed = WholeNumber(LabeledEdit2->text());
    const std::string refused = SettingsEntryError(view);
    if (!refused.empty()) {
        ShowMessage(refused);
        return;
    }
    fSettings = *EncodeSettings(fSettings, view);
    if (!WriteSettingsBlock(StationLink, fSettings, CheckBox3->isChecked())) {
        ShowMessage("ERROR WRITING CONFIG!");
        return;
    }
    ShowMessage("Configuration written!");
}

void TForm1::Button2Click() {
    if (Form2) {
        Form2->resize(FrameWidth, FrameHeight);
        if (Form2->Image1->width() != FrameWidth || Form2->Image1->height() != FrameHeight)
            Form2->Image1->resize(FrameWidth, FrameHeight);
        GrabFrame(&Form2->Image1->Picture);
        Form2->Image1->update();
    }
    platform::SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    ++fCaptures;
    fLastCapture = Capture{++fPhotoIds, now};
    setWindowTitle(QString::fromStdString(TimestampText(2, now)));
}

void TForm1::Button3Click() {
    // The capture's own time, kept as data; without a capture, the time now.
    Capture capture{0, {}};
    if (fLastCapture) {
        capture = *fLastCapture;
    } else {
        capture.Id = ++fPhotoIds;
        platform::GetLocalTime(&capture.Time);
    }
    const std::vector<uint8_t> photo =
        Form2 ? platform::EncodeJpeg(Form2->Image1->Picture, kJpegQuality) : std::vector<uint8_t>{};
    std::string path;
    try {
        path = fArchive.Store(capture.Id, capture.Time, photo);
    } catch (const std::runtime_error&) {
        if (fArchiveNoted) return;
        throw;
    }
    if (CheckBox1->isChecked() && ListBox1->count() > 0) {
        QListWidgetItem* last = ListBox1->item(ListBox1->count() - 1);
        last->setText(last->text() + QString::fromStdString(" * " + path));
    }
    if (ListBox1->count() > 0) ListBox1->scrollToItem(ListBox1->item(ListBox1->count() - 1), QAbstractItemView::PositionAtTop);
}

void TForm1::ListBox1click() {
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item) return;
    const std::string text = item->text().toStdString();
    if (text.find('*') == std::string::npos) return;
    const std::string field = ExtractToken(text, 2, "*");
    setWindowTitle(QString::fromStdString(field));
    const std::string path = QString::fromStdString(field).trimmed().toStdString();
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + path + "\".");
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (Form2) {
        platform::DecodeJpeg(data, Form2->Image1->Picture);
        Form2->Image1->update();
        // The picture shown is no longer the last capture's: a save now
        // stores it as a photo of its own and leaves that capture's file be.
        fLastCapture.reset();
    }
}

void TForm1::CaptureAction() {
    Panel3->setText(kWaiting);
    Button2Click();
}

void TForm1::SpeedAction(uint8_t speed) {
    if (Panel3->text() != kWaiting) return;  // consumed and dropped
    Panel3->setText(QString::number(speed) + " km/h");
    if (ListBox1->count() > 100) ListBox1->clear();
    AddEntry(QString::fromStdString(TimestampText(1)) + " " + Panel3->text());
    if (Form2) {
        DrawStamp(Form2->Image1->Picture, ListBox1->item(ListBox1->count() - 1)->text().toStdString(), 5, 5);
        Form2->Image1->update();
    }
    if (CheckBox1->isChecked()) Button3Click();
}

void TForm1::StopMonitor() {
    fGate.Close();  // drops pending actions and releases a waiting monitor
    if (fMonitor) {
        fMonitor->Terminate();
        fMonitor = nullptr;  // it frees itself at the end of its pass
        fMonitorEnded->Wait();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    StopMonitor();
    if (Form2) Form2->close();
    QWidget::closeEvent(event);
}

void TForm1::ReleaseCameras() {
    fCameras.clear();
    fChosenCamera.reset();
}
