// The application ending on SIGTERM, SIGINT and SIGHUP as on the closing of
// its main window: while the loop runs, while a modal note is up, and while
// the program is still starting up.
#include "platform/forms/application.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>

#include <csignal>

namespace {

class MainWindow : public QWidget {
public:
    int closes = 0;
    int shows = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        QWidget::closeEvent(event);
    }
    void showEvent(QShowEvent* event) override {
        ++shows;
        QWidget::showEvent(event);
    }
};

platform::TApplication& App() { return *static_cast<platform::TApplication*>(QCoreApplication::instance()); }

class EndingSignal : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        App().EndOnSignals();
        // Should the signal not end the loop, this does, with another status.
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [this] {
            fallbackRan = true;
            QCoreApplication::exit(7);
        });
        fallback.start(10000);
    }
    void TearDown() override {
        App().RestoreSignals();
        EXPECT_FALSE(fallbackRan) << "something waited until the fallback ended it";
    }
    QTimer fallback;
    bool fallbackRan = false;
};

TEST_P(EndingSignal, ClosesTheMainWindowAndEndsWithStatus0) {
    MainWindow window;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        shown = window.isVisible();
        raise(GetParam());
    });
    EXPECT_EQ(App().Run(&window), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(window.closes, 1) << "the window's own close handler ran";
    EXPECT_FALSE(window.isVisible());
}

// A window with work of its own to finish first puts the close off and
// closes itself later; the loop ends then, and a signal in between is one
// more close it sees.
class FinishingWindow : public MainWindow {
public:
    int putOff = 2;  // closes refused before it closes
protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        if (putOff > 0) {
            --putOff;
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
    }
};

TEST_P(EndingSignal, AWindowThatPutsTheCloseOffEndsTheLoopWhenItCloses) {
    FinishingWindow window;
    bool stillOpen = false;
    QTimer::singleShot(0, [&] { raise(GetParam()); });
    QTimer::singleShot(50, [&] {
        stillOpen = window.isVisible();
        raise(GetParam());  // a second signal: one more close
    });
    QTimer::singleShot(100, [&] { window.close(); });  // its work done, it closes itself
    EXPECT_EQ(App().Run(&window), 0);
    EXPECT_TRUE(stillOpen) << "the first signal did not end the loop under the window";
    EXPECT_EQ(window.closes, 3);
    EXPECT_FALSE(window.isVisible());
}

// Two signals that arrive before the loop hears the first are two closes,
// as when they come apart: the second cuts the window's work short.
TEST_P(EndingSignal, TwoSignalsAtOnceAreTwoCloses) {
    FinishingWindow window;
    QTimer::singleShot(0, [&] {
        raise(GetParam());
        raise(GetParam());
    });
    QTimer::singleShot(100, [&] { window.close(); });
    EXPECT_EQ(App().Run(&window), 0);
    EXPECT_EQ(window.closes, 3);
}

TEST_P(EndingSignal, AModalNoteThatIsUpDoesNotKeepTheProgram) {
    MainWindow window;
    bool noteReturned = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [] { raise(GetParam()); });  // arrives while the note waits
        QMessageBox note(QMessageBox::NoIcon, "note", "Configuration saved", QMessageBox::Ok, &window);
        note.exec();
        noteReturned = true;
        EXPECT_EQ(window.closes, 1) << "the window was closed while the note was up";
    });
    EXPECT_EQ(App().Run(&window), 0);
    EXPECT_TRUE(noteReturned);
    EXPECT_EQ(window.closes, 1);
}

TEST_P(EndingSignal, DuringTheStartUpTheWindowClosesUnseen) {
    MainWindow window;
    raise(GetParam());
    QCoreApplication::processEvents();  // as the start-up does between two ports
    QMessageBox note(QMessageBox::NoIcon, "note", "Tavrin not found!", QMessageBox::Ok);
    note.exec();  // a note of the start-up no longer waits
    EXPECT_EQ(window.closes, 0) << "no window to close yet";
    EXPECT_EQ(App().Run(&window), 0);
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.shows, 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

TEST(EndingSignalHandling, IsGivenBack) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    App().EndOnSignals();
    struct sigaction during {};
    sigaction(SIGTERM, nullptr, &during);
    App().RestoreSignals();
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_NE(during.sa_handler, before.sa_handler);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
