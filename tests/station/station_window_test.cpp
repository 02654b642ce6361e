// The station window driven through its controls and handlers against
// simulated radars on virtual ports and virtual cameras, with a test clock
// and program folder, on the offscreen platform.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <QThread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "platform/capture/capture_library.h"
#include "platform/files.h"
#include "platform/jpeg/jpeg.h"
#include "platform/osversion.h"
#include "platform/portpaths.h"
#include "platform/registry.h"
#include "seriallink/linkloss.h"
#include "station/Unit2.h"
#include "station/archive_location.h"
#include "station/tavrin_unit.h"
#include "support/qt_pump.h"
#include "support/sqlite_rows.h"
#include "support/tempdir.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

using testsupport::PumpUntil;

namespace {

using station::Form2;
using station::StationLink;
using station::TForm1;
using station::TForm2;
using station::TMyThread;

using radarsim::Bytes;
using platform::SYSTEMTIME;

const char* kCamera =
    "videotestsrc pattern=smpte is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1";

std::array<uint8_t, 34> Block(uint16_t flags, uint16_t angleCode, uint16_t speed) {
    std::array<uint8_t, 34> b{};
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x40 + i);
    b[4] = static_cast<uint8_t>(flags), b[5] = static_cast<uint8_t>(flags >> 8);
    b[10] = static_cast<uint8_t>(angleCode), b[11] = static_cast<uint8_t>(angleCode >> 8);
    b[28] = static_cast<uint8_t>(speed), b[29] = static_cast<uint8_t>(speed >> 8);
    return b;
}

// The photos below a folder (the journal beside them is no photo).
size_t JpegsBelow(const std::string& folder) {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".jpg") ++n;
    return n;
}

class Station : public testing::Test {
protected:
    static void SetUpTestSuite() { platform::CaptureLibraryInitialize(); }
    void SetUp() override {
        SetTime(2008, 3, 7, 9, 5, 2);
        form2 = std::make_unique<TForm2>();
        Form2 = form2.get();
    }
    void TearDown() override {
        form.reset();
        ClosePort(StationLink);
        ReleaseCaptureGraph();
        Form2 = nullptr;
        form2.reset();
        published.clear();
        radars.clear();
        QCoreApplication::processEvents();
    }
    void SetTime(int y, int mo, int d, int h, int mi, int s) {
        now = SYSTEMTIME{static_cast<uint16_t>(y), static_cast<uint16_t>(mo), 0, static_cast<uint16_t>(d),
                         static_cast<uint16_t>(h), static_cast<uint16_t>(mi), static_cast<uint16_t>(s), 0};
    }
    radarsim::RadarSim& AddRadar(const std::string& name) {
        radars.push_back(std::make_unique<radarsim::RadarSim>(radarsim::Model::Tavrin));
        published.push_back(radarsim::PublishedEntry::Port(name, radars.back()->PortPath()));
        return *radars.back();
    }
    void AddCamera(const std::string& name, const std::string& description = kCamera) {
        std::ofstream(cameras / name) << description << "\n";
    }
    TForm1& Start() {
        form = std::make_unique<TForm1>();
        return *form;
    }
    // A station with one camera and the radar on its only port.
    TForm1& Running(const std::array<uint8_t, 34>& block = Block(0x0006, 9460, 50)) {
        AddCamera("cam");
        AddRadar("radar").SetSettings(block);
        TForm1& f = Start();
        EXPECT_TRUE(f.MonitorRunning());
        EXPECT_TRUE(PumpUntil([] { return PreviewRunning(); }));
        TBitmapProbe();
        return f;
    }
    void TBitmapProbe() {
        platform::TBitmap probe;
        EXPECT_TRUE(PumpUntil([&] { return GrabFrame(&probe); })) << "the camera delivers frames";
    }
    // Puts bytes into the receive window at once while the monitor sleeps
    // between two passes, so its next pass starts with all of them: the
    // pass counter moves right before the monitor's 50 ms pause.
    void Inject(const Bytes& bytes) {
        const int passes = TMyThread::Passes();
        for (long spin = 0; TMyThread::Passes() == passes && spin < 200000000L; ++spin) std::this_thread::yield();
        StationLink.Reader->FLock.Enter();
        for (uint8_t b : bytes) StationLink.Reader->FBuffer[StationLink.Reader->FCount++] = b;
        StationLink.Reader->FLock.Leave();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (int i = 0; i < form->ListBox1->count(); ++i) out.push_back(form->ListBox1->item(i)->text().toStdString());
        return out;
    }
    std::string Display() const { return form->Panel3->text().toStdString(); }
    // Every photo handed to the archive is stored and its event completed.
    bool StoresDone() const {
        return PumpUntil([this] { return form->Flow().PendingStores() == 0; });
    }
    // The operator's hand: a mouse click on a control of the shown window,
    // which reaches the handler only through the control's own signal.
    void Click(QWidget* control) {
        if (!form->isVisible()) {
            form->show();
            QCoreApplication::processEvents();
        }
        QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    }
    void ClickEntry(int row) {
        Click(form->ListBox1);
        QListWidgetItem* item = form->ListBox1->item(row);
        form->ListBox1->scrollToItem(item);
        QCoreApplication::processEvents();
        QTest::mouseClick(form->ListBox1->viewport(), Qt::LeftButton, {}, form->ListBox1->visualItemRect(item).center());
    }
    std::vector<uint8_t> ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    testsupport::TempDir sysfs, ports, cameras, program;
    SYSTEMTIME now{};
    std::vector<std::string> messages;
    // The station's world for the test: no serial hardware, no camera of
    // the machine, private device folders, the test's clock and folder.
    platform::TUseMachineCameras machineCameras{false};
    platform::TTestSysfsRoot sysfsRoot{sysfs.path};
    platform::TTestPortsFolder portsFolder{ports.path};
    platform::TTestCamerasFolder camerasFolder{cameras.path};
    platform::TTestProgramFolder programFolder{program.path};
    platform::TMessageRecorder recorder{[this](const std::string& m) { messages.push_back(m); }};
    platform::TTestClock clock{[this] { return now; }};
    std::vector<std::unique_ptr<radarsim::RadarSim>> radars;
    std::vector<radarsim::PublishedEntry> published;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm1> form;
};

TEST_F(Station, LayoutAsDesigned) {
    TForm1& f = Start();
    EXPECT_EQ(f.windowTitle(), "TavrinSpeed2008v10b");
    EXPECT_EQ(f.size(), QSize(679, 232));
    EXPECT_EQ(f.pos(), QPoint(0, 0));
    struct Row {
        QWidget* control;
        QRect bounds;
    } rows[] = {
        {f.ListBox1, {504, 0, 175, 232}},   {f.Panel1, {0, 0, 504, 232}},       {f.GroupBox1, {143, 15, 209, 179}},
        {f.Panel4, {3, 16, 203, 160}},      {f.ComboBox1, {143, 200, 209, 21}}, {f.RadioGroup1, {8, 15, 121, 58}},
        {f.LabeledEdit1, {8, 93, 121, 21}}, {f.LabeledEdit2, {8, 136, 121, 21}}, {f.RadioGroup2, {8, 163, 121, 58}},
        {f.Panel3, {358, 15, 140, 58}},     {f.CheckBox1, {358, 79, 140, 17}},  {f.Button2, {355, 134, 54, 25}},
        {f.Button3, {415, 134, 58, 25}},    {f.CheckBox3, {358, 175, 121, 17}}, {f.Button1, {382, 198, 97, 25}},
    };
    for (const Row& r : rows) EXPECT_EQ(r.control->geometry(), r.bounds) << r.control->metaObject()->className();
    EXPECT_EQ(f.Panel3->text(), "--- km/h");
    EXPECT_EQ(f.Panel3->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_EQ(f.Panel3->font().pixelSize(), 25);
    EXPECT_TRUE(f.CheckBox1->isChecked());
    EXPECT_FALSE(f.CheckBox3->isChecked());
    EXPECT_EQ(f.ComboBox1->currentText(), "select Digital Camera (DirectShow)");
    EXPECT_EQ(f.LabeledEdit1->EditLabel()->text(), "Angle");
    EXPECT_EQ(form2->windowTitle(), "JPEG CAPTURE");
    EXPECT_EQ(form2->size(), QSize(383, 203));
    EXPECT_EQ(form2->Image1->geometry(), QRect(0, 0, 383, 203));
}

TEST_F(Station, OneCameraAndTheRadarOnTheSecondPort) {
    AddCamera("cam1");
    AddRadar("port-a").SilenceOn("21 06 02");
    AddRadar("port-b").SetSettings(Block(0x0006, 9460, 50));
    TForm1& f = Start();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Camera selected: cam1", "RADAR connected to port-b"}));
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(f.ComboBox1->isEnabled());
    EXPECT_TRUE(f.MonitorRunning());
    EXPECT_TRUE(PumpUntil([] { return PreviewRunning(); })) << "the preview comes up while the station runs";
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_EQ(radars[0]->Commands(), (std::vector<Bytes>{{0x21, 0x06, 0x02}}));
    ASSERT_TRUE(radars[1]->WaitForCommands(3));
    EXPECT_EQ(radars[1]->Selectors(), (Bytes{0x02, 0x01})) << "the closing control command follows the read";
    EXPECT_EQ(f.Settings(), Block(0x0006, 9460, 50));
}

TEST_F(Station, TwoCamerasWaitForTheOperatorsChoice) {
    AddCamera("cam1");
    AddCamera("cam2");
    TForm1& f = Start();
    EXPECT_FALSE(PreviewRunning());
    EXPECT_EQ(f.ComboBox1->count(), 2);
    EXPECT_TRUE(f.ComboBox1->isEnabled());
    EXPECT_EQ(Entries(), std::vector<std::string>{});
    f.ComboBox1->setCurrentIndex(0);  // only shown, not chosen
    Click(f.ComboBox1);
    QTest::keyClick(f.ComboBox1, Qt::Key_Down);  // the operator moves on to the second camera
    EXPECT_EQ(Entries(), std::vector<std::string>{"Camera selected: cam2"});
    EXPECT_FALSE(f.ComboBox1->isEnabled());
    EXPECT_TRUE(PumpUntil([] { return PreviewRunning(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"});
}

TEST_F(Station, NoPortAtAll) {
    TForm1& f = Start();
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"});
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_FALSE(f.MonitorRunning());
    EXPECT_TRUE(f.LabeledEdit1->text().isEmpty());
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), -1);
}

TEST_F(Station, RegistryErrorAtStartUpIsShownAndTheWindowStays) {
    auto root = std::make_shared<platform::RegKey>();
    platform::RegKey* port = root->CreatePath("Enum\\Serial");
    port->SetString("Class", "Ports");
    port->SetString("Driver", "bad");
    port->SetString("PortName", "COM1");
    root->CreatePath("System\\CurrentControlSet\\Services\\Class\\bad")->SetString("PortSubClass", "1");
    {
        platform::TTestRegistry registry([root] { return root; });
        platform::TTestVersion version(1, 4, 90);
        Start();
    }
    TForm1& f = *form;
    EXPECT_EQ(messages, std::vector<std::string>{"Invalid data type for 'PortSubClass'"});
    EXPECT_FALSE(f.MonitorRunning());
    EXPECT_FALSE(f.Button1->isEnabled()) << "no radar, nothing to save to";
    EXPECT_EQ(StationLink.Reader, nullptr);
    Click(f.Button1);
    EXPECT_EQ(messages.size(), 1u) << "the disabled button does nothing";
    // Even run by itself, the save meets a link that is not open as a radar
    // that does not answer.
    f.Button1Click();
    EXPECT_EQ(messages.back(), "ERROR WRITING CONFIG!");
    Click(f.Button2);  // the window works on
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
}

// A camera that cannot start is one note, and only once the radar's search
// runs: a note waits for a click, and nobody may be there to give it.
TEST_F(Station, CameraThatCannotStartIsReportedOnce) {
    AddCamera("broken", "no-such-element-here");
    TForm1& f = Start();
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"}) << "the camera's note waits for the start-up";
    ASSERT_TRUE(PumpUntil([&] { return messages.size() == 2; }));
    EXPECT_FALSE(PreviewRunning());
    EXPECT_NE(messages[1].find("could not be started"), std::string::npos);
    testsupport::Pump(3 * station::TStation::kCameraTickMs);
    EXPECT_EQ(messages.size(), 2u) << "tried again quietly: " << messages.back();
    f.Button2Click();  // testcap still runs: only the caption changes
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
    EXPECT_TRUE(form2->Image1->Picture.Empty());
}

// A camera that is made but fails as its stream starts, and one whose first
// frame comes after the start-up wait: one note each, and the camera is
// then stopped as it was said to be, so testcap grabs nothing from it.
TEST_F(Station, CameraThatFailsAsItStartsGivesOneNoteAndNoFrames) {
    struct Case {
        std::string description;
        int looks;  // the start-up wait; 0 for the usual one
    } cases[] = {
        {"filesrc location=" + (cameras / "missing.mjpeg") + " ! jpegdec", 0},
        {std::string(kCamera) + " ! jpegenc ! identity sleep-time=300000 ! jpegdec", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        AddCamera("cam", c.description);
        {
            const platform::TTestNegotiationLooks wait(c.looks);
            Start();
        }
        TForm1& f = *form;
        ASSERT_TRUE(PumpUntil([&] { return messages.size() >= 2; }));
        testsupport::Pump(200);  // what the stream posted runs; a slow camera would be delivering by now
        EXPECT_EQ(messages[0], "Tavrin not found!");
        EXPECT_NE(messages[1].find("could not be started"), std::string::npos);
        EXPECT_EQ(messages.size(), 2u) << "a second note: " << messages.back();
        EXPECT_FALSE(PreviewRunning());
        QTest::mouseClick(f.Button2, Qt::LeftButton);  // testcap
        EXPECT_TRUE(form2->Image1->Picture.Empty()) << "no frame from a camera said to be stopped";
        form.reset();
        ReleaseCaptureGraph();
        messages.clear();
    }
}

TEST_F(Station, CameraFailingWhileItRunsIsReportedOnce) {
    TForm1& f = Running();
    SimulateCaptureErrorForTest("device unplugged");
    SimulateCaptureErrorForTest("device unplugged");
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    testsupport::Pump(20);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("The camera stopped (device unplugged)"), std::string::npos);
    EXPECT_FALSE(PreviewRunning());
    f.Button2Click();  // testcap goes on: the picture keeps what it had
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
}

// The journal beside the photos keeps what the station did, in order: the
// start, the camera and the radar, a speed event with its photo and the
// settings in force, the settings written, the camera's failure, a photo
// saved by the button, and the stop.
TEST_F(Station, TheJournalKeepsWhatTheStationDid) {
    // A save that a killed station cut short left its temporary file.
    const std::string day = program / "photos/2008/3/6";
    std::filesystem::create_directories(day);
    std::ofstream(day + "/23_59_59.jpg.Ab12Cd") << "half a photo";
    std::ofstream(day + "/notes.txt") << "the operator's";
    TForm1& f = Running();
    EXPECT_FALSE(std::filesystem::exists(day + "/23_59_59.jpg.Ab12Cd"));
    EXPECT_TRUE(std::filesystem::exists(day + "/notes.txt"));
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Entries().back().find(" * ") != std::string::npos; }));
    f.LabeledEdit1->setText("45");
    Click(f.Button1);
    ASSERT_EQ(messages, std::vector<std::string>{"Configuration written!"});
    SimulateCaptureErrorForTest("device unplugged");
    ASSERT_TRUE(PumpUntil([&] { return messages.size() == 2; }));
    SetTime(2008, 3, 7, 9, 6, 0);
    Click(f.Button2);
    Click(f.Button3);
    f.close();
    const std::string journal = program / "photos/journal.sqlite";
    std::vector<std::string> happenings;
    for (const auto& row : testsupport::SqlRows(journal, "SELECT kind, detail FROM station_event ORDER BY id"))
        happenings.push_back(*row.at("kind") + ": " + *row.at("detail"));
    EXPECT_EQ(happenings, (std::vector<std::string>{"start: ", "save interrupted: 2008/3/6/23_59_59.jpg.Ab12Cd",
                                                    "camera chosen: cam",
                                                    "radar connected: radar", "settings written: ",
                                                    "camera failed: " + messages[1], "photo saved: 2008/3/7/9_6_0.jpg",
                                                    "stop: "}));
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT old_value || ' -> ' || new_value FROM station_event "
                                             "WHERE kind = 'settings written'"),
              "Target Oncoming; Position Across the road; Angle 30; Speed 50 -> "
              "Target Oncoming; Position Across the road; Angle 45; Speed 50");
    const auto speeds = testsupport::SqlRows(journal, "SELECT * FROM speed_event");
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].at("list_text"), "2008.3.7 9:5:2 60 km/h");
    EXPECT_EQ(speeds[0].at("photo_path"), "2008/3/7/9_5_2.jpg");
    EXPECT_EQ(speeds[0].at("port"), "radar");
    EXPECT_EQ(speeds[0].at("camera"), "cam");
    EXPECT_EQ(speeds[0].at("angle"), "30");
}

// A journal that cannot be written where photos go beside the program: one
// note, given once the station runs, so that start-up (radar, monitor) is
// not held up waiting for a click.
TEST_F(Station, AJournalThatCannotBeWrittenIsSaidOnceTheStationRuns) {
    std::ofstream(program / "photos") << "in the journal's way";
    AddRadar("radar").SetSettings(Block(0x0006, 9460, 50));
    TForm1& f = Start();
    EXPECT_TRUE(f.MonitorRunning());
    EXPECT_TRUE(messages.empty()) << "a note held up the start: " << messages[0];
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], "The event journal " + program / "photos/journal.sqlite" +
                               " cannot be written: cannot create the folder " + program / "photos (" +
                               std::strerror(ENOTDIR) +
                               "). The station runs on; its events wait and are written to the journal as soon as it "
                               "can be written.");
    Inject({0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return !Entries().empty() && Entries().back() == "2008.3.7 9:5:2 60 km/h"; }));
    ASSERT_TRUE(StoresDone());
    testsupport::Pump(20);
    EXPECT_EQ(messages.size(), 1u) << "a second note on the journal: " << messages.back();
}

// The journal's note is a real modal note that stays up until the operator
// clicks it, and at a roadside box nobody may be there: speed events must
// go on being logged and photographed meanwhile. Here the note is a real
// QMessageBox whose own loop runs while a speed message arrives; a timer
// closes it once the event is in the list, or after about five seconds.
TEST_F(Station, SpeedEventsAreLoggedWhileTheJournalNoteIsUp) {
    std::filesystem::create_directories(program / "photos/journal.sqlite");  // cannot be opened
    bool noteSeen = false, loggedWhileUp = false;
    const platform::TMessageRecorder noteStaysUp([&](const std::string& m) {
        messages.push_back(m);
        if (m.find("The event journal") != 0) return;
        noteSeen = true;
        QMessageBox box(QMessageBox::NoIcon, "TavrinSpeed2008v10b", QString::fromStdString(m), QMessageBox::Ok);
        int ticks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (ticks++ == 0) Inject({0xFC, 0xFA, 0x3C, 0x00});
            loggedWhileUp = form && !Entries().empty() && Entries().back().find("60 km/h") != std::string::npos;
            if (loggedWhileUp || ticks > 100) box.done(0);
        });
        timer.start(50);
        box.exec();
    });
    TForm1& f = Running();
    ASSERT_TRUE(PumpUntil([&] { return noteSeen; }));
    EXPECT_TRUE(loggedWhileUp) << "the speed event waited for a click on the journal's note";
    ASSERT_TRUE(PumpUntil([&] { return Entries().back().find("60 km/h") != std::string::npos; }));
    EXPECT_EQ(JpegsBelow(program / "photos"), 1u);
    (void)f;
}

struct ViewCase {
    uint16_t flags, angleCode, speed;
    int target, position;
    const char *angle, *speedText;
};

TEST_F(Station, SettingsDisplay) {
    const ViewCase table[] = {{0x0006, 9460, 50, 0, 1, "30", "50"},
                              {0x0008, 16386, 0, -1, 0, "60", "0"},
                              {0x001A, 8193, 65535, 1, 0, "0", "65535"}};
    for (const ViewCase& c : table) {
        form.reset();
        ClosePort(StationLink);
        published.clear();
        radars.clear();
        AddRadar("radar").SetSettings(Block(c.flags, c.angleCode, c.speed));
        TForm1& f = Start();
        EXPECT_EQ(f.RadioGroup1->ItemIndex(), c.target) << std::hex << c.flags;
        EXPECT_EQ(f.RadioGroup2->ItemIndex(), c.position) << std::hex << c.flags;
        EXPECT_EQ(f.LabeledEdit1->text().toStdString(), c.angle);
        EXPECT_EQ(f.LabeledEdit2->text().toStdString(), c.speedText);
    }
}

TEST_F(Station, SaveWritesTheEditedBlock) {
    TForm1& f = Running(Block(0x0008, 9460, 50));
    radarsim::RadarSim& radar = *radars[0];
    f.LabeledEdit1->setText("abc");  // not a whole number: 0 degrees
    f.LabeledEdit2->setText("");
    Click(f.RadioGroup2->Item(1));
    Click(f.Button1);
    EXPECT_EQ(radar.Settings(), Block(0x0006, 8193, 0)) << "no target chosen saves Oncoming";
    EXPECT_EQ(radar.Selectors(), (Bytes{0x02, 0x01, 0x02, 0x01}));

    Click(f.RadioGroup1->Item(1));
    f.LabeledEdit1->clear();
    QTest::keyClicks(f.LabeledEdit1, "-45");
    f.LabeledEdit2->setText("120");
    Click(f.CheckBox3);
    Click(f.Button1);
    EXPECT_EQ(radar.Settings(), Block(0x001E, 11587, 120));
    EXPECT_EQ(radar.Selectors(), (Bytes{0x02, 0x01, 0x02, 0x01, 0x02, 0x05, 0x01}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Configuration written!", "Configuration written!"}));
}

TEST_F(Station, EntriesWithoutACodeAreRefused) {
    TForm1& f = Running();
    const int writes = radars[0]->WriteCount();
    const std::pair<const char*, const char*> table[] = {{"83", "10"}, {"0", "65536"}, {"-90", "1"}, {"1", "-1"}};
    for (const auto& [angle, speed] : table) {
        f.LabeledEdit1->setText(angle);
        f.LabeledEdit2->setText(speed);
        f.Button1Click();
    }
    EXPECT_EQ(messages, (std::vector<std::string>{"Angle must be between -82 and 82 degrees.",
                                                  "Speed must be between 0 and 65535.",
                                                  "Angle must be between -82 and 82 degrees.",
                                                  "Speed must be between 0 and 65535."}));
    EXPECT_EQ(radars[0]->WriteCount(), writes) << "nothing written";
}

TEST_F(Station, SaveWithASilentRadar) {
    TForm1& f = Running();
    radars[0]->SilenceOn("21 06 02");
    f.Button1Click();
    EXPECT_EQ(messages, std::vector<std::string>{"ERROR WRITING CONFIG!"});
}

TEST_F(Station, CaptureThenSpeedInOnePass) {
    TForm1& f = Running();
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "60 km/h"; }));
    ASSERT_TRUE(StoresDone());
    const std::string photo = program / "photos/2008/3/7/9_5_2.jpg";
    EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 60 km/h * " + photo);
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
    EXPECT_EQ(f.Captures(), 1u);
    ASSERT_TRUE(std::filesystem::exists(photo));
    // The stored photo: the frame's size, the stamp at 5,5 on white.
    std::ifstream in(photo, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    platform::TBitmap stored;
    platform::DecodeJpeg(data, stored);
    EXPECT_EQ(stored.Width(), 320);
    EXPECT_EQ(stored.Height(), 240);
    int white = 0, dark = 0;
    for (int y = 6; y < 16; ++y)
        for (int x = 6; x < 100; ++x) {
            const uint8_t* p = stored.ScanLine(y) + 3 * x;
            if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++white;
            if (p[0] < 90 && p[1] < 90 && p[2] < 90) ++dark;
        }
    EXPECT_GT(white, 300) << "opaque white behind the text";
    EXPECT_GT(dark, 30) << "the text itself";
    const uint8_t* bar = stored.ScanLine(60) + 3 * 80;  // the yellow bar, untouched
    EXPECT_LT(bar[0], 80);
}

TEST_F(Station, SecondSpeedAfterOneCaptureIsDropped) {
    TForm1& f = Running();
    Click(f.CheckBox1);
    ASSERT_FALSE(f.CheckBox1->isChecked());
    Inject({0xFC});
    ASSERT_TRUE(PumpUntil([&] { return f.Captures() == 1; }));
    Inject({0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "60 km/h"; }));
    Inject({0xFD, 0x50, 0x00});
    const int passes = TMyThread::Passes();
    ASSERT_TRUE(PumpUntil([&] { return TMyThread::Passes() >= passes + 3; }));
    EXPECT_EQ(Display(), "60 km/h");
    EXPECT_EQ(Entries().size(), 3u) << "camera, radar, one speed";
    EXPECT_EQ(JpegsBelow(program / "photos"), 0u) << "Save JPG photos not ticked";
}

TEST_F(Station, SpeedBeforeAnyCaptureAndTheSpeedBytes) {
    TForm1& f = Running();
    f.CheckBox1->setChecked(false);
    Inject({0xFA, 0x00, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "0 km/h"; }));
    EXPECT_EQ(f.Captures(), 0u);
    Inject({0xFB});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "--- km/h"; }));
    Inject({0xFD, 0xFF, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "255 km/h"; }));
    ASSERT_TRUE(StoresDone());
    EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 255 km/h");
}

TEST_F(Station, TheHundredAndFirstEntryEmptiesTheList) {
    TForm1& f = Running();
    f.CheckBox1->setChecked(false);
    // At 100 entries the speed's own entry is the 101st; at 101 the list is
    // emptied first and the speed's entry is the only one. Each row starts
    // from the list the row before left.
    while (f.ListBox1->count() < 99) f.Flow().AddStatusLine("filler");
    const std::pair<int, int> table[] = {{99, 100}, {100, 101}, {101, 1}};
    for (const auto& [before, after] : table) {
        ASSERT_EQ(f.ListBox1->count(), before);
        Inject({0xFC, 0xFA, 0x3C, 0x00});  // a capture resets the display, the speed follows
        ASSERT_TRUE(PumpUntil([&] { return f.ListBox1->count() != before; })) << before;
        EXPECT_EQ(f.ListBox1->count(), after) << "with " << before << " entries before";
        EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 60 km/h") << before;
        if (after > 1) {
            EXPECT_EQ(Entries().front(), "Camera selected: cam") << before;
        }
    }
}

TEST_F(Station, CaptureBehindASpeedMessageMatchesOncePerByte) {
    TForm1& f = Running();
    f.CheckBox1->setChecked(false);
    Inject({0xFA, 0x3C, 0x00, 0xFC});
    ASSERT_TRUE(PumpUntil([&] { return f.Captures() == 4; }));
    const int passes = TMyThread::Passes();
    ASSERT_TRUE(PumpUntil([&] { return TMyThread::Passes() >= passes + 2; }));
    EXPECT_EQ(f.Captures(), 4u);
    EXPECT_EQ(Display(), "--- km/h") << "the speed message ahead of it is lost";
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(Station, ArchiveFollowsTheCaptureTimeNotTheCaption) {
    TForm1& f = Running();
    f.CheckBox1->setChecked(false);
    SetTime(2008, 12, 31, 23, 59, 59);
    Click(f.Button2);
    SetTime(2009, 1, 1, 0, 0, 0);  // the save happens a moment later
    Click(f.Button3);
    const std::string first = program / "photos/2008/12/31/23_59_59.jpg";
    EXPECT_TRUE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(program / "photos/2009")) << "no name taken from the time of the save";
    Click(f.Button3);  // the same capture again: its own file only
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program / "photos/2008/12/31"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Station, SavingAReopenedPhotoStoresANewPhoto) {
    TForm1& f = Running();
    SetTime(2008, 3, 7, 9, 5, 2);
    Click(f.Button2);
    Click(f.Button3);  // "Save JPG photos" ticked: the last entry notes the photo
    const std::string earlier = program / "photos/2008/3/7/9_5_2.jpg";
    ASSERT_EQ(Entries().back(), "RADAR connected to radar * " + earlier);
    f.CheckBox1->setChecked(false);
    SetTime(2008, 3, 7, 9, 5, 3);
    Click(f.Button2);
    // A different picture for the last capture, so its file can be told apart.
    form2->Image1->Picture.SetSize(64, 48);
    Click(f.Button3);
    const std::string last = program / "photos/2008/3/7/9_5_3.jpg";
    const std::vector<uint8_t> lastBytes = ReadFile(last), earlierBytes = ReadFile(earlier);
    ASSERT_FALSE(lastBytes.empty());

    ClickEntry(f.ListBox1->count() - 1);
    ASSERT_EQ(form2->Image1->Picture.Width(), 320) << "the earlier photo is shown";
    SetTime(2008, 3, 7, 9, 7, 0);
    Click(f.Button3);
    Click(f.Button3);
    EXPECT_EQ(ReadFile(last), lastBytes) << "the last capture's photo is untouched";
    EXPECT_EQ(ReadFile(earlier), earlierBytes) << "and so is the photo that was reopened";
    platform::TBitmap stored;
    platform::DecodeJpeg(ReadFile(program / "photos/2008/3/7/9_7_0.jpg"), stored);
    EXPECT_EQ(stored.Width(), 320) << "the shown picture, at the time now";
    EXPECT_TRUE(std::filesystem::exists(program / "photos/2008/3/7/9_7_0_2.jpg")) << "a name that replaces nothing";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(program / "photos/2008/3/7"),
                            std::filesystem::directory_iterator()),
              4);
    EXPECT_TRUE(messages.empty());
}

// A picture with no pixels is no photo: "testsave" says so and stores no
// empty file.
TEST_F(Station, SaveWithoutAnyPictureStoresNoEmptyFile) {
    form2.reset();
    Form2 = nullptr;
    form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    TForm1& f = Start();  // no radar, no camera
    messages.clear();
    f.ListBox1->clear();
    SetTime(2009, 1, 1, 0, 0, 0);
    Click(f.Button3);  // ticked, empty list, empty picture
    EXPECT_FALSE(std::filesystem::exists(program / "photos/2009/1/1/0_0_0.jpg"));
    EXPECT_EQ(f.ListBox1->count(), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"There is no picture to save: the camera has given no frame."});
}

TEST_F(Station, SameSecondCapturesAreKeptApart) {
    TForm1& f = Running();
    for (int i = 0; i < 2; ++i) {
        Click(f.Button2);
        Click(f.Button3);
    }
    EXPECT_TRUE(std::filesystem::exists(program / "photos/2008/3/7/9_5_2.jpg"));
    EXPECT_TRUE(std::filesystem::exists(program / "photos/2008/3/7/9_5_2_2.jpg"));
}

TEST_F(Station, ReopeningAPhoto) {
    TForm1& f = Running();
    f.CheckBox1->setChecked(true);
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "60 km/h"; }));
    ASSERT_TRUE(StoresDone());
    const std::string photo = program / "photos/2008/3/7/9_5_2.jpg";
    ClickEntry(0);  // "Camera selected: cam": no "*", nothing happens
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
    form2->Image1->Picture.SetSize(10, 10);
    ClickEntry(f.ListBox1->count() - 1);
    EXPECT_EQ(f.windowTitle().toStdString(), " " + photo);
    EXPECT_EQ(form2->Image1->Picture.Width(), 320);
    EXPECT_TRUE(messages.empty());
}

TEST_F(Station, ReopeningABrokenPhotoShowsTheErrorAndKeepsThePicture) {
    TForm1& f = Running();
    // Three photos of the station, each noted at an entry of its own, then
    // spoilt on the disk: one overwritten with garbage, one removed, and one
    // cut in the middle, well inside its scan data.
    std::vector<std::string> paths;
    for (int second : {2, 3, 4}) {
        SetTime(2008, 3, 7, 9, 5, second);
        f.Flow().AddStatusLine("entry");
        Click(f.Button2);
        Click(f.Button3);
        paths.push_back(program / ("photos/2008/3/7/9_5_" + std::to_string(second) + ".jpg"));
    }
    const std::string bad = paths[0], missing = paths[1], cut = paths[2];
    const std::vector<uint8_t> whole = ReadFile(cut);
    ASSERT_GT(whole.size(), 4000u);
    std::ofstream(bad) << "\xFF\xD8\xFF\xE0 this is no JPEG";
    std::filesystem::remove(missing);
    std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()),
                                               static_cast<std::streamsize>(whole.size() / 2));
    form2->Image1->Picture.SetSize(10, 10);
    const platform::HBITMAP before = form2->Image1->Picture.Handle();
    for (size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(Entries()[Entries().size() - 3 + i], "entry * " + paths[i]);
        ClickEntry(f.ListBox1->count() - 3 + static_cast<int>(i));
        EXPECT_EQ(f.windowTitle().toStdString(), " " + paths[i]) << "the caption changes first";
    }
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_FALSE(messages[0].empty());
    EXPECT_EQ(messages[1], "Cannot open file \"" + missing + "\".");
    EXPECT_EQ(messages[2], "Premature end of JPEG file");
    EXPECT_EQ(form2->Image1->Picture.Handle(), before);
    EXPECT_EQ(form2->Image1->Picture.Width(), 10);
}

TEST_F(Station, FolderThatCannotBeCreatedIsReportedAndTheMonitorGoesOn) {
    TForm1& f = Running();
    std::ofstream(program / "photos/2008") << "in the way";
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages[0], "Cannot create " + program / "photos/2008/3/7");
    EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 60 km/h") << "the entry is not completed";
    Inject({0xFC});
    ASSERT_TRUE(PumpUntil([&] { return f.Captures() == 2; })) << "the monitor goes on";
}

// The archive named by --archive: said in the first entry, photos stored there.
TEST_F(Station, ArchiveGivenOnTheCommandLine) {
    testsupport::TempDir chosen;
    const station::TArchiveOption archiveOption(chosen.path);
    TForm1& f = Running();
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Photos are stored in " + chosen.path, "Camera selected: cam",
                                                   "RADAR connected to radar"}));
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "60 km/h"; }));
    ASSERT_TRUE(StoresDone());
    const std::string photo = chosen / "2008/3/7/9_5_2.jpg";
    EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 60 km/h * " + photo);
    EXPECT_TRUE(std::filesystem::exists(photo));
    EXPECT_FALSE(std::filesystem::exists(program / "photos"));
    f.ListBox1->setCurrentRow(0);  // the archive's entry has no "*": nothing happens
    f.ListBox1click();
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_5_2");
    EXPECT_TRUE(messages.empty());
}

// An archive that cannot be made is one note at start-up, not one per photo;
// saves go on trying, and store again once the folder can be made.
TEST_F(Station, ArchiveThatCannotBeMadeIsSaidOnceAtStartUp) {
    const std::string blocked = program / "blocked";
    std::ofstream(blocked) << "a file where a folder should be";
    const station::TArchiveOption archiveOption(blocked + "/archive");
    TForm1& f = Running();
    ASSERT_EQ(messages.size(), 1u);
    // The journal in that archive cannot be kept either: said in the same note.
    EXPECT_EQ(messages[0], "Photos cannot be stored in " + blocked + "/archive (cannot create it: " + blocked +
                               " is not a folder). Start tavrin with --archive DIR to store them in another folder.\n"
                               "The event journal " + blocked + "/archive/journal.sqlite cannot be written: cannot "
                               "create the folder " + blocked + "/archive (" + std::strerror(ENOTDIR) +
                               "). The station runs on; its events wait and are written to the journal as soon as it "
                               "can be written.");
    EXPECT_EQ(Entries()[0], "Photos are stored in " + blocked + "/archive");
    for (int i = 1; i <= 2; ++i) {
        SetTime(2008, 3, 7, 9, 5, i);
        Inject({0xFC, 0xFA, 0x3C, 0x00});
        ASSERT_TRUE(PumpUntil([&] { return f.Captures() == static_cast<uint64_t>(i) && Display() == "60 km/h"; }));
        ASSERT_TRUE(StoresDone());
        EXPECT_EQ(Entries().back(), "2008.3.7 9:5:" + std::to_string(i) + " 60 km/h") << "the entry is not completed";
    }
    EXPECT_EQ(messages.size(), 1u) << "no note per photo";
    std::filesystem::remove(blocked);
    f.Button3Click();
    EXPECT_TRUE(std::filesystem::exists(blocked + "/archive/2008/3/7/9_5_2.jpg"));
    // The journal is started with the first write it can make, and the rows
    // that waited for it go first.
    const std::string journal = blocked + "/archive/journal.sqlite";
    ASSERT_TRUE(PumpUntil([&] {
        try {
            return testsupport::SqlValue(journal, "SELECT count(*) FROM station_event WHERE kind = 'photo saved'") == "1";
        } catch (const std::exception&) {
            return false;  // not made yet, or being made
        }
    }));
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT group_concat(kind || ' ' || detail) FROM station_event"),
              "start ,camera chosen cam,radar connected radar,photo saved 2008/3/7/9_5_2.jpg");
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT group_concat(photo_error) FROM speed_event"),
              "Cannot create " + blocked + "/archive/2008/3/7,Cannot create " + blocked + "/archive/2008/3/7");
    testsupport::Pump(20);
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(Station, ClosingWhileAnActionIsPending) {
    TForm1& f = Running();
    Inject({0xFC});
    // The monitor's next pass takes the FC out of the receive window and
    // hands the capture over; the main thread runs no events meanwhile, so
    // the monitor stays held at that hand-over and makes no further pass.
    const int passes = TMyThread::Passes();
    auto held = [] {
        StationLink.Reader->FLock.Enter();
        const int32_t n = StationLink.Reader->FCount;
        StationLink.Reader->FLock.Leave();
        return n;
    };
    for (int look = 0; look < 400 && held() != 0; ++look) QThread::msleep(5);
    ASSERT_EQ(held(), 0) << "the monitor took the capture message";
    QThread::msleep(300);  // room for six passes of a monitor that did not wait
    ASSERT_EQ(TMyThread::Passes(), passes) << "the monitor waits at its hand-over: an action is pending";
    ASSERT_EQ(f.Captures(), 0u);

    f.close();
    EXPECT_FALSE(f.MonitorRunning()) << "the monitor has ended";
    testsupport::Pump(20);  // the loop runs on while the window still exists
    EXPECT_EQ(f.Captures(), 0u) << "the pending action was dropped, not run late";
    EXPECT_EQ(f.windowTitle(), "TavrinSpeed2008v10b");
    form.reset();
    testsupport::Pump(10);
}

// ------------------------------------------------------------------ faults

// Every file below a folder, with its content.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::ifstream in(it->path(), std::ios::binary);
        files[it->path().string()] =
            std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

// The same without the event journal (journal.sqlite and its log and index).
std::map<std::string, std::vector<uint8_t>> FilesBelowButTheJournal(const std::string& folder) {
    auto files = FilesBelow(folder);
    std::erase_if(files, [](const auto& file) {
        return std::filesystem::path(file.first).filename().string().rfind("journal.sqlite", 0) == 0;
    });
    return files;
}

// The archive on a small file system filled to its last byte: the save
// fails with the system's words, no stored photo is cut or replaced, no
// temporary is left, and once room is made the next event is stored. The
// journal on the same disk cannot be written either: one note of its own,
// after the save's, and its rows go on once there is room.
TEST_F(Station, FullDiskKeepsEveryPhotoAndStoresAgainOnceThereIsRoom) {
    if (getuid() != 0) GTEST_SKIP() << "mounting a small tmpfs for the archive needs root";
    const std::string photos = program / "photos";
    std::filesystem::create_directory(photos);
    if (mount("tmpfs", photos.c_str(), "tmpfs", 0, "size=512k,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{photos};

    TForm1& f = Running();
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return !Entries().empty() && Entries().back().find(" * ") != std::string::npos; }))
        << (Entries().empty() ? std::string("no entry") : Entries().back()) << " / "
        << (messages.empty() ? std::string("no note") : messages[0]);
    // Fill what is left, to the last byte.
    const std::string filler = photos + "/filler";
    {
        std::ofstream out(filler, std::ios::binary);
        const std::vector<char> block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) out.flush();
    }
    {
        std::ofstream out(filler, std::ios::binary | std::ios::app);
        while (out.put('x') && out.flush()) {
        }
    }
    const auto stored = FilesBelowButTheJournal(photos);

    SetTime(2008, 3, 7, 9, 5, 3);
    Inject({0xFC, 0xFA, 0x3D, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return messages.size() >= 2; }));
    // The save's own note and the journal's, one each.
    const std::string journalNote = "The event journal " + photos +
                                    "/journal.sqlite cannot be written: database or disk is full. The station runs "
                                    "on; its events wait and are written to the journal as soon as it can be written.";
    const auto saveNote = std::find_if(messages.begin(), messages.end(),
                                       [](const std::string& m) { return m.rfind("Cannot ", 0) == 0; });
    ASSERT_NE(saveNote, messages.end()) << messages[0];
    EXPECT_NE(saveNote->find(std::strerror(ENOSPC)), std::string::npos) << *saveNote;
    EXPECT_NE(std::find(messages.begin(), messages.end(), journalNote), messages.end()) << messages[0];
    const auto hasEntry = [&](const std::string& text) {
        const auto entries = Entries();
        return std::find(entries.begin(), entries.end(), text) != entries.end();
    };
    EXPECT_TRUE(hasEntry("2008.3.7 9:5:3 61 km/h")) << "the entry is not completed";
    EXPECT_EQ(FilesBelowButTheJournal(photos), stored) << "a stored photo was cut or replaced, or a file was left";
    SetTime(2008, 3, 7, 9, 5, 4);
    Inject({0xFC, 0xFA, 0x3E, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Display() == "62 km/h"; }));
    ASSERT_TRUE(StoresDone()) << "the event in a full archive is over before there is room";
    const auto entries = Entries();
    EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                           [](const std::string& e) { return e.rfind("Photos: 1 more not stored (Cannot ", 0) == 0; }),
              entries.end())
        << "the second failure is counted, not a note of its own";
    EXPECT_EQ(messages.size(), 2u) << messages.back();

    std::filesystem::remove(filler);
    SetTime(2008, 3, 7, 9, 5, 5);
    Inject({0xFC, 0xFA, 0x3F, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return hasEntry("2008.3.7 9:5:5 63 km/h * " + photos + "/2008/3/7/9_5_5.jpg"); }))
        << "the station stores photos again once there is room";
    EXPECT_TRUE(hasEntry("Photos: stored again"));
    EXPECT_TRUE(f.MonitorRunning());
    testsupport::Pump(20);
    EXPECT_EQ(messages.size(), 2u) << messages.back();
    form.reset();
    EXPECT_EQ(testsupport::SqlValue(photos + "/journal.sqlite", "SELECT group_concat(speed_kmh) FROM speed_event"),
              "60,61,62,63")
        << "the events while the disk was full waited and were kept";
}

// A disk that takes its time over a sync holds no event up: while the first
// photo waits for its folder's sync, the monitor goes on matching what the
// radar sends, a pass at a time, and every event gets its entry and, once
// the disk is back, its photo. (Held on the main thread, the monitor would
// wait at its hand-over and the next speed message would clear the events
// that collected in the receive window.)
TEST_F(Station, ASlowDiskHoldsUpNoEvent) {
    TForm1& f = Running();
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    int syncs = 0;
    const platform::TTestFolderSync slowDisk([&](int folder) {
        std::unique_lock<std::mutex> g(lock);
        ++syncs;
        for (int look = 0; look < 2000 && held; ++look) changed.wait_for(g, std::chrono::milliseconds(5));
        return fsync(folder) == 0 ? 0 : errno;
    });
    const size_t before = Entries().size();
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    // The radar's next two events, each a few monitor passes after the one
    // before (at most 400 looks of 5 ms for them), from a thread of their
    // own: the test's thread is the main thread.
    std::thread radar([] {
        for (const uint8_t speed : {0x3D, 0x3E}) {
            const int passes = TMyThread::Passes();
            for (int look = 0; look < 400 && TMyThread::Passes() < passes + 3; ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            StationLink.Reader->FLock.Enter();
            for (const uint8_t b : {uint8_t{0xFC}, uint8_t{0xFA}, speed, uint8_t{0x00}})
                StationLink.Reader->FBuffer[StationLink.Reader->FCount++] = b;
            StationLink.Reader->FLock.Leave();
        }
    });
    const bool allShown = PumpUntil([&] { return Entries().size() == before + 3; });
    {
        std::lock_guard<std::mutex> g(lock);
        EXPECT_GE(syncs, 1) << "the first photo's sync is the one held";
        held = false;
    }
    changed.notify_all();
    radar.join();
    ASSERT_TRUE(allShown) << "entries while the disk was held: " << Entries().size() - before;
    ASSERT_TRUE(StoresDone());
    const std::string day = program / "photos/2008/3/7/";
    const std::vector<std::string> entries = Entries();
    EXPECT_EQ(std::vector<std::string>(entries.end() - 3, entries.end()),
              (std::vector<std::string>{"2008.3.7 9:5:2 60 km/h * " + day + "9_5_2.jpg",
                                        "2008.3.7 9:5:2 61 km/h * " + day + "9_5_2_2.jpg",
                                        "2008.3.7 9:5:2 62 km/h * " + day + "9_5_2_3.jpg"}));
    EXPECT_TRUE(messages.empty());
    f.close();
    EXPECT_EQ(testsupport::SqlValue(program / "photos/journal.sqlite", "SELECT group_concat(speed_kmh) FROM speed_event"),
              "60,61,62");
}

// An archive the operator may not write to, or a name in the archive's way
// that is not a folder: a clear note, no entry completed, nothing written
// anywhere in the program's folder but the journal, and the monitor goes
// on. Where photos/ itself cannot be written, the journal in it cannot be
// either: its note comes first, at start-up.
// Closing while photos wait for a slow disk: the list counts them down,
// each is stored with its row, and the stop comes last; closing again
// while they are stored ends after the photo in hand, the events of the
// others recorded as not stored.
struct ClosingCase {
    const char* name;
    int closes;
    std::vector<std::string> errors;  // photo_error of each event, "-" for none
    size_t photos;
};
const ClosingCase kClosingCases[] = {
    {"closed once", 1, {"-", "-", "-"}, 3},
    {"closed twice",
     2,
     {"-", "not stored: the station was stopped before its photo was stored",
      "not stored: the station was stopped before its photo was stored"},
     1},
};

class StationClosing : public Station, public testing::WithParamInterface<ClosingCase> {};

TEST_P(StationClosing, WithPhotosWaitingForASlowDisk) {
    const ClosingCase& c = GetParam();
    TForm1& f = Running();
    std::mutex lock;
    std::condition_variable changed;
    bool held = true;
    const platform::TTestFolderSync slowDisk([&](int folder) {
        std::unique_lock<std::mutex> g(lock);
        for (int look = 0; look < 2000 && held; ++look) changed.wait_for(g, std::chrono::milliseconds(5));
        return fsync(folder) == 0 ? 0 : errno;
    });
    // However the test ends, the disk is let go and the station ended
    // while what the held sync uses is still there.
    const auto letGo = [&] {
        {
            std::lock_guard<std::mutex> g(lock);
            held = false;
        }
        changed.notify_all();
    };
    struct Ending {
        std::function<void()> run;
        ~Ending() { run(); }
    } ending{[&] {
        letGo();
        form.reset();
    }};
    const size_t before = Entries().size();
    for (size_t k = 1; k <= 3; ++k) {
        Inject({0xFC, 0xFA, static_cast<uint8_t>(0x3B + k), 0x00});
        ASSERT_TRUE(PumpUntil([&] { return Entries().size() == before + k; })) << Entries().size() - before;
    }
    // The operator (or the service manager) closes while the first photo's
    // sync is held; what the list says meanwhile is watched from the loop
    // the close runs.
    std::vector<std::string> storing;
    int closes = 1;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (const std::string& entry : Entries())
            if (entry.rfind("Storing ", 0) == 0 && (storing.empty() || storing.back() != entry)) storing.push_back(entry);
        if (storing.empty()) return;
        if (closes < c.closes) {
            ++closes;
            f.close();
        }
        letGo();
    });
    watch.start(10);
    EXPECT_FALSE(f.close()) << "the window stays while photos are stored";
    EXPECT_TRUE(PumpUntil([&] { return !f.Storing(); }));
    watch.stop();
    ASSERT_FALSE(storing.empty());
    EXPECT_EQ(storing[0], "Storing 3 photos...");
    EXPECT_EQ(closes, c.closes);
    const std::string journal = program / "photos/journal.sqlite";
    std::vector<std::string> errors;
    for (const auto& row : testsupport::SqlRows(journal, "SELECT photo_error FROM speed_event ORDER BY id"))
        errors.push_back(row.at("photo_error").value_or("-"));
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT count(*) FROM speed_event WHERE photo_path IS NOT NULL"),
              std::to_string(c.photos));
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT kind FROM station_event ORDER BY id DESC LIMIT 1"), "stop");
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(program / "photos/2008/3/7"))
        files += entry.path().extension() == ".jpg";
    EXPECT_EQ(files, c.photos);
}

INSTANTIATE_TEST_SUITE_P(Closes, StationClosing, testing::ValuesIn(kClosingCases),
                         [](const testing::TestParamInfo<ClosingCase>& info) {
                             return info.param.closes == 1 ? std::string("Once") : std::string("Twice");
                         });

TEST_F(Station, ArchiveThatCannotBeWrittenIsReportedAndNothingIsWrittenElsewhere) {
    struct Case {
        const char* what;
        bool needsUnprivileged;
        std::function<void(const std::string&)> prepare;  // given the program folder
        std::string message;                              // relative to the program folder
        std::string journalNote;                          // the journal's start-up note, if any
    } cases[] = {
        {"read-only archive", true,
         [](const std::string& p) {
             std::filesystem::create_directory(p + "/photos");
             chmod((p + "/photos").c_str(), 0555);
         },
         "Cannot create %/photos/2008/3/7", "The event journal %/photos/journal.sqlite cannot be written: "},
        {"read-only day folder", true,
         [](const std::string& p) {
             std::filesystem::create_directories(p + "/photos/2008/3/7");
             chmod((p + "/photos/2008/3/7").c_str(), 0555);
         },
         std::string("Cannot create %/photos/2008/3/7/9_5_2.jpg: ") + std::strerror(EACCES), ""},
        {"photos is a file", false, [](const std::string& p) { std::ofstream(p + "/photos") << "x"; },
         "Cannot create %/photos/2008/3/7",
         "The event journal %/photos/journal.sqlite cannot be written: cannot create the folder %/photos ("},
        {"the month is a file", false,
         [](const std::string& p) {
             std::filesystem::create_directories(p + "/photos/2008");
             std::ofstream(p + "/photos/2008/3") << "x";
         },
         "Cannot create %/photos/2008/3/7", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUnprivileged && getuid() == 0) {
            std::printf("skipped as root (root writes into read-only folders): %s\n", c.what);
            continue;
        }
        testsupport::TempDir folder;
        const platform::TTestProgramFolder caseProgram(folder.path);
        auto inFolder = [&folder](std::string text) {
            for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, folder.path);
            return text;
        };
        c.prepare(folder.path);
        const auto before = FilesBelow(folder.path);
        TForm1& f = Running();
        if (!c.journalNote.empty()) {
            ASSERT_FALSE(messages.empty()) << "no note on the journal";
            EXPECT_EQ(messages[0].rfind(inFolder(c.journalNote), 0), 0u) << messages[0];
        }
        const size_t atStart = messages.size();
        EXPECT_EQ(atStart, c.journalNote.empty() ? 0u : 1u);
        Inject({0xFC, 0xFA, 0x3C, 0x00});
        ASSERT_TRUE(PumpUntil([&] { return messages.size() > atStart; }));
        EXPECT_EQ(messages[atStart], inFolder(c.message));
        EXPECT_EQ(Entries().back(), "2008.3.7 9:5:2 60 km/h") << "the entry is not completed";
        EXPECT_EQ(FilesBelowButTheJournal(folder.path), before) << "something was written";
        const uint64_t captures = f.Captures();
        Inject({0xFC});
        EXPECT_TRUE(PumpUntil([&] { return f.Captures() == captures + 1; })) << "the monitor goes on";
        testsupport::Pump(20);
        EXPECT_EQ(messages.size(), atStart + 1) << "a second note: " << messages.back();
        form.reset();
        ClosePort(StationLink);
        ReleaseCaptureGraph();
        published.clear();
        radars.clear();
        messages.clear();
        std::filesystem::permissions(folder.path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add);
        for (auto& e : std::filesystem::recursive_directory_iterator(folder.path))
            if (e.is_directory()) chmod(e.path().c_str(), 0755);
    }
}

// Closing the station while a capture or a speed action waits at its
// hand-over, a hundred times over: each close ends the monitor at once,
// drops the action and leaves nothing behind (the sanitizer build checks
// for leaks and stray accesses).
TEST_F(Station, ClosingAHundredTimesWhileAnActionIsPending) {
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        AddRadar("radar").SetSettings(Block(0x0006, 9460, 50));
        TForm1& f = Start();
        ASSERT_TRUE(f.MonitorRunning());
        if (round % 2 == 0) {
            Inject({0xFC});
        } else {
            Inject({0xFA, 0x3C, 0x00});
        }
        auto held = [] {
            StationLink.Reader->FLock.Enter();
            const int32_t n = StationLink.Reader->FCount;
            StationLink.Reader->FLock.Leave();
            return n;
        };
        for (int look = 0; look < 400 && held() != 0; ++look) QThread::msleep(5);
        ASSERT_EQ(held(), 0) << "the monitor took the message";
        f.close();
        ASSERT_FALSE(f.MonitorRunning());
        testsupport::Pump(2);
        EXPECT_EQ(f.Captures(), 0u);
        EXPECT_TRUE(Entries().empty() || Entries().back().find("km/h") == std::string::npos)
            << "the pending speed action was dropped, not run late";
        form.reset();
        ClosePort(StationLink);
        published.clear();
        radars.clear();
    }
}

// A camera whose stream ends while the station runs (a source that stops
// delivering): one note, the list says so, the monitor goes on, and the
// events after it have no photo: the photo window keeps the last picture,
// which shows an earlier vehicle and is not stored as theirs.
TEST_F(Station, CameraWhoseStreamEndsIsReportedOnceAndItsEventsHaveNoPhoto) {
    AddCamera("cam", "videotestsrc num-buffers=60 is-live=true ! capsfilter caps=video/x-raw,width=320,height=240,framerate=30/1");
    AddRadar("radar").SetSettings(Block(0x0006, 9460, 50));
    TForm1& f = Start();
    ASSERT_TRUE(f.MonitorRunning());
    ASSERT_TRUE(PumpUntil([] { return PreviewRunning(); }));
    Inject({0xFC});
    ASSERT_TRUE(PumpUntil([&] { return f.Captures() == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }, 2000)) << "no note when the stream ended";
    testsupport::Pump(20);
    ASSERT_EQ(messages.size(), 1u) << messages.back();
    EXPECT_NE(messages[0].find("The camera stopped"), std::string::npos) << messages[0];
    EXPECT_FALSE(PreviewRunning());
    const bool hadPicture = !form2->Image1->Picture.Empty();
    EXPECT_TRUE(hadPicture);
    EXPECT_NE(std::find(Entries().begin(), Entries().end(), "Camera cam stopped"), Entries().end());
    SetTime(2008, 3, 7, 9, 5, 9);
    Inject({0xFC, 0xFA, 0x3C, 0x00});
    ASSERT_TRUE(PumpUntil([&] { return Entries().back().rfind("2008.3.7 9:5:9 60 km/h", 0) == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return f.Flow().PendingStores() == 0; }));
    EXPECT_EQ(Entries().back(), "2008.3.7 9:5:9 60 km/h") << "no photo's path";
    EXPECT_FALSE(std::filesystem::exists(program / "photos/2008/3/7/9_5_9.jpg"));
    EXPECT_EQ(f.Captures(), 2u);
    EXPECT_FALSE(form2->Image1->Picture.Empty()) << "the photo window keeps what it held";
    EXPECT_EQ(messages.size(), 1u);
}

// ------------------------------------------------------- the radar lost

// The radar's adapter pulled out under a running station and plugged in
// again: the station notes the loss, keeps its camera, list and archive,
// finds the radar by itself and carries on.
class StationRadarLoss : public Station {
protected:
    // Radar i's line hangs up and its port's link goes, as radarsim does it.
    void Unplug(size_t i = 0) {
        radars[i]->Vanish();
        published[i] = radarsim::PublishedEntry();
    }
    void Replug(const std::string& name, size_t i = 0) {
        radars[i]->Reappear();
        published[i] = radarsim::PublishedEntry::Port(name, radars[i]->PortPath());
    }
    int CountEntries(const std::string& text) const {
        const auto all = Entries();
        return static_cast<int>(std::count(all.begin(), all.end(), text));
    }
    // Waits until the event list holds the text once more than now.
    bool WaitForNewEntry(const std::string& text) {
        const int before = CountEntries(text);
        return PumpUntil([&] { return CountEntries(text) > before; }, 1000);
    }
    // A speed event as the radar sends it: the capture message, then the speed.
    bool SpeedEvent(radarsim::RadarSim& radar, uint8_t speed) {
        const size_t before = Entries().size();
        radar.SendCaptureAndSpeed(speed);
        const std::string shown = std::to_string(speed) + " km/h";
        return PumpUntil(
            [&] { return Display() == shown && Entries().size() > before && form->Flow().PendingStores() == 0; }, 1000);
    }
    static int Probes(const radarsim::RadarSim& radar) {
        const auto commands = radar.Commands();
        return static_cast<int>(std::count(commands.begin(), commands.end(), Bytes{0x21, 0x06, 0x02}));
    }
    size_t PhotosStored() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(program / "photos", ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->path().extension() == ".jpg") ++n;
        return n;
    }
};

class StationRadarReturn : public StationRadarLoss, public testing::WithParamInterface<std::string> {};

TEST_P(StationRadarReturn, LostDuringSpeedEventsAndFoundAgain) {
    const std::string name = GetParam();
    TForm1& f = Running();
    radarsim::RadarSim& radar = *radars[0];
    ASSERT_TRUE(SpeedEvent(radar, 60));
    const std::string first = program / "photos/2008/3/7/9_5_2.jpg";

    Unplug();
    ASSERT_TRUE(WaitForNewEntry("RADAR lost (radar)"));
    EXPECT_EQ(Display(), "--- km/h");
    EXPECT_FALSE(f.Button1->isEnabled()) << "no link to save settings to";
    EXPECT_FALSE(f.MonitorRunning());
    EXPECT_EQ(StationLink.Reader, nullptr) << "the lost link is closed";
    EXPECT_EQ(f.RadarPort(), "");
    EXPECT_TRUE(messages.empty()) << "no note stops the station";
    // The camera and the archive keep working.
    SetTime(2008, 3, 7, 9, 6, 0);
    Click(f.Button2);
    EXPECT_EQ(f.windowTitle(), "2008_3_7___9_6_0");
    EXPECT_EQ(f.Captures(), 2u);

    // Back, with settings changed meanwhile.
    radar.SetSettings(Block(0x001E, 16386, 80));
    const int connected = CountEntries("RADAR connected to " + name);
    Replug(name);
    ASSERT_TRUE(PumpUntil([&] { return CountEntries("RADAR connected to " + name) > connected; }, 1000));
    EXPECT_TRUE(f.MonitorRunning());
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_EQ(f.RadarPort(), name);
    EXPECT_EQ(f.LabeledEdit1->text(), "60") << "the settings read anew are shown";
    EXPECT_EQ(f.LabeledEdit2->text(), "80");
    EXPECT_EQ(f.RadioGroup1->ItemIndex(), 1);
    ASSERT_TRUE(radar.WaitForCommands(6));
    EXPECT_EQ(radar.Selectors(), (Bytes{0x02, 0x01, 0x02, 0x01})) << "read, then the closing command, each time";
    EXPECT_EQ(f.Search().Probes(), 1) << "the returning port only, probed once";

    SetTime(2008, 3, 7, 9, 7, 0);
    ASSERT_TRUE(SpeedEvent(radar, 70));
    const std::string second = program / "photos/2008/3/7/9_7_0.jpg";
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Camera selected: cam", "RADAR connected to radar",
                                                   "2008.3.7 9:5:2 60 km/h * " + first, "RADAR lost (radar)",
                                                   "RADAR connected to " + name,
                                                   "2008.3.7 9:7:0 70 km/h * " + second}));
    EXPECT_EQ(PhotosStored(), 2u);
    // SAVE SETTINGS writes to the radar on its new link.
    Click(f.Button1);
    EXPECT_EQ(messages, std::vector<std::string>{"Configuration written!"});
    EXPECT_EQ(radar.WriteCount(), 1);
    // The journal: the loss, the return with the settings read anew, and
    // each speed event with the port it came on.
    const std::string journal = program / "photos/journal.sqlite";
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT group_concat(kind || ' ' || detail, ', ') FROM station_event "
                                             "WHERE kind LIKE 'radar%'"),
              "radar connected radar, radar lost radar, radar connected " + name);
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT new_value FROM station_event WHERE kind = 'radar connected' "
                                             "ORDER BY id DESC LIMIT 1"),
              "Target Outgoing; Position Across the road; Angle 60; Speed 80");
    EXPECT_EQ(testsupport::SqlValue(journal, "SELECT group_concat(speed_kmh || ' ' || port, ', ') FROM speed_event"),
              "60 radar, 70 " + name);
}

INSTANTIATE_TEST_SUITE_P(Names, StationRadarReturn, testing::Values("radar", "radar-b"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "radar" ? std::string("SameName") : std::string("NewName");
                         });

// A station started before its radar: "Tavrin not found!" once, then it
// finds the radar as soon as it appears, by itself.
TEST_F(StationRadarLoss, StartedWithoutARadarConnectsWhenOneAppears) {
    AddCamera("cam");
    TForm1& f = Start();
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"});
    EXPECT_FALSE(f.Button1->isEnabled());
    EXPECT_FALSE(f.MonitorRunning());
    ASSERT_TRUE(PumpUntil([&] { return f.Search().Relists() >= 1; }, 1000));
    AddRadar("late").SetSettings(Block(0x0006, 9460, 50));
    ASSERT_TRUE(WaitForNewEntry("RADAR connected to late"));
    EXPECT_TRUE(f.MonitorRunning());
    EXPECT_TRUE(f.Button1->isEnabled());
    EXPECT_EQ(f.LabeledEdit1->text(), "30");
    EXPECT_EQ(f.LabeledEdit2->text(), "50");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Camera selected: cam", "RADAR connected to late"}));
    ASSERT_TRUE(PumpUntil([] { return PreviewRunning(); }));
    ASSERT_TRUE(SpeedEvent(*radars[0], 90));
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"}) << "shown once";
}

// A radar that stays away costs no probe storm: each port that appears is
// probed at the re-list that finds it, and quiet ports that stay (start-up's
// too) are probed again only after a wait of several re-lists.
TEST_F(StationRadarLoss, RadarThatStaysAwayCostsNoProbeStorm) {
    AddRadar("quiet").SilenceOn("");
    AddRadar("radar").SetSettings(Block(0x0006, 9460, 50));
    TForm1& f = Start();
    ASSERT_TRUE(f.MonitorRunning());
    EXPECT_EQ(Probes(*radars[0]), 1) << "probed at start-up";
    Unplug(1);
    ASSERT_TRUE(WaitForNewEntry("RADAR lost (radar)"));
    // Ports appear one by one, each a re-list; none is a radar.
    for (int i = 0; i < 5; ++i) {
        const int relists = f.Search().Relists();
        radarsim::RadarSim& other = AddRadar("other-" + std::to_string(i));
        other.SilenceOn("");
        ASSERT_TRUE(PumpUntil([&] { return f.Search().Relists() > relists && Probes(other) == 1; }, 1000));
    }
    const int relists = f.Search().Relists();
    EXPECT_GE(relists, 5);
    // A quiet port that stays is probed again only after 3 re-lists, then
    // after 6 more: over these few re-lists, twice at most.
    EXPECT_LE(Probes(*radars[0]), 2) << "start-up's port that stayed";
    for (size_t i = 2; i < radars.size(); ++i) EXPECT_LE(Probes(*radars[i]), 2) << i;
    EXPECT_LE(f.Search().Probes(), 5 + 6) << "each new port once, and each quiet port once more at most";
    EXPECT_FALSE(f.MonitorRunning());
}

// The window closes while the monitor waits to hand its loss over (the
// main thread has handled no event since): the loss is dropped with the
// gate, and the monitor ends without the window touching it once it is gone.
TEST_F(StationRadarLoss, ClosingWhileTheLossWaitsToBeHandedOver) {
    TForm1& f = Running();
    Unplug();
    for (int look = 0; look < 400 && !LinkLost(StationLink); ++look) QThread::msleep(5);
    ASSERT_TRUE(LinkLost(StationLink));
    const int passes = TMyThread::Passes();
    QThread::msleep(200);  // the monitor's next pass finds the loss and waits for the window
    EXPECT_LE(TMyThread::Passes(), passes + 1) << "the monitor waits at its hand-over";
    f.close();
    EXPECT_FALSE(f.MonitorRunning());
    EXPECT_EQ(CountEntries("RADAR lost (radar)"), 0) << "the loss was dropped with the closed window";
    testsupport::Pump(20);
    EXPECT_EQ(CountEntries("RADAR lost (radar)"), 0);
}

// Closing the window while the search waits for a radar ends at once, and
// closing right after a loss leaves nothing running.
TEST_F(StationRadarLoss, ClosingWhileLookingForTheRadar) {
    TForm1& f = Running();
    Unplug();
    ASSERT_TRUE(WaitForNewEntry("RADAR lost (radar)"));
    ASSERT_TRUE(PumpUntil([&] { return f.Search().Relists() >= 1; }, 1000));
    f.close();
    EXPECT_TRUE(f.Search().Finished());
    EXPECT_FALSE(f.MonitorRunning());
    Replug("radar");
    testsupport::Pump(40);
    EXPECT_EQ(CountEntries("RADAR connected to radar"), 1) << "nothing found after the window closed";
    EXPECT_EQ(Probes(*radars[0]), 1) << "only start-up's probe";
}

}  // namespace

namespace {

// "Tavrin not found!" is a modal note that waits for the operator, who is
// not there at a roadside box: the search must not wait for it. Here the
// note stays up while the radar appears (the recorder stands in for the
// note and runs the window's events meanwhile, as the note's own loop does).
TEST_F(StationRadarLoss, SearchRunsWhileTheNotFoundNoteIsUp) {
    int probesWhileUp = -1;
    const platform::TMessageRecorder noteStaysUp([this, &probesWhileUp](const std::string& m) {
        messages.push_back(m);
        if (m != "Tavrin not found!") return;
        radarsim::RadarSim& late = AddRadar("late");
        PumpUntil([&] { return Probes(late) > 0; }, 1500);
        probesWhileUp = Probes(late);
    });
    Start();
    EXPECT_EQ(messages, std::vector<std::string>{"Tavrin not found!"});
    EXPECT_GE(probesWhileUp, 1) << "the station did not look for the radar while its note waited for a click";
}

}  // namespace
