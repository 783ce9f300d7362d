#pragma once

#include "ui/lists/ListModel.h"
#include "ui/screen/Dialog.h"

#include <cstdint>

namespace ui {

class Button;
class ComboBox;
class GridLayout;
class ListView;

// The rows of a combo box's chooser: each item's text and, below it, its second text,
// through the combo box's item layout.
class ComboListModel : public ListModel {
public:
    static constexpr uint32_t textFont = 46;
    static constexpr uint32_t secondTextFont = 47;

    ComboListModel(ImageCache& cache, ComboBox& comboBox);

    int32_t itemCount() const override;
    void paintRowContent(os::Canvas* canvas, gfx::Rect& rect, bool measureOnly) override;

private:
    ComboBox& m_comboBox;
};

// The full-screen chooser of a combo box: its caption as the title, "Cancel" and "Ok" in
// the title bar and a list of its items. A tap on a row or Ok sets the combo box's
// selection to the row and closes with answer 1; Cancel closes with 0 and changes nothing.
class ListDialog : public PlainDialog {
public:
    explicit ListDialog(ComboBox& comboBox);
    ~ListDialog() override;

    void onActivate() override;
    void onNotify(Control* sender, const ControlNotification& notification) override;
    void accept() override;

    ListView* list() const { return m_list; }
    ComboListModel* model() const { return m_model; }
    Button* acceptButton() const { return m_acceptButton; }
    Button* backButton() const { return m_backButton; }

private:
    ComboListModel* m_model = nullptr;
    ListView* m_list = nullptr;
    ComboBox& m_comboBox;
    Button* m_acceptButton = nullptr;
    Button* m_backButton = nullptr;
};

}  // namespace ui
