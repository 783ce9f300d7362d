#pragma once

#include "os/core/String.h"
#include "ui/forms/TextEdit.h"

#include <cstdint>

namespace ui {

class Dialog;
class TextInputDialog;

// The edit that takes its text from a full-screen text-input dialog: a tap opens the
// dialog of the field's input kind with the current text, and an accepted dialog's text
// replaces the field's (notification 2 when that changed it). Selection is never allowed.
class TextInputField : public TextEdit {
public:
    // Input kind 1 also fills the height.
    TextInputField(Control* parent, ImageCache& cache, const os::String& text, uint32_t mode, int32_t heightOrLines,
                   uint32_t inputKind, const os::String& title, uint32_t fontIndex, const ImageKey* background);
    ~TextInputField() override;

    void onClick(ControlEvent& event) override;
    os::String displayText() const override;

    // The keys the dialog's keyboard disables.
    void setDisabledChars(const os::String& characters) { m_disabledChars = characters; }
    const os::String& disabledChars() const { return m_disabledChars; }
    // The ten characters a file name may not hold.
    static os::String fileNameDisabledChars();
    uint32_t inputKind() const { return m_inputKind; }
    const os::String& title() const { return m_title; }

    // Opens the dialog and answers whether it was accepted.
    bool editInDialog();
    // The dialog of the input kind with the field's title, text, maximum length and flag.
    TextInputDialog* createDialog() const;

protected:
    // Runs the dialog modally and answers its result word.
    virtual int32_t runDialog(Dialog& dialog);

private:
    uint8_t m_dialogFlag = 1;
    uint32_t m_inputKind;
    os::String m_title;
    os::String m_disabledChars;
};

// The edit of a date: a tap runs the date picker; an accepted full date becomes the text in
// the interface language's short date form.
class DateField : public TextEdit {
public:
    DateField(Control* parent, ImageCache& cache, const os::String& title, uint32_t fontIndex,
              const ImageKey* background, bool pickerFlag);

    void onClick(ControlEvent& event) override;
    void setDate(int32_t day, int32_t month, int32_t year);
    uint8_t day() const { return m_day; }
    uint8_t month() const { return m_month; }
    int32_t year() const { return m_year; }

protected:
    virtual int32_t runDialog(Dialog& dialog);

private:
    os::String m_title;
    uint8_t m_day = 0;
    uint8_t m_month = 0;
    int32_t m_year = 0;
    uint8_t m_flag;
};

// The search panel's edit: the typed text followed by a trailing text while both fit.
class SearchField : public TextEdit {
public:
    using TextEdit::TextEdit;

    void paint(os::Canvas& canvas) override;
    void setTrailingText(const os::String& text) { m_trailing = text; }
    const os::String& trailingText() const { return m_trailing; }
    // Whether the last paint drew the trailing text.
    bool drewTrailingText() const { return m_drewTrailing != 0; }

private:
    os::String m_trailing;
    uint8_t m_drewTrailing = 0;
};

}  // namespace ui
