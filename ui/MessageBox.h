#pragma once

#include "os/core/FormatArg.h"
#include "os/core/String.h"
#include "os/core/Types.h"
#include "skin/images/ImageKey.h"
#include "ui/controls/Control.h"
#include "ui/screen/PopupDialog.h"
#include "ui/widgets/Button.h"

#include <cstdint>

class DataFolders;

namespace ui {

class Button;
class GridLayout;
class ImagePanel;

// The common base of the modal boxes: the application's name as caption, a text body over
// a skin picture and a row or column of buttons, laid out in one grid inside the popup
// frame when the modal loop starts the box. With a time-out the box cancels itself once
// the time has run out (timedOut is then set).
class MessageBox : public PopupDialog {
public:
    static constexpr uint32_t textFont = 2;
    static constexpr uint32_t buttonFont = popupButtonFont;
    static constexpr uint8_t leftSoftKey = 154;
    static constexpr uint8_t rightSoftKey = 155;

    MessageBox(const os::String& text, uint32_t timeout);
    ~MessageBox() override;

    // A stacked button: the caption in font 42 over the popup menu's button pictures
    // (style 2: the last button's), the icon shown normal and pressed.
    virtual Button* createButton(Control* parent, const os::String& caption, const ImageKey& icon,
                                 const ImageKey& pressedIcon, int32_t style);
    // Places the buttons in the grid, focuses the default one and answers the size of the
    // button area.
    virtual ControlSize layoutButtons(GridLayout& grid) = 0;
    virtual const ImageKey& bodyImage() const = 0;
    // The button that has the focus when the box opens (OK, Yes, the first choice).
    virtual Button* defaultButton() const = 0;

    void onCreate() override;
    // Tells the host what the box says and where its default answer is (the host's
    // scripted runs answer boxes through it).
    void onShown() override;
    void onClose() override;
    void onTimer(int32_t timerId) override;

    const os::String& text() const { return m_text; }
    uint32_t timeout() const { return m_timeout; }
    bool timedOut() const { return m_timedOut != 0; }
    // Marks the box as the question whether to exit (the host answers it when it quits).
    void setExitQuestion(bool exitQuestion) { m_exitQuestion = exitQuestion ? 1 : 0; }
    bool isExitQuestion() const { return m_exitQuestion != 0; }
    ImagePanel* bodyPanel() const { return m_bodyPanel; }
    GridLayout* contentGrid() const { return m_contentGrid; }
    Label* textLabel() const { return m_textLabel; }

protected:
    // Runs before the grid is made; boxes that make their buttons late do it here.
    virtual void createButtons() {}
    // A click on the first button accepts the box, one on the second cancels it.
    void answerClick(Control* sender, const ControlNotification& notification, const Button* first,
                     const Button* second);

private:
    void buildBody(ControlSize buttonArea, uint32_t columns);

    ImagePanel* m_bodyPanel = nullptr;
    GridLayout* m_contentGrid = nullptr;
    Label* m_textLabel = nullptr;
    os::String m_text;
    uint32_t m_timeout;
    int32_t m_timer = -1;
    uint8_t m_timedOut = 0;
    uint8_t m_exitQuestion = 0;
    uint8_t m_announced = 0;
};

// "OK" alone, or "Yes" and "No" side by side. Kinds: 0 notice, 1 warning, 2 message,
// 3 question. The right soft key accepts; the left one cancels when "No" exists.
class QuestionBox : public MessageBox {
public:
    enum Kind : int32_t { notice = 0, warning = 1, message = 2, question = 3 };

    QuestionBox(const os::String& text, int32_t kind, bool yesNo, uint32_t timeout);

    bool onCommand(uint16_t command) override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    ControlSize layoutButtons(GridLayout& grid) override;
    const ImageKey& bodyImage() const override;
    Button* defaultButton() const override { return m_firstButton; }

    Button* firstButton() const { return m_firstButton; }
    Button* secondButton() const { return m_secondButton; }
    int32_t kind() const { return m_kind; }

protected:
    void createButtons() override;

private:
    Button* m_firstButton = nullptr;
    Button* m_secondButton = nullptr;
    int32_t m_kind;
    bool m_yesNo;
};

// Two stacked buttons with the caller's captions: the first accepts, the second cancels.
class ConfirmBox : public MessageBox {
public:
    ConfirmBox(const os::String& text, const os::String& firstCaption, const os::String& secondCaption,
               uint32_t timeout);

    void onNotify(Control* sender, const ControlNotification& notification) override;
    ControlSize layoutButtons(GridLayout& grid) override;
    const ImageKey& bodyImage() const override;
    Button* defaultButton() const override { return m_firstButton; }

    Button* firstButton() const { return m_firstButton; }
    Button* secondButton() const { return m_secondButton; }

private:
    Button* m_firstButton = nullptr;
    Button* m_secondButton = nullptr;
};

// Two or three stacked buttons answering 2 (first), 1 (second) and 0 (third). Back and the
// time-out cancel, so they answer 0 too.
class ChoiceBox : public MessageBox {
public:
    struct Choice {
        os::String caption;
        const ImageKey* icon = nullptr;
        const ImageKey* pressedIcon = nullptr;
    };

    // count is 2 or 3; bit i of disabledMask disables button i.
    ChoiceBox(const os::String& text, const Choice* choices, uint32_t count, uint32_t focusIndex,
              uint8_t disabledMask, uint32_t timeout);

    Button* createButton(Control* parent, const os::String& caption, const ImageKey& icon,
                         const ImageKey& pressedIcon, int32_t style) override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    ControlSize layoutButtons(GridLayout& grid) override;
    const ImageKey& bodyImage() const override;
    Button* defaultButton() const override { return button(m_focusIndex); }

    Button* button(uint32_t index) const { return index < m_count ? m_buttons[index] : nullptr; }
    uint32_t buttonCount() const { return m_count; }

protected:
    void createButtons() override;

private:
    Choice m_choices[3];
    uint32_t m_focusIndex;
    uint32_t m_count;
    Button* m_buttons[3] = {nullptr, nullptr, nullptr};
    uint8_t m_disabledMask;
};

// Where askMapsNotFound finds the maps folder it names; the application installs its
// folders at start-up (null withdraws them).
void setMessageBoxFolders(DataFolders* folders);

// Whether the boxes can be drawn: the application's image cache and a current skin style
// exist. Before that, texts go to the host's message box and questions take their cancel
// answer unasked.
bool boxesUsable();

// A format's translation when its directives (conversions with their length modifiers, and
// '*' widths) match the English text's in number, order and kind; else the English text.
os::String translatedFormat(const os::Char* format);

}  // namespace ui

// The boxes. Each runs on the application thread, closes the application's popup first
// (except where said) and returns when the box has closed. Formats are translated (see
// ui::translatedFormat) and formatted by the program's engine; texts are shown as given.

void vshowMessage(const os::Char* format, os::FormatArgs args);
void vshowNotice(const os::Char* format, os::FormatArgs args);
void vshowWarning(const os::Char* format, os::FormatArgs args);
bool vaskYesNo(const os::Char* format, os::FormatArgs args);

// A message with an OK button. Before the skin is loaded the text goes to the host's
// message box, captioned with the untranslated application name.
template <typename... Args>
void showMessage(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    vshowMessage(format, os::FormatArgs(list, sizeof...(Args)));
}

// showMessage of the text as it stands (it is never read as a format).
void showMessageText(const os::String& text);

// A notice with an OK button.
template <typename... Args>
void showNotice(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    vshowNotice(format, os::FormatArgs(list, sizeof...(Args)));
}

// A warning with an OK button.
template <typename... Args>
void showWarning(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    vshowWarning(format, os::FormatArgs(list, sizeof...(Args)));
}

// A notice that closes itself after the time-out (0: stays until answered).
void showTimedNotice(const os::String& text, uint32_t timeout);

// A question with "Yes" and "No"; true for Yes.
template <typename... Args>
bool askYesNo(const os::Char* format, const Args&... args)
{
    const os::FormatArg list[] = {os::FormatArg(args)..., os::FormatArg()};
    return vaskYesNo(format, os::FormatArgs(list, sizeof...(Args)));
}

// "Yes" and "No" that answers No when the time runs out.
bool askYesNoTimed(const os::String& text, uint32_t timeout);

// "Are you sure that you want to exit?": 1 Yes, 0 No or back.
int32_t askExit();
// The same question without closing the popup first; true for Yes.
bool confirmExit();
// askExit for the callers that count No as 2: 1 Yes, 2 No.
int32_t askQuitQuestion();

// Two stacked buttons; an empty second caption becomes "Cancel". True for the first;
// timedOut (when given) tells whether the time-out closed the box.
bool askChoice(const os::String& text, const os::String& firstCaption, const os::String& secondCaption,
               uint32_t timeout, bool* timedOut = nullptr);
// 2 always allow, 1 allow, 0 forbid or back.
int32_t askAllow(const os::String& text);
// 2 use GPRS, 1 not this time, 0 never or back.
int32_t askUseGprs(const os::String& text);
// 0 yes, 1 no or time-out, 2 do not ask or back; empty captions become "Yes", "No" and
// "Do not ask".
int32_t askYesNoDoNotAsk(const os::String& text, const os::String& yesCaption, const os::String& noCaption,
                         const os::String& doNotAskCaption, uint32_t timeout);
// 0 load maps, 1 open existing maps, 2 quit or back; loadDisabled disables "Load maps".
int32_t askMapsNotFound(bool loadDisabled);
// "Register" and "OK" (true only for Register), or, without the offer, the text in a
// warning box (false).
bool showRegistrationOffer(const os::String& text, bool offerRegistration);
