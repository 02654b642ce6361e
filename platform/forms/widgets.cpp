/*
 * Backs the controls declared beside it: a radio group that stacks its buttons in one column and
 * reports the checked one's index, an edit whose label sits just above it, a track bar whose
 * position changes go through RunHandler, and the modal note. ShowMessage either shows a box or
 * hands the text to the recorder installed by ExchangeMessageRecorder. The recorder is the only
 * shared state, guarded by its own lock. RunHandler turns any exception leaving a handler into
 * such a note.
 */
#include "widgets.h"

#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <mutex>

namespace platform {

namespace {
std::mutex gRecorderLock;
// Empty while no test records notes; ShowMessage then shows a real box.
MessageRecorder gRecorder;
}  // namespace

TRadioGroup::TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items) : QGroupBox(caption, parent) {
    for (const QString& text : items) {
        auto* b = new QRadioButton(text, this);
        b->setAutoExclusive(true);
        fButtons.push_back(b);
    }
    // Run again on every resize, so the buttons always fill the group's current height.
    LayOut();
}

int TRadioGroup::ItemIndex() const {
    for (size_t i = 0; i < fButtons.size(); ++i)
        if (fButtons[i]->isChecked()) return static_cast<int>(i);
    return -1;
}

void TRadioGroup::SetItemIndex(int index) {
    // Any index outside 0..Count()-1, such as -1, clears every button.
    if (index < 0 || index >= Count()) {
        // Auto-exclusive buttons refuse to clear the last checked one.
        for (auto* b : fButtons) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
        return;
    }
    // Checking one auto-exclusive button unchecks the others in the group.
    fButtons[static_cast<size_t>(index)]->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    LayOut();
}

void TRadioGroup::LayOut() {
    // Items share the room below the caption evenly, as the framework lays them out.
    const int top = 14, bottom = 2, left = 8;
    const int n = Count();
    if (n == 0) return;
    const int room = std::max(0, height() - top - bottom);
    // Integer division leaves the remainder empty at the bottom: a height of 100 gives room 84,
    // and with 3 items each is 28.
    const int each = room / n;
    for (int i = 0; i < n; ++i)
        fButtons[static_cast<size_t>(i)]->setGeometry(left, top + i * each, std::max(0, width() - left - 4), each);
}

TLabeledEdit::TLabeledEdit(QWidget* parent, const QString& caption) : QLineEdit(parent), fLabel(new QLabel(caption, parent)) {
    fLabel->setBuddy(this);
}

void TLabeledEdit::SetBounds(int left, int top, int width, int height) {
    setGeometry(left, top, width, height);
    const int labelHeight = fLabel->sizeHint().height();
    // The label's height comes from its size hint, and it stands 3 pixels above the edit's top
    // edge.
    fLabel->setGeometry(left, top - labelHeight - 3, width, labelHeight);
}

TTrackBar::TTrackBar(QWidget* parent, int minimum, int maximum) : QSlider(Qt::Horizontal, parent) {
    setRange(minimum, maximum);
    connect(this, &QSlider::valueChanged, this, [this](int) {
        // Through RunHandler, an exception from OnChange becomes a note instead of leaving the
        // signal.
        if (OnChange) RunHandler(OnChange);
    });
}

void ShowMessage(const std::string& text) {
    MessageRecorder recorder;
    {
        std::lock_guard<std::mutex> g(gRecorderLock);
        // Copied under the lock and called after it is released, so a recorder that exchanges the
        // recorder itself does not deadlock.
        recorder = gRecorder;
    }
    if (recorder) {
        recorder(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

MessageRecorder ExchangeMessageRecorder(MessageRecorder recorder) {
    std::lock_guard<std::mutex> g(gRecorderLock);
    std::swap(gRecorder, recorder);
    // Hands back the recorder it replaced.
    return recorder;
}

void RunHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowMessage(e.what());
    } catch (...) {
        ShowMessage("Unexpected error");
    }
}

QFont DesignerFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies({"Tahoma", "Liberation Sans", "DejaVu Sans", "sans-serif"});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace platform
