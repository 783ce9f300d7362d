#pragma once

#include "os/core/String.h"
#include "ui/screen/SoftKeyDialog.h"

#include <cstdint>

namespace ui {
class Label;
}

namespace settings {

// The about texts' markup as plain lines: "<br/>" (and "<br>") breaks the line, the other
// tags are dropped, "&lt;", "&gt;", "&quot;" and "&amp;" become their characters.
os::String aboutPlainText(const os::String& html);

// The program's about page: its title, the description with the version, and the
// credits, each a title over its notice, in one scrolling column. Back closes it.
class AboutPage : public ui::SoftKeyDialog {
public:
    explicit AboutPage(const os::String& version);

    ui::Label* descriptionLabel() const { return m_description; }
    uint32_t creditCount() const { return m_credits; }

private:
    ui::Label* m_description = nullptr;
    uint32_t m_credits = 0;
};

}
