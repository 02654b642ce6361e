// The few controls of the form framework that Qt Widgets lacks as such:
// a radio group with an item index, an edit with a label above it, a track
// bar that reports only real changes, and the modal note with one button.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include <functional>
#include <string>
#include <vector>

#include "platform/scoped_override.h"

namespace platform {

// Places a control at the designer's bounds (left, top, width, height within
// its parent) and hands it back.
template <typename T>
T* Place(T* control, int left, int top, int width, int height) {
    control->setGeometry(left, top, width, height);
    return control;
}

// A framed group of radio buttons in one column. ItemIndex is -1 while no
// item is selected.
class TRadioGroup : public QGroupBox {
public:
    TRadioGroup(QWidget* parent, const QString& caption, const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(fButtons.size()); }
    QRadioButton* Item(int i) const { return fButtons.at(static_cast<size_t>(i)); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();
    std::vector<QRadioButton*> fButtons;
};

// An edit with its caption in a label just above it.
class TLabeledEdit : public QLineEdit {
public:
    TLabeledEdit(QWidget* parent, const QString& caption);
    QLabel* EditLabel() const { return fLabel; }
    // Places the edit; the label goes right above it.
    void SetBounds(int left, int top, int width, int height);

private:
    QLabel* fLabel;
};

// A track bar: OnChange fires when the position really changes, by the
// operator or by SetPosition, and not when a position equal to the current
// one is set. Positions outside the limits are clamped to them.
class TTrackBar : public QSlider {
public:
    TTrackBar(QWidget* parent, int minimum, int maximum);
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    std::function<void()> OnChange;
};

// The modal note with one button. Tests record the notes instead of
// showing them: while a TMessageRecorder lives, ShowMessage hands it the
// text (see scoped_override.h).
void ShowMessage(const std::string& text);
using MessageRecorder = std::function<void(const std::string&)>;
MessageRecorder ExchangeMessageRecorder(MessageRecorder recorder);
using TMessageRecorder = TScopedOverride<MessageRecorder, &ExchangeMessageRecorder>;

// Runs a handler the way the application runs its event handlers: an error
// that leaves it is shown to the operator as a modal note with its message,
// and the program goes on.
void RunHandler(const std::function<void()>& handler);

// A pixel font of the given size, Tahoma where installed and the system's
// sans-serif otherwise.
QFont DesignerFont(int pixelSize, bool bold);

}  // namespace platform
