// The console window driven through its handlers, against simulated radars
// published as virtual ports, on the offscreen platform.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <thread>

#include "console/zuvrel_unit.h"
#include "platform/osversion.h"
#include "platform/portpaths.h"
#include "platform/registry.h"
#include "seriallink/linkloss.h"
#include "support/qt_pump.h"
#include "support/tempdir.h"
#include "tools/radarsim/publish.h"
#include "tools/radarsim/simulator.h"

using testsupport::PumpUntil;

namespace {

using console::ConsoleLink;
using console::TForm1;

using radarsim::Bytes;

// Fixture for every test here. Each radar simulator in radars is published under a port name in
// published at the same index, the window is built lazily by Form, and every message the window
// shows lands in messages through the recorder. Members are built in declaration order and
// destroyed in reverse. So the temp dirs exist before the sysfs root and ports folder that take
// their paths, and messages outlives the recorder whose lambda appends to it.
class ConsoleWindow : public testing::Test {
protected:
    // The window goes first, then the shared ConsoleLink is closed. Published entries are cleared
    // before the radars whose port paths they name, and processEvents then runs whatever the
    // teardown left queued.
    void TearDown() override {
        form.reset();
        ClosePort(ConsoleLink);
        published.clear();
        radars.clear();
        QCoreApplication::processEvents();
    }
    // The radar and its published entry get the same index, which Unplug and Replug rely on when
    // they touch radars[0] and published[0]. The returned reference stays valid as radars grows,
    // since each simulator lives behind its own unique_ptr.
    radarsim::RadarSim& AddRadar(const std::string& name) {
        radars.push_back(std::make_unique<radarsim::RadarSim>(radarsim::Model::Zuvrel));
        published.push_back(radarsim::PublishedEntry::Port(name, radars.back()->PortPath()));
        return *radars.back();
    }
    // After a test resets form, the next call builds a fresh window.
    TForm1& Form() {
        if (!form) form = std::make_unique<TForm1>();
        return *form;
    }
    // Publishes one radar named "radar" with the given record and clicks Radar Connect with the
    // mouse; a disabled GroupBox1 is the sign of a connection. In the default record, bytes 6 and
    // 7 (0xCC, 0x0C) form the little-endian range word 0x0CCC = 3276, which the ConsoleRange cases
    // show at -20.
    TForm1& Connected(const std::array<uint8_t, 8>& record = {0x03, 0, 0, 0, 0, 0, 0xCC, 0x0C}) {
        AddRadar("radar").SetConfiguration(record);
        QTest::mouseClick(Form().Button1, Qt::LeftButton);
        EXPECT_FALSE(form->GroupBox1->isEnabled());
        return *form;
    }
    // Clicks a check box or radio button on its indicator, as the operator does.
    static void ClickIndicator(QAbstractButton* button) {
        // QTest::mouseClick alone hits the widget's centre; this point is 6 pixels from the left
        // edge at half the height.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Declared before sysfsRoot and portsFolder, which are built from their paths.
    testsupport::TempDir sysfs, ports;
    std::vector<std::unique_ptr<radarsim::RadarSim>> radars;
    std::vector<radarsim::PublishedEntry> published;
    std::vector<std::string> messages;
    platform::TTestSysfsRoot sysfsRoot{sysfs.path};  // no serial hardware
    platform::TTestPortsFolder portsFolder{ports.path};
    // messages is declared before the recorder, so it is still alive whenever the recorder can
    // call this lambda.
    platform::TMessageRecorder recorder{[this](const std::string& m) { messages.push_back(m); }};
    // Declared last, so it is destroyed before every other member.
    std::unique_ptr<TForm1> form;
};

TEST_F(ConsoleWindow, LayoutAsDesigned) {
    TForm1& f = Form();
    EXPECT_EQ(f.windowTitle(), "zuvrel2008v10");
    EXPECT_EQ(f.size(), QSize(249, 499));
    struct Row {
        QWidget* control;
        QRect bounds;
    } rows[] = {
        {f.GroupBox1, {0, 0, 249, 49}},     {f.Button1, {16, 16, 221, 25}},    {f.GroupBox2, {0, 49, 249, 135}},
        {f.Edit1, {16, 40, 81, 29}},        {f.Edit2, {156, 40, 81, 29}},      {f.Button2, {16, 75, 221, 25}},
        {f.CheckBox1, {25, 106, 221, 17}},  {f.Label1, {16, 21, 45, 13}},      {f.Label2, {156, 21, 45, 13}},
        {f.GroupBox3, {0, 184, 249, 315}},  {f.RadioGroup1, {15, 16, 145, 49}}, {f.RadioGroup2, {15, 71, 221, 50}},
        {f.RadioGroup3, {16, 127, 105, 50}}, {f.TrackBar1, {86, 201, 150, 45}}, {f.Button3, {15, 276, 221, 25}},
        {f.Edit3, {15, 210, 57, 36}},       {f.RadioGroup4, {136, 127, 101, 50}}, {f.RadioGroup5, {172, 16, 64, 49}},
        {f.Label3, {15, 191, 39, 13}},      {f.Label4, {86, 245, 19, 13}},     {f.Label5, {129, 245, 19, 13}},
        {f.Label6, {172, 245, 19, 13}},     {f.Label7, {223, 245, 7, 13}},
    };
    // The class name printed on a failure tells which row's control is off.
    for (const Row& r : rows) EXPECT_EQ(r.control->geometry(), r.bounds) << r.control->metaObject()->className();
    EXPECT_TRUE(f.GroupBox1->isEnabled());
    EXPECT_FALSE(f.GroupBox2->isEnabled());
    EXPECT_FALSE(f.GroupBox3->isEnabled());
    EXPECT_TRUE(f.Edit1->isReadOnly() && f.Edit2->isReadOnly() && f.Edit3->isReadOnly());
    EXPECT_EQ(f.Edit1->font().pixelSize(), 17);
    EXPECT_EQ(f.Edit3->font().pixelSize(), 23);
    EXPECT_TRUE(f.GroupBox2->font().bold());
    EXPECT_EQ(f.Button1->text(), "Radar Connect");
    // An ItemIndex of -1 means no item of the group is selected before a connection.
    for (auto* g : {f.RadioGroup1, f.RadioGroup2, f.RadioGroup3, f.RadioGroup4, f.RadioGroup5})
        EXPECT_EQ(g->ItemIndex(), -1);
    // The track bar spans -60 to 0 and a page step moves it by 10, which WriteConfigFrames uses to
    // reach -20 with two PageDown presses.
    EXPECT_EQ(f.TrackBar1->minimum(), -60);
    EXPECT_EQ(f.TrackBar1->maximum(), 0);
    EXPECT_EQ(f.TrackBar1->Position(), 0);
    EXPECT_EQ(f.TrackBar1->pageStep(), 10);
    EXPECT_FALSE(f.CheckBox1->isChecked());
    EXPECT_EQ(f.MeasurementThread()->Priority(), platform::tpLower);
}

// Ctrl+P opens the speed plot beside the window, and again raises the same
// one; no control of the window changes.
TEST_F(ConsoleWindow, CtrlPOpensTheSpeedPlot) {
    // The window is made active before each Ctrl+P, and the test stops if activation does not
    // happen within the wait.
    TForm1& f = Form();
    f.show();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    EXPECT_EQ(f.Plot(), nullptr);
    QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
    ASSERT_NE(f.Plot(), nullptr);
    EXPECT_TRUE(f.Plot()->isVisible());
    const console::TSpeedPlot* first = f.Plot();
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_P, Qt::ControlModifier);
    // The second Ctrl+P must leave the same plot object in place, not a new window.
    EXPECT_EQ(f.Plot(), first) << "one plot window";
    EXPECT_EQ(f.size(), QSize(249, 499));
    EXPECT_TRUE(f.GroupBox1->isEnabled());
    EXPECT_TRUE(messages.empty());
}

// The fixture's sysfs root and ports folder are empty, so the search has no port to try.
// Button1Click is called directly rather than through a mouse click.
TEST_F(ConsoleWindow, NoPortAtAll) {
    Form().Button1Click();
    EXPECT_EQ(messages, std::vector<std::string>{"Radar not found!"});
    EXPECT_EQ(form->Button1->text(), "Radar Connect");
    EXPECT_EQ(ConsoleLink.Reader, nullptr) << "no port opened";
    EXPECT_TRUE(form->GroupBox1->isEnabled());
}

// The search goes through the ports in their published order. port-a is silent on command 0x80, so
// it gets that one command and is passed over. port-b answers 0x80 and then gets 0x21 0x03, and
// the search ends there, so port-c receives nothing.
TEST_F(ConsoleWindow, RadarOnTheSecondOfThreePorts) {
    radarsim::RadarSim& first = AddRadar("port-a");
    first.SilenceOn("80");
    radarsim::RadarSim& second = AddRadar("port-b");
    radarsim::RadarSim& third = AddRadar("port-c");
    Form().Button1Click();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(form->Button1->text(), "Zuvrel connected to: port-b");
    EXPECT_EQ(first.Commands(), (std::vector<Bytes>{{0x80}}));
    EXPECT_EQ(second.Commands(), (std::vector<Bytes>{{0x80}, {0x21, 0x03}}));
    EXPECT_EQ(third.CommandCount(), 0u) << "the third port is never opened";
    EXPECT_FALSE(form->GroupBox1->isEnabled());
    EXPECT_TRUE(form->GroupBox2->isEnabled());
    EXPECT_TRUE(form->GroupBox3->isEnabled());
    // The link stayed open on the radar's port.
    EXPECT_TRUE(ReadSpeeds(ConsoleLink).Exchanged);
}

// port-a answers 0x80 but not 0x21 0x03. The button already names the port, yet the message is
// "Radar not found!" and Radar Connect stays usable.
TEST_F(ConsoleWindow, IdentifiedButNoConfigurationIsNotFound) {
    AddRadar("port-a").SilenceOn("21 03");
    Form().Button1Click();
    EXPECT_EQ(messages, std::vector<std::string>{"Radar not found!"});
    EXPECT_EQ(form->Button1->text(), "Zuvrel connected to: port-a");
    EXPECT_TRUE(form->GroupBox1->isEnabled()) << "Radar Connect can be clicked again";
    EXPECT_FALSE(form->GroupBox2->isEnabled());
    EXPECT_FALSE(form->GroupBox3->isEnabled());
}

TEST_F(ConsoleWindow, ASecondSearchDoesNotStartDuringASearch) {
    AddRadar("port-a").SilenceOn("80");
    AddRadar("port-b").SilenceOn("80");
    TForm1& f = Form();
    // A click that the window handles between two ports of the search.
    QTimer::singleShot(0, &f, [&f] { f.Button1->click(); });
    f.Button1Click();
    // A nested search would have sent each radar a second 0x80; one command each shows the queued
    // click did not start one.
    EXPECT_EQ(radars[0]->CommandCount(), 1u);
    EXPECT_EQ(radars[1]->CommandCount(), 1u);
    EXPECT_EQ(messages, std::vector<std::string>{"Radar not found!"});
}

// The first record's bytes give item 1 in all five groups, and the second record's bytes give item
// 0.
TEST_F(ConsoleWindow, ConfigurationShownInTheControls) {
    TForm1& f = Connected({0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80});
    for (auto* g : {f.RadioGroup1, f.RadioGroup2, f.RadioGroup3, f.RadioGroup4, f.RadioGroup5})
        EXPECT_EQ(g->ItemIndex(), 1);
    // The link is closed and the window destroyed so that the second Connected builds a new window
    // and connects again.
    ClosePort(ConsoleLink);
    form.reset();
    TForm1& g = Connected({0x03, 0x00, 0x12, 0x34, 0xF8, 0xFC, 0xCC, 0x0C});
    for (auto* r : {g.RadioGroup1, g.RadioGroup2, g.RadioGroup3, g.RadioGroup4, g.RadioGroup5})
        EXPECT_EQ(r->ItemIndex(), 0);
}

// One range word from the record, with the track bar position and Edit3 text the window shows for
// it.
struct RangeCase {
    uint16_t word;
    int position;
    const char* edit3;
};

class ConsoleRange : public ConsoleWindow, public testing::WithParamInterface<RangeCase> {};

TEST_P(ConsoleRange, TrackBarAndEdit3AtConnect) {
    const RangeCase& c = GetParam();
    // The word goes into bytes 6 and 7, low byte first: 3276 is 0x0CCC, giving bytes 0xCC and
    // 0x0C.
    TForm1& f = Connected({0x03, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.word & 0xFF), static_cast<uint8_t>(c.word >> 8)});
    EXPECT_EQ(f.TrackBar1->Position(), c.position);
    EXPECT_EQ(f.Edit3->text().toStdString(), c.edit3);
}

// Words 30935 and 65535 set the track bar to 0 but leave Edit3 empty, while words 0 and 1 both
// show -60.
INSTANTIATE_TEST_SUITE_P(Words, ConsoleRange,
                         testing::Values(RangeCase{3276, -20, "-20"}, RangeCase{30935, 0, ""},
                                         RangeCase{65535, 0, ""}, RangeCase{1, -60, "-60"},
                                         RangeCase{0, -60, "-60"}),
                         [](const testing::TestParamInfo<RangeCase>& info) {
                             // Test names become Word3276, Word30935 and so on.
                             return "Word" + std::to_string(info.param.word);
                         });

// A word of 1 shows at -60. Button3 then writes the -60 position back as byte 8 = 32 and byte 9 =
// 0, not as the 1 it read.
TEST_F(ConsoleWindow, LowestRangeIsWrittenAsMinus60) {
    TForm1& f = Connected({0x03, 0, 0, 0, 0, 0, 0x01, 0x00});
    f.Button3Click();
    ASSERT_TRUE(radars[0]->LastWriteFrame().has_value());
    EXPECT_EQ((*radars[0]->LastWriteFrame())[8], 32);
    EXPECT_EQ((*radars[0]->LastWriteFrame())[9], 0);
}

// Each row sets the simulator's targets and clicks Measure Speed. A count of 2 fills both boxes, 1
// fills Edit1 and puts "-" in Edit2, and 0 puts "-" in both. The count of 3 leaves the previous
// row's "88" and "-" in place.
TEST_F(ConsoleWindow, SpeedDisplay) {
    TForm1& f = Connected();
    struct {
        uint8_t count, s1, s2;
        const char *edit1, *edit2;
    } rows[] = {{2, 200, 5, "200", "5"}, {1, 88, 9, "88", "-"}, {3, 1, 1, "88", "-"}, {0, 9, 9, "-", "-"}};
    for (const auto& r : rows) {
        radars[0]->SetTargets(r.count, r.s1, r.s2);
        Click(f.Button2);
        EXPECT_EQ(f.Edit1->text().toStdString(), r.edit1) << int(r.count);
        EXPECT_EQ(f.Edit2->text().toStdString(), r.edit2) << int(r.count);
    }
    // With 0x21 0x06 unanswered, the Measure Speed exchange fails; the boxes keep the last row's
    // text and no message is shown.
    radars[0]->SilenceOn("21 06");
    Click(f.Button2);
    EXPECT_EQ(f.Edit1->text(), "-") << "a failed exchange keeps the boxes";
    EXPECT_TRUE(messages.empty());
}

// Continuous measurement runs on the window's measurement thread, and its readings reach the boxes
// only while the window handles events, hence PumpUntil.
TEST_F(ConsoleWindow, ContinuousMeasurementOnOffOn) {
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SetTargets(1, 42, 0);
    ClickIndicator(f.CheckBox1);
    ASSERT_TRUE(f.CheckBox1->isChecked());
    ASSERT_TRUE(PumpUntil([&] { return f.Edit1->text() == "42"; }));
    radar.SetTargets(2, 77, 66);
    ASSERT_TRUE(PumpUntil([&] { return f.Edit2->text() == "66"; }));

    ClickIndicator(f.CheckBox1);
    ASSERT_FALSE(f.CheckBox1->isChecked());
    // After unchecking, the cycle under way may still finish, so one extra cycle is allowed. A
    // later 40 ms pump must see no new command at all.
    const int cycles = f.MeasurementThread()->Cycles();
    testsupport::Pump(60);
    EXPECT_LE(f.MeasurementThread()->Cycles(), cycles + 1) << "at most the cycle under way finishes";
    const size_t commands = radar.CommandCount();
    testsupport::Pump(40);
    EXPECT_EQ(radar.CommandCount(), commands) << "paused: no exchange";

    // Checking the box again resumes measuring, shown by the new speed 12 reaching Edit1.
    radar.SetTargets(1, 12, 0);
    ClickIndicator(f.CheckBox1);
    ASSERT_TRUE(PumpUntil([&] { return f.Edit1->text() == "12"; }));
}

// Each exchange holds the link from its command to the end of its wait: a
// click during a cycle waits for the cycle's reply before its own command
// goes out, and gets its own reading.
TEST_F(ConsoleWindow, MeasureSpeedDuringContinuousMeasurementNeverInterleaves) {
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.DelayReplies(20);  // every exchange keeps the link a while
    radar.SetTargets(1, 1, 0);
    ClickIndicator(f.CheckBox1);
    // Three commands seen means the thread is cycling before the clicks start.
    ASSERT_TRUE(radar.WaitForCommands(3)) << "the measurement thread is cycling";
    // Every click sets a new speed first. Edit1 showing that exact speed right after the click
    // proves the click read its own reply and not one owed to the thread.
    for (uint8_t speed = 1; speed <= 12; ++speed) {
        radar.SetTargets(1, speed, 0);
        Click(f.Button2);
        EXPECT_EQ(f.Edit1->text(), QString::number(speed)) << "Measure Speed got the reply to its own request";
    }
    const int cycles = f.MeasurementThread()->Cycles();
    ASSERT_TRUE(PumpUntil([&] { return f.MeasurementThread()->Cycles() >= cycles + 2; }));
    ClickIndicator(f.CheckBox1);
    // The simulator counts requests that arrived while an earlier reply was still due, and bytes
    // it could not parse.
    EXPECT_EQ(radar.Overlaps(), 0) << "no request went out while another's reply was due";
    EXPECT_EQ(radar.MalformedBytes(), 0);
}

// A reading the measurement thread handed over must not replace a newer one
// that Measure Speed showed after waiting for the thread's exchange.
TEST_F(ConsoleWindow, BoxesShowTheNewestReading) {
    // Readings from the thread reach the window only when its event loop runs. So a reading taken
    // before a Measure Speed reading can arrive after it, and the window must keep the newer one.
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SetTargets(1, 10, 0);
    const size_t before = radar.CommandCount();
    ClickIndicator(f.CheckBox1);
    // The thread's first request has been answered with 10; the window has
    // handled no event since, so its reading is still waiting to be shown.
    ASSERT_TRUE(radar.WaitForCommands(before + 1));
    ClickIndicator(f.CheckBox1);  // the cycle under way finishes, no other starts
    radar.SetTargets(1, 20, 0);
    Click(f.Button2);  // waits for the thread's exchange, then reads 20
    EXPECT_EQ(f.Edit1->text(), "20");
    testsupport::Pump(40);  // the thread's reading of 10 is handed over now
    EXPECT_EQ(f.Edit1->text(), "20") << "the older reading of the thread did not replace it";
}

TEST_F(ConsoleWindow, WriteConfigFrames) {
    TForm1& f = Connected();
    // Item 1 in every group, with the track bar at 0, gives the record 03 00 00 00 07 03 00 80,
    // which follows 0x21 0x04 in the write frame.
    for (auto* g : {f.RadioGroup1, f.RadioGroup2, f.RadioGroup3, f.RadioGroup4, f.RadioGroup5}) ClickIndicator(g->Item(1));
    // End moves the track bar to its maximum, 0.
    QTest::keyClick(f.TrackBar1, Qt::Key_End);
    EXPECT_EQ(f.Edit3->text(), "0");
    Click(f.Button3);
    EXPECT_EQ(*radars[0]->LastWriteFrame(),
              (std::array<uint8_t, 10>{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x07, 0x03, 0x00, 0x80}));
    for (auto* g : {f.RadioGroup1, f.RadioGroup2, f.RadioGroup3, f.RadioGroup4, f.RadioGroup5}) ClickIndicator(g->Item(0));
    // From 0, two PageDown presses of 10 reach -20; Left then steps one to -21 and Right back to
    // -20.
    QTest::keyClick(f.TrackBar1, Qt::Key_PageDown);
    QTest::keyClick(f.TrackBar1, Qt::Key_PageDown);
    EXPECT_EQ(f.Edit3->text(), "-20");
    QTest::keyClick(f.TrackBar1, Qt::Key_Left);
    EXPECT_EQ(f.Edit3->text(), "-21");
    QTest::keyClick(f.TrackBar1, Qt::Key_Right);
    EXPECT_EQ(f.Edit3->text(), "-20");
    Click(f.Button3);
    // Item 0 everywhere at -20 writes the same record bytes as the default record, ending in 0xCC
    // 0x0C.
    EXPECT_EQ(*radars[0]->LastWriteFrame(),
              (std::array<uint8_t, 10>{0x21, 0x04, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCC, 0x0C}));
    // With 0x21 0x04 unanswered the third write fails. The list shows that each of the two earlier
    // writes reported success.
    radars[0]->SilenceOn("21 04");
    Click(f.Button3);
    EXPECT_EQ(messages, (std::vector<std::string>{"Configuration saved", "Configuration saved",
                                                  "Error writing configuration!"}));
}

// A reply that came too late for Measure Speed does not confirm a later
// write that the radar leaves unacknowledged.
TEST_F(ConsoleWindow, LateReplyDoesNotConfirmWriteConfig) {
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SetTargets(1, 50, 0);
    // Held replies keep the speed reading back long enough for Measure Speed to give up, so Edit1
    // keeps its empty starting text.
    radar.HoldReplies();
    Click(f.Button2);
    EXPECT_EQ(f.Edit1->text(), "") << "the request failed";
    radar.SilenceOn("21 04");
    radar.ReleaseReplies();  // the reading goes out now, too late
    // The late speed reply now sits on the link while the write waits; it must not be taken as the
    // write's acknowledgment.
    Click(f.Button3);
    EXPECT_EQ(messages, std::vector<std::string>{"Error writing configuration!"});
    // After the faults are cleared, a new Measure Speed reads 50, so the late reply has not left
    // the link out of step.
    radar.ClearFaults();
    Click(f.Button2);
    EXPECT_EQ(f.Edit1->text(), "50");
}

TEST_F(ConsoleWindow, ClosingWithAReadingQueuedTouchesNothing) {
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SetTargets(1, 99, 0);
    const size_t before = radar.CommandCount();
    ClickIndicator(f.CheckBox1);
    // A cycle sends its request only after the one before has handed its
    // reading over: two requests seen, at least one reading handed over.
    ASSERT_TRUE(radar.WaitForCommands(before + 2));
    EXPECT_EQ(f.Edit1->text(), "") << "the window has handled no event: nothing shown yet";
    f.close();
    testsupport::Pump(20);  // the handed-over calls would run now
    EXPECT_EQ(f.Edit1->text(), "") << "no reading reached the closed window";
    // The command count taken after the close must not grow.
    const size_t requests = radar.CommandCount();
    testsupport::Pump(20);
    EXPECT_EQ(radar.CommandCount(), requests) << "the measurement thread has stopped";
    // Destroying the window and pumping again runs anything still queued for it.
    form.reset();
    testsupport::Pump(20);
}

// Builds a registry tree with one serial port whose driver class stores PortSubClass as a DWORD.
// The search reports the registry reader's message for that value and stops.
TEST_F(ConsoleWindow, RegistryErrorIsShownAndTheWindowStaysNotConnected) {
    auto root = std::make_shared<platform::RegKey>();
    platform::RegKey* port = root->CreatePath("Enum\\Serial");
    port->SetString("Class", "Ports");
    port->SetString("Driver", "bad");
    port->SetString("PortName", "COM1");
    root->CreatePath("System\\CurrentControlSet\\Services\\Class\\bad")->SetDword("PortSubClass", 1);
    platform::TTestRegistry registry([root] { return root; });
    platform::TTestVersion version(1, 4, 10);
    QTest::mouseClick(Form().Button1, Qt::LeftButton);
    EXPECT_EQ(messages, std::vector<std::string>{"Invalid data type for 'PortSubClass'"});
    EXPECT_TRUE(form->GroupBox1->isEnabled());
    EXPECT_FALSE(form->GroupBox2->isEnabled());
    // Searching is false after the error, so the search state was reset and Radar Connect can
    // start again.
    EXPECT_FALSE(form->Searching());
}

// ------------------------------------------------------- the radar lost

// The radar's adapter pulled out under a connected console, and plugged in
// again (under its old name or a new one).
class ConsoleRadarLoss : public ConsoleWindow {
protected:
    // The line hangs up and the port's link goes, as radarsim does it.
    void Unplug() {
        // The default PublishedEntry replaces the port, so a later search finds nothing at index
        // 0.
        radars[0]->Vanish();
        published[0] = radarsim::PublishedEntry();
    }
    // The name may differ from "radar", as a replugged adapter can come back under a new port
    // name.
    void Replug(const std::string& name) {
        radars[0]->Reappear();
        published[0] = radarsim::PublishedEntry::Port(name, radars[0]->PortPath());
    }
    // Checks every sign of a lost connection together: the groups, the check box, the button text,
    // the connection state and the closed link.
    static void ExpectNotConnected(TForm1& f) {
        EXPECT_TRUE(f.GroupBox1->isEnabled());
        EXPECT_FALSE(f.GroupBox2->isEnabled());
        EXPECT_FALSE(f.GroupBox3->isEnabled());
        EXPECT_FALSE(f.CheckBox1->isChecked()) << "continuous measurement is off";
        EXPECT_EQ(f.Button1->text(), "Radar Connect");
        EXPECT_FALSE(f.Connection().Connected());
        EXPECT_EQ(ConsoleLink.Reader, nullptr) << "the lost link is closed";
    }
    // The measurement thread makes no more cycles.
    static void ExpectMeasurementStopped(TForm1& f) {
        // A 30 ms pump without one new cycle counts as stopped.
        const int cycles = f.MeasurementThread()->Cycles();
        testsupport::Pump(30);
        EXPECT_EQ(f.MeasurementThread()->Cycles(), cycles);
    }
};

class ConsoleRadarReturn : public ConsoleRadarLoss, public testing::WithParamInterface<std::string> {};

// The loss message names the port the radar was connected on, "radar", even when the radar comes
// back as "radar-b".
TEST_P(ConsoleRadarReturn, LostDuringContinuousMeasurementAndFoundAgainByRadarConnect) {
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SetTargets(1, 55, 0);
    ClickIndicator(f.CheckBox1);
    ASSERT_TRUE(PumpUntil([&] { return f.Edit1->text() == "55"; }));
    Unplug();
    // The loss is noticed while continuous measurement runs, without any click, so the test pumps
    // until the message comes.
    ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages, std::vector<std::string>{"Radar lost (radar)"});
    ExpectNotConnected(f);
    EXPECT_EQ(f.Edit1->text(), "55") << "the last reading stays";
    ExpectMeasurementStopped(f);

    // Radar Connect answers at once: nothing there yet, then the radar back.
    Click(f.Button1);
    // published[0] is empty now, so this search finds nothing.
    EXPECT_EQ(messages.back(), "Radar not found!");
    Replug(GetParam());
    radar.SetTargets(1, 66, 0);
    Click(f.Button1);
    EXPECT_EQ(f.Button1->text().toStdString(), "Zuvrel connected to: " + GetParam());
    EXPECT_FALSE(f.GroupBox1->isEnabled());
    EXPECT_TRUE(f.GroupBox2->isEnabled());
    EXPECT_TRUE(f.GroupBox3->isEnabled());
    ClickIndicator(f.CheckBox1);
    ASSERT_TRUE(PumpUntil([&] { return f.Edit1->text() == "66"; })) << "continuous measurement on the new link";
    // Exactly two messages: the reconnect and continuous measurement on the new link added none.
    EXPECT_EQ(messages, (std::vector<std::string>{"Radar lost (radar)", "Radar not found!"}));
}

INSTANTIATE_TEST_SUITE_P(Names, ConsoleRadarReturn, testing::Values("radar", "radar-b"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // SameName reconnects under "radar", NewName under "radar-b".
                             return info.param == "radar" ? std::string("SameName") : std::string("NewName");
                         });

// One way of losing the radar around a command click, with the messages expected afterwards, in
// order.
struct CommandLossCase {
    const char* name;
    bool duringExchange;  // lost while the radar owes the command's reply, else before the click
    const char* silenced;  // the command the radar leaves unanswered meanwhile
    std::function<void(TForm1&)> click;
    std::vector<std::string> notes;
};

// Makes gtest print a case by its name rather than its bytes.
void PrintTo(const CommandLossCase& c, std::ostream* os) { *os << c.name; }

class ConsoleCommandLoss : public ConsoleRadarLoss, public testing::WithParamInterface<CommandLossCase> {};

TEST_P(ConsoleCommandLoss, CommandNoticesTheLoss) {
    const CommandLossCase& c = GetParam();
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    std::thread puller;
    // While the command is silenced, a helper thread waits for the click's command to reach the
    // radar and only then makes it vanish, so the loss happens while the click waits for a reply.
    if (c.duringExchange) {
        radar.SilenceOn(c.silenced);
        const size_t before = radar.CommandCount();
        puller = std::thread([&radar, before] {
            if (radar.WaitForCommands(before + 1)) radar.Vanish();
        });
    } else {
        // Otherwise the radar is gone before the click, and the test waits until LinkLost reports
        // it on ConsoleLink.
        Unplug();
        ASSERT_TRUE(PumpUntil([] { return LinkLost(ConsoleLink); }));
    }
    c.click(f);
    // Joined before any check, so the helper thread never outlives the radar it refers to.
    if (puller.joinable()) puller.join();
    // In the duringExchange branch Unplug was never called, so the published entry is cleared here
    // for both branches.
    published[0] = radarsim::PublishedEntry();
    EXPECT_EQ(messages, c.notes);
    ExpectNotConnected(f);
}

// Only WriteConfigDuring adds a write error, because the write was sent and failed before the loss
// was reported. Measure Speed reports only the loss in both of its cases.
INSTANTIATE_TEST_SUITE_P(
    Commands, ConsoleCommandLoss,
    testing::Values(
        CommandLossCase{"MeasureSpeedAfter", false, "", [](TForm1& f) { f.Button2->click(); }, {"Radar lost (radar)"}},
        CommandLossCase{"MeasureSpeedDuring", true, "21 06", [](TForm1& f) { f.Button2->click(); },
                        {"Radar lost (radar)"}},
        // Lost before the click: no write is tried, so no write error either.
        CommandLossCase{"WriteConfigAfter", false, "", [](TForm1& f) { f.Button3->click(); }, {"Radar lost (radar)"}},
        CommandLossCase{"WriteConfigDuring", true, "21 04", [](TForm1& f) { f.Button3->click(); },
                        {"Error writing configuration!", "Radar lost (radar)"}}),
    [](const testing::TestParamInfo<CommandLossCase>& info) { return std::string(info.param.name); });

// Measure Speed notices the loss while the measurement thread is inside its
// own exchange: the link is closed only once the thread has finished that
// cycle, so neither touches a link the other has released.
TEST_F(ConsoleRadarLoss, CommandNoticesTheLossWhileTheThreadMeasures) {
    // Round 0 connects fresh; rounds 1 and 2 reconnect under the same name first, so the loss
    // handling is checked again after a reconnect.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 0) {
            Connected();
        } else {
            radars[0]->ClearFaults();
            Replug("radar");
            Click(form->Button1);
            ASSERT_TRUE(form->Connection().Connected());
        }
        TForm1& f = *form;
        radarsim::RadarSim& radar = *radars[0];
        ClickIndicator(f.CheckBox1);
        ASSERT_TRUE(radar.WaitForCommands(radar.CommandCount() + 1)) << "the thread measures";
        // The thread's next request goes unanswered: it waits out its tries.
        radar.SilenceOn("21 06");
        // The thread's next request is now sent into silence, so that cycle is still waiting out
        // its tries when the radar vanishes.
        ASSERT_TRUE(radar.WaitForCommands(radar.CommandCount() + 1));
        Unplug();
        ASSERT_TRUE(PumpUntil([] { return LinkLost(ConsoleLink); }));
        // Measure Speed notices the loss while the thread is inside its own silent exchange.
        Click(f.Button2);
        EXPECT_TRUE(f.MeasurementThread()->Waiting()) << "the thread finished its cycle before the link closed";
        // Each round must add exactly one loss message, whichever side noticed it.
        ASSERT_TRUE(PumpUntil([&] { return messages.size() == static_cast<size_t>(round + 1); }));
        ExpectNotConnected(f);
        ExpectMeasurementStopped(f);
    }
    EXPECT_EQ(messages, std::vector<std::string>(3, "Radar lost (radar)")) << "each loss noted once";
}

// A radar that merely stays silent is not lost: the console stays connected
// and carries on when it answers again.
TEST_F(ConsoleRadarLoss, SilentRadarIsNotLost) {
    // With 0x21 0x06 silenced, every speed request fails. Three cycles and a click still pass
    // without a loss message.
    TForm1& f = Connected();
    radarsim::RadarSim& radar = *radars[0];
    radar.SilenceOn("21 06");
    ClickIndicator(f.CheckBox1);
    const int cycles = f.MeasurementThread()->Cycles();
    ASSERT_TRUE(PumpUntil([&] { return f.MeasurementThread()->Cycles() >= cycles + 3; }));
    Click(f.Button2);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(f.Connection().Connected());
    EXPECT_TRUE(f.GroupBox2->isEnabled());
    radar.ClearFaults();
    radar.SetTargets(1, 31, 0);
    // Once the radar answers again, the thread's reading arrives without a new connect.
    ASSERT_TRUE(PumpUntil([&] { return f.Edit1->text() == "31"; }));
}

// A loss reported late, after a new connect, leaves the new connection alone.
TEST_F(ConsoleRadarLoss, LateReportOfAnOldLossChangesNothing) {
    TForm1& f = Connected();
    // Current identifies this connection; RadarLost with that id once the connection has ended
    // must change nothing.
    const uint64_t first = f.Connection().Current();
    Unplug();
    // The click on the unplugged radar notices the loss and shows the single message.
    Click(f.Button2);
    ASSERT_EQ(messages, std::vector<std::string>{"Radar lost (radar)"});
    // The same id a second time adds no message.
    f.RadarLost(first);  // the same loss once more
    EXPECT_EQ(messages.size(), 1u);
    Replug("radar-b");
    Click(f.Button1);
    ASSERT_TRUE(f.Connection().Connected());
    // The id now belongs to the old connection, so the new one stays open.
    f.RadarLost(first);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(f.Connection().Connected());
    EXPECT_FALSE(f.GroupBox1->isEnabled());
    radars[0]->SetTargets(1, 44, 0);
    Click(f.Button2);
    EXPECT_EQ(f.Edit1->text(), "44") << "the new link stayed open";
}

// Closing the window works while the radar is gone and the thread measured.
TEST_F(ConsoleRadarLoss, ClosingAfterTheLoss) {
    // Closes the window while the thread measures and the radar is gone, then destroys it.
    TForm1& f = Connected();
    ClickIndicator(f.CheckBox1);
    ASSERT_TRUE(radars[0]->WaitForCommands(radars[0]->CommandCount() + 1));
    Unplug();
    f.close();
    testsupport::Pump(20);
    form.reset();
    // The loss may or may not be noticed before the window closes, so zero or one message is
    // accepted.
    EXPECT_TRUE(messages.size() <= 1);
}

}  // namespace
