/*
 * Builds the station's Qt main window and acts as the TStationView the station draws into: the
 * event list, the speed panel, the settings controls, the caption and the photo in Form2's
 * picture. The constructor builds the controls, creates the TStation and attaches the preview
 * camera. It then runs start-up (listing cameras and probing the serial ports) and tells the
 * station that start-up is over. Operator clicks reach the station or its event flow through
 * RunHandler. Closing the window asks the station to stop; while photos are still being stored, a
 * 100 ms timer keeps the window open until StopProgress reports that the station has stopped.
 */
#include "tavrin_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>

#include "Unit2.h"
#include "platform/jpeg/jpeg.h"
#include "platform/stringlist.h"
#include "seriallink/cplist.h"
#include "station/stamp.h"

namespace station {

TForm1* Form1 = nullptr;

using platform::Place;
using platform::RunHandler;
using platform::ShowMessage;

// -------------------------------------------------------------------- window

TForm1::TForm1() {
    Form1 = this;
    // The controls come first because the preview camera below is given Panel4.
    BuildControls();
    // The station records its start and says an archive it cannot use.
    fStation = std::make_unique<TStation>(static_cast<TStationView&>(*this), fMain, StationArchiveLocation());
    // The camera's watch tells from a thread of its own; the station hears
    // it on the main thread.
    fCamera = std::make_unique<TPreviewCamera>(
        Panel4, [this] { fMain.Queue([this] { fStation->CamerasMayHaveChanged(); }); });
    // The station needs the camera attached before start-up, and Form1create may choose one.
    fStation->AttachCamera(*fCamera);
    // Capture-layer errors reach the station as CameraStopped, with the capture layer's message.
    OnCaptureError = [this](const std::string& message) { fStation->CameraStopped(message); };
    // An error of the start-up (a registry error while listing the ports) is
    // shown like any handler's, and the window is there all the same. The
    // search starts before any note of the start-up is shown: a note waits
    // for a click, and at a roadside box nobody may be there to give it.
    RunHandler([this] {
        try {
            Form1create();
        } catch (...) {
            // If start-up fails, StartUpDone runs here and then again after RunHandler returns.
            fStation->StartUpDone();
            throw;
        }
    });
    fStation->StartUpDone();
}

TForm1::~TForm1() {
    // This waits for every photo handed over. If closing has already stopped the station, this
    // call does nothing.
    fStation->Stop();
    // After this, a late capture error no longer calls into the station, which is destroyed with
    // this window.
    OnCaptureError = nullptr;
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::BuildControls() {
    setObjectName("Form1");
    setWindowTitle("TavrinSpeed2008v10b");
    setFont(platform::DesignerFont(11, false));
    resize(679, 232);
    move(0, 0);

    // The list takes the right 175 pixels of the 679-pixel window, and Panel1 takes the remaining
    // 504.
    ListBox1 = Place(new QListWidget(this), 679 - 175, 0, 175, 232);
    ListBox1->setUniformItemSizes(true);
    Panel1 = Place(new QWidget(this), 0, 0, 679 - 175, 232);

    GroupBox1 = Place(new QGroupBox("Digital Camera preview", Panel1), 143, 15, 209, 179);
    Panel4 = Place(new QWidget(GroupBox1), 3, 16, 203, 160);
    Panel4->setAutoFillBackground(true);
    ComboBox1 = Place(new QComboBox(Panel1), 143, 200, 209, 21);
    ComboBox1->setEditable(true);
    // With NoInsert, typed text never becomes an item; the edit text is only a prompt while no
    // camera is chosen.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->lineEdit()->setText("select Digital Camera (DirectShow)");
    RadioGroup1 = Place(new platform::TRadioGroup(Panel1, "Target", {"Oncoming", "Outgoing"}), 8, 15, 121, 58);
    LabeledEdit1 = new platform::TLabeledEdit(Panel1, "Angle");
    LabeledEdit1->SetBounds(8, 93, 121, 21);
    LabeledEdit2 = new platform::TLabeledEdit(Panel1, "Speed");
    LabeledEdit2->SetBounds(8, 136, 121, 21);
    RadioGroup2 = Place(new platform::TRadioGroup(Panel1, "Position", {"Along the road", "Across the road"}), 8, 163, 121, 58);
    Panel3 = Place(new QLabel(kWaitingForSpeed, Panel1), 358, 15, 140, 58);
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setAutoFillBackground(true);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QPalette yellow = Panel3->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    Panel3->setPalette(yellow);
    Panel3->setFont(platform::DesignerFont(25, true));
    CheckBox1 = Place(new QCheckBox("Save JPG photos", Panel1), 358, 79, 140, 17);
    // The box is checked before the toggled connection below is made, so this does not call the
    // flow.
    CheckBox1->setChecked(true);  // as the station starts
    Button2 = Place(new QPushButton("testcap", Panel1), 355, 134, 54, 25);
    Button3 = Place(new QPushButton("testsave", Panel1), 415, 134, 58, 25);
    CheckBox3 = Place(new QCheckBox("Flash ROM settings", Panel1), 358, 175, 121, 17);
    Button1 = Place(new QPushButton("SAVE SETTINGS", Panel1), 382, 198, 97, 25);

    // The tab order is set in the order of this array, one pair at a time.
    QWidget* order[] = {ListBox1,     GroupBox1, ComboBox1, RadioGroup1, LabeledEdit1, LabeledEdit2, RadioGroup2,
                        Panel3,       CheckBox1, Button1,   CheckBox3,   Button2,      Button3};
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { RunHandler([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { RunHandler([this] { Button3Click(); }); });
    connect(ComboBox1, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { RunHandler([this] { ComboBox1select(); }); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem*) { RunHandler([this] { ListBox1click(); }); });
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { fStation->Flow().SetSavePhotos(on); });
}

void TForm1::Form1create() {
    ComboBox1->clear();
    // fCameras keeps the same order as the combo items, and ComboBox1select relies on that to map
    // an index to a camera.
    fCameras = EnumVideoDevices(platform::CLSID_VideoInputDeviceCategory);
    for (const std::string& name : DeviceNames(fCameras)) ComboBox1->addItem(QString::fromStdString(name));
    // Clearing the selection empties the edit text, so the prompt is put back on the next line.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->lineEdit()->setText("select Digital Camera (DirectShow)");
    if (TStation::ChooseCameraAtStartUp(fCameras.size())) {
        ComboBox1->setCurrentIndex(0);
        ComboBox1select();
    }

    platform::TStringList ports;
    ListSerialPorts(ports);
    // A radar the search finds while the note is up is taken at once.
    if (!fStation->FindRadarAtStartUp(ports, [] { QApplication::processEvents(); })) ShowMessage("Tavrin not found!");
}

void TForm1::ShowSettings(const SettingsView& view) {
    LabeledEdit1->setText(QString::number(view.Angle));
    LabeledEdit2->setText(QString::number(view.Speed));
    // With a None direction no Target item is chosen (index -1); Oncoming maps to 0 and Outgoing
    // to 1.
    RadioGroup1->SetItemIndex(view.Direction == TargetDirection::Oncoming   ? 0
                              : view.Direction == TargetDirection::Outgoing ? 1
                                                                            : -1);
    RadioGroup2->SetItemIndex(view.Position == RoadPosition::Across ? 1 : 0);
}

void TForm1::Form1show() {
    // The photo window appears each time the main window is shown.
    if (Form2) Form2->show();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form1show();
}

void TForm1::ComboBox1select() {
    // The chosen item is one of the cameras listed, in the list's order.
    const int chosen = ComboBox1->currentIndex();
    // An index of -1 (nothing chosen, or typed text) or one past the list returns without choosing
    // a camera.
    if (chosen < 0 || static_cast<size_t>(chosen) >= fCameras.size()) return;
    fStation->ChooseCamera(fCameras[static_cast<size_t>(chosen)].Name);
    // After a camera is chosen, the operator cannot pick another one for the run.
    ComboBox1->setEnabled(false);
}

void TForm1::Button1Click() {
    const std::string outcome =
        fStation->SaveSettings(TSettingsEntries{RadioGroup1->ItemIndex(), RadioGroup2->ItemIndex(),
                                                LabeledEdit1->text().toStdString(), LabeledEdit2->text().toStdString()},
                               CheckBox3->isChecked());
    ShowMessage(outcome.empty() ? "Configuration written!" : outcome);
}

void TForm1::Button2Click() { fStation->Flow().Capture(); }

void TForm1::Button3Click() { fStation->Flow().Save(); }

void TForm1::ListBox1click() { fStation->Flow().Reopen(ListBox1->currentRow()); }

// ------------------------------------------------------ what the flow shows

void TForm1::ShowSpeedText(const std::string& text) { Panel3->setText(QString::fromStdString(text)); }

void TForm1::AddEntry(const std::string& text) { ListBox1->addItem(QString::fromStdString(text)); }

void TForm1::ChangeEntry(size_t index, const std::string& text) {
    // Indexes past the end of the list are ignored.
    if (index < static_cast<size_t>(ListBox1->count()))
        ListBox1->item(static_cast<int>(index))->setText(QString::fromStdString(text));
}

void TForm1::ClearEntries() { ListBox1->clear(); }

void TForm1::ScrollToLastEntry() {
    // The last entry is scrolled to the top of the list view.
    if (ListBox1->count() > 0) ListBox1->scrollToItem(ListBox1->item(ListBox1->count() - 1), QAbstractItemView::PositionAtTop);
}

void TForm1::ShowCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

bool TForm1::GrabPhoto() {
    if (!Form2) return false;
    Form2->resize(FrameWidth, FrameHeight);
    // The image is set to the frame size, so the grabbed frame fills it exactly.
    if (Form2->Image1->width() != FrameWidth || Form2->Image1->height() != FrameHeight)
        Form2->Image1->resize(FrameWidth, FrameHeight);
    const bool grabbed = GrabFrame(&Form2->Image1->Picture);
    Form2->Image1->update();
    const int64_t ageNs = LastGrabFrameAge();
    // The frame's age is compared in nanoseconds, with the millisecond limit multiplied by
    // 1,000,000. A negative age counts as fresh, and a failed grab always gives false.
    return grabbed && (ageNs < 0 || ageNs <= int64_t{TEventFlow::kStalestFrameMs} * 1000000);
}

void TForm1::StampPhoto(const std::string& text) {
    if (!Form2) return;
    DrawStamp(Form2->Image1->Picture, text, 5, 5);
    Form2->Image1->update();
}

std::function<std::vector<uint8_t>()> TForm1::PhotoEncoder(int quality) {
    // The picture as it stands now; the copy is encoded on the writer's
    // thread while the next frame is grabbed into the window.
    if (!Form2 || Form2->Image1->Picture.Empty()) return nullptr;
    auto copy = std::make_shared<platform::TBitmap>();
    copy->CopyFrom(Form2->Image1->Picture);
    // An empty copy of a non-empty picture means the copy could not be made.
    if (copy->Empty()) throw std::runtime_error("There is not enough memory for a copy of the photo.");
    // The lambda holds the copy, so the writer thread never reads the window's own picture.
    return [copy, quality] { return platform::EncodeJpeg(*copy, quality); };
}

void TForm1::ShowNote(const std::string& text) { ShowMessage(text); }

void TForm1::EnableSave(bool enabled) { Button1->setEnabled(enabled); }

bool TForm1::ShowPhoto(const std::vector<uint8_t>& jpeg) {
    // Without a photo window, nothing is shown and the result is false.
    if (!Form2) return false;
    platform::DecodeJpeg(jpeg, Form2->Image1->Picture);
    Form2->Image1->update();
    return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A true result means every photo is stored, so the window closes at once.
    if (!fStation->RequestStop()) {
        // Photos still on their way to the disk: the window stays while the
        // list counts them down, and closes itself once they are stored.
        if (!fStopping) {
            // Only one timer is made; a second close while storing calls RequestStop again, which
            // stores only the photo in hand.
            fStopping = new QTimer(this);
            connect(fStopping, &QTimer::timeout, this, [this] {
                if (!fStation->StopProgress()) return;
                fStopping->stop();
                // close() runs closeEvent again, and that asks RequestStop once more before the
                // window goes.
                close();
            });
            fStopping->start(100);
        }
        event->ignore();
        return;
    }
    // The photo window closes together with the main window.
    if (Form2) Form2->close();
    QWidget::closeEvent(event);
}

void TForm1::ReleaseCameras() {
    // The camera list is emptied and the preview released; main calls this after StopMonitor and
    // before ReleaseCaptureGraph.
    fCameras.clear();
    fCamera->Release();
}

}  // namespace station
