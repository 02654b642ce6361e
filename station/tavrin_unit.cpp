#include "tavrin_unit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QTimer>

#include "Unit2.h"
#include "platform/jpeg/jpeg.h"
#include "platform/portpaths.h"
#include "platform/stringlist.h"
#include "platform/sync.h"
#include "seriallink/cplist.h"
#include "seriallink/linkloss.h"
#include "seriallink/radarsearch.h"
#include "station/stamp.h"

namespace station {

TSerialLink StationLink;
TForm1* Form1 = nullptr;

using platform::Place;
using platform::RunHandler;
using platform::ShowMessage;

namespace {

constexpr int kJpegQuality = 90;
std::atomic<int> gPasses{0};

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
    TForm1* form = fForm;
    while (!Terminated()) {
        // Asked before the polls: a device that went away has left all it
        // sent in the receive window, and this pass still handles it.
        const bool lost = LinkLost(StationLink);
        bool matched = false;
        PollRadarMessages(StationLink, [this, form, &matched](RadarMessageKind kind, uint8_t speed) {
            matched = true;
            // One action at a time, in the order the polls matched; a closed
            // gate drops the action and the loop ends at its next check.
            if (kind == RadarMessageKind::Capture) {
                fGate.Synchronize([form] { RunHandler([form] { form->CaptureAction(); }); });
            } else {
                fGate.Synchronize([form, speed] { RunHandler([form, speed] { form->SpeedAction(speed); }); });
            }
        });
        if (lost && !matched) {
            // The radar is gone and all it sent is handled: the main thread
            // closes the link while this monitor waits, and it polls no more.
            fGate.Synchronize([form] { RunHandler([form] { form->RadarLost(); }); });
            break;
        }
        ++gPasses;
        platform::Sleep(50);
    }
}

// -------------------------------------------------------------------- window

TForm1::TForm1()
    : fArchiveLocation(StationArchiveLocation()),
      fJournal(fArchiveLocation.Root),
      // Each speed event is recorded off the main thread, so a slow disk
      // does not hold up the event monitor; each stored photo completes its
      // event here.
      fFlow(*this, LocalTimeNow, TPhotoArchive::AtRoot(fArchiveLocation.Root),
            [gate = fGate, this]() mutable { gate.Queue([this] { CompleteStores(); }); }) {
    Form1 = this;
    BuildControls();
    fFlow.SetObserver(&fJournal);
    // A camera that fails while it runs (unplugged, its stream broken) is
    // reported once; the station goes on without a preview.
    OnCaptureError = [this](const std::string& message) {
        const std::string note = "The camera stopped (" + message +
                                 "). The station runs on without a preview; photos keep the last picture.";
        fFlow.CameraFailed(note);
        ShowMessage(note);
    };
    fFlow.StationStarted();
    // Saves that a killed station cut short left their temporary files;
    // nothing else runs on the archive yet (one station holds it).
    for (const std::string& path : TPhotoArchive::AtRoot(fArchiveLocation.Root).RemoveLeftovers())
        fFlow.SaveInterrupted(path);
    fFlow.FinishStores();  // the start is in the journal, or its trouble is known
    std::string journalNote = fJournal.TakeNote();
    // An archive away from the program is named in the first entry; one
    // that cannot be used is said once, here, rather than on every photo,
    // and with it the journal in it that cannot be written either.
    const std::string archiveEntry = ArchiveEntry(fArchiveLocation);
    if (!archiveEntry.empty()) fFlow.AddStatusLine(archiveEntry);
    if (!fArchiveLocation.Problem.empty()) {
        ShowMessage(fArchiveLocation.Problem + (journalNote.empty() ? "" : "\n" + journalNote));
        fFlow.KeepArchiveErrorsQuiet();
        journalNote.clear();
    }
    // Trouble with the journal alone is said once the station runs, after
    // the notes of the action that met it, and never holds up its work; a
    // journal that fails again while its note is up adds no second note.
    // Both are heard on the photo writer's thread.
    fJournal.SetOnNote([this](const std::string& text) { SayJournalNote(text); });
    fJournal.SetOnWaiting([this](size_t rows) { fGate.Queue([this, rows] { fFlow.JournalWaiting(rows); }); });
    // The search for the radar after start-up: seeded by start-up, started
    // after it.
    fSearch = std::make_unique<TRadarSearch>(
        [this](TFoundRadar& radar) {
            bool taken = false;
            fGate.Synchronize([this, &radar, &taken] { RunHandler([&] { taken = RadarFound(radar); }); });
            return taken;
        },
        [](TSerialLink& link) {
            std::optional<TSettingsBlock> block = ReadSettingsBlock(link);
            if (block) SendControl(link, kSelectorClose);
            return block;
        },
        platform::VirtualPortsFolder());
    fSearch->SetPriority(platform::tpLower);
    // An error of the start-up (a registry error while listing the ports) is
    // shown like any handler's, and the window is there all the same. A
    // start-up that ended without a radar, however it ended, leaves no link
    // to save settings to.
    // The search starts before any note of the start-up is shown: a note
    // waits for a click, and at a roadside box nobody may be there to give it.
    RunHandler([this] {
        try {
            Form1create();
        } catch (...) {
            Button1->setEnabled(false);
            StartSearch();
            throw;
        }
    });
    if (!fMonitor) Button1->setEnabled(false);
    StartSearch();
    // Said once start-up and the search are under way: the note runs the
    // event loop while it waits for a click.
    if (!journalNote.empty()) SayJournalNote(journalNote);
}

void TForm1::SayJournalNote(const std::string& text) {
    if (fJournalNoteUp.exchange(true)) return;
    fGate.Queue([this, text] {
        ShowMessage(text);
        fJournalNoteUp = false;
    });
}

void TForm1::StartSearch() {
    // Off the main thread from here on: with no radar now, the search looks
    // for one at once; otherwise it rests until the radar is lost.
    if (fSearchStarted) return;
    fSearchStarted = true;
    fSearch->Start();
    if (!fMonitor) fSearch->Search();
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
    Panel3 = Place(new QLabel(QString::fromStdString(fFlow.SpeedText()), Panel1), 358, 15, 140, 58);
    Panel3->setAlignment(Qt::AlignCenter);
    Panel3->setAutoFillBackground(true);
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QPalette yellow = Panel3->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    Panel3->setPalette(yellow);
    Panel3->setFont(platform::DesignerFont(25, true));
    CheckBox1 = Place(new QCheckBox("Save JPG photos", Panel1), 358, 79, 140, 17);
    CheckBox1->setChecked(fFlow.SavePhotos());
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
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { fFlow.SetSavePhotos(on); });
}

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
    // What start-up probes is noted for the search that may follow, so it
    // does not probe those ports again while they stay as they were.
    const std::vector<TPortSighting> listed = SightPorts(ports);
    TRadarSearch::TOutcomes probed;
    std::optional<TSettingsBlock> block;
    const std::optional<std::string> port = FindRadarPort(
        StationLink, ports,
        [&block, &probed](const std::string& name) {
            const bool opened = StationLink.Reader->FPortHandle != platform::INVALID_HANDLE_VALUE;
            block = ReadSettingsBlock(StationLink);
            probed.emplace_back(name, block ? TProbeResult::Answered
                                      : opened ? TProbeResult::NoAnswer
                                               : TProbeResult::NotOpened);
            return block.has_value();
        },
        [] { QApplication::processEvents(); });
    fSearch->Seed(listed, probed);
    if (!port) {
        Button1->setEnabled(false);
        StartSearch();
        // A radar the search finds while the note is up is taken at once.
        ShowMessage("Tavrin not found!");
        return;
    }
    fSettings = *block;
    ShowSettings(fSettings);
    SendControl(StationLink, kSelectorClose);
    fRadarPort = *port;
    StartMonitor();
    fFlow.RadarConnected(*port, DecodeSettings(fSettings));
}

void TForm1::StartMonitor() {
    // The monitor of a link lost before has ended by now, or ends at once.
    if (fMonitorEnded) fMonitorEnded->Wait();
    fMonitorEnded = std::make_shared<TEndSignal>();
    fMonitor = new TMyThread(fGate, this, fMonitorEnded);
    fMonitor->SetPriority(platform::tpLower);
    fMonitor->FreeOnTerminate = true;
    fMonitor->Start();
}

void TForm1::RadarLost() {
    if (!fMonitor) return;
    // The monitor waits for this call and ends after it, polling no more:
    // the link can be closed under it.
    fMonitor = nullptr;
    ClosePort(StationLink);
    fFlow.RadarLost(fRadarPort);
    Button1->setEnabled(false);
    fSearch->Search(fRadarPort);
    fRadarPort.clear();
}

bool TForm1::RadarFound(TFoundRadar& radar) {
    if (StationLink.Reader) return false;
    StationLink = std::move(radar.Link);
    fSettings = radar.Settings;
    ShowSettings(fSettings);
    fRadarPort = radar.Port;
    StartMonitor();
    Button1->setEnabled(true);
    fFlow.RadarConnected(radar.Port, DecodeSettings(fSettings));
    return true;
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
    // The chosen item is one of the cameras listed, in the list's order.
    const int chosen = ComboBox1->currentIndex();
    if (chosen < 0 || static_cast<size_t>(chosen) >= fCameras.size()) return;
    const std::string name = fCameras[static_cast<size_t>(chosen)].Name;
    fFlow.CameraChosen(name);
    ComboBox1->setEnabled(false);
    fChosenCamera = FindDevice(name, fCameras);
    StartPreview(fChosenCamera, Panel4, TRect{0, 0, Panel4->width(), Panel4->height()});
    if (!PreviewRunning()) {
        const std::string note = "The camera \"" + name +
                                 "\" could not be started. The station runs on without a preview; photos keep the "
                                 "last picture.";
        fFlow.CameraFailed(note);
        ShowMessage(note);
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
    const TSettingsBlock before = fSettings;
    fSettings = *EncodeSettings(fSettings, view);
    if (!WriteSettingsBlock(StationLink, fSettings, CheckBox3->isChecked())) {
        ShowMessage("ERROR WRITING CONFIG!");
        return;
    }
    fFlow.SettingsWritten(DecodeSettings(before), DecodeSettings(fSettings), CheckBox3->isChecked());
    ShowMessage("Configuration written!");
}

void TForm1::Button2Click() { fFlow.Capture(); }

void TForm1::Button3Click() { fFlow.Save(); }

void TForm1::ListBox1click() { fFlow.Reopen(ListBox1->currentRow()); }

void TForm1::CaptureAction() { fFlow.CaptureMessage(); }

void TForm1::SpeedAction(uint8_t speed) { fFlow.SpeedMessage(speed); }

// ------------------------------------------------------ what the flow shows

void TForm1::ShowSpeedText(const std::string& text) { Panel3->setText(QString::fromStdString(text)); }

void TForm1::AddEntry(const std::string& text) { ListBox1->addItem(QString::fromStdString(text)); }

void TForm1::ChangeEntry(size_t index, const std::string& text) {
    if (index < static_cast<size_t>(ListBox1->count()))
        ListBox1->item(static_cast<int>(index))->setText(QString::fromStdString(text));
}

void TForm1::CompleteStores() {
    for (bool more = true; more;) {
        more = false;
        RunHandler([this, &more] {
            more = true;  // an error thrown leaves the others to complete
            more = fFlow.CompleteNextStore();
        });
    }
}

void TForm1::ClearEntries() { ListBox1->clear(); }

void TForm1::ScrollToLastEntry() {
    if (ListBox1->count() > 0) ListBox1->scrollToItem(ListBox1->item(ListBox1->count() - 1), QAbstractItemView::PositionAtTop);
}

void TForm1::ShowCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

void TForm1::GrabPhoto() {
    if (!Form2) return;
    Form2->resize(FrameWidth, FrameHeight);
    if (Form2->Image1->width() != FrameWidth || Form2->Image1->height() != FrameHeight)
        Form2->Image1->resize(FrameWidth, FrameHeight);
    GrabFrame(&Form2->Image1->Picture);
    Form2->Image1->update();
}

void TForm1::StampPhoto(const std::string& text) {
    if (!Form2) return;
    DrawStamp(Form2->Image1->Picture, text, 5, 5);
    Form2->Image1->update();
}

std::function<std::vector<uint8_t>()> TForm1::PhotoEncoder() {
    // The picture as it stands now; the copy is encoded on the writer's
    // thread while the next frame is grabbed into the window.
    if (!Form2 || Form2->Image1->Picture.Empty()) return nullptr;
    auto copy = std::make_shared<platform::TBitmap>();
    copy->CopyFrom(Form2->Image1->Picture);
    if (copy->Empty()) throw std::runtime_error("There is not enough memory for a copy of the photo.");
    return [copy] { return platform::EncodeJpeg(*copy, kJpegQuality); };
}

void TForm1::ShowNote(const std::string& text) { ShowMessage(text); }

bool TForm1::ShowPhoto(const std::vector<uint8_t>& jpeg) {
    if (!Form2) return false;
    platform::DecodeJpeg(jpeg, Form2->Image1->Picture);
    Form2->Image1->update();
    return true;
}

void TForm1::StopWatching() {
    // Told to stop before the gate releases it: a monitor that found the
    // link lost ends by itself once its hand-over returns, so it is told
    // while it surely still exists (it frees itself at the end of its pass).
    if (fMonitor) {
        fMonitor->Terminate();
        fMonitor = nullptr;
    }
    fGate.Close();  // drops pending actions, releases a waiting monitor and search
    // A probe under way finishes; a radar found meanwhile is closed again.
    if (fSearch) fSearch->Stop();
    if (fMonitorEnded) fMonitorEnded->Wait();
}

void TForm1::StopMonitor() {
    StopWatching();
    // Every photo handed over is stored and its event recorded before the
    // station says it stopped.
    fFlow.FinishStores();
    if (!fStopTold) {
        fStopTold = true;
        fFlow.StationStopped();
        fFlow.FinishStores();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (fStoring) {
        // Closed again (or a second signal) while photos are stored: the
        // photo in hand is the last, and the others' events are recorded
        // as not stored.
        fFlow.AbandonStores();
        event->ignore();
        return;
    }
    StopWatching();
    if (!fFlow.FinishSomeStores(0)) {
        // Photos still on their way to a slow disk are stored, each with
        // its row as it is stored, while the list counts them down; the
        // window closes itself once they are.
        fStoring = true;
        auto* storing = new QTimer(this);
        connect(storing, &QTimer::timeout, this, [this, storing] {
            if (!fFlow.FinishSomeStores(0)) return;
            storing->stop();
            storing->deleteLater();
            fStoring = false;
            close();
        });
        storing->start(100);
        event->ignore();
        return;
    }
    StopMonitor();
    if (Form2) Form2->close();
    QWidget::closeEvent(event);
}

void TForm1::ReleaseCameras() {
    fCameras.clear();
    fChosenCamera.reset();
}

}  // namespace station
