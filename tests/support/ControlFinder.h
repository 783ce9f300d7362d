#pragma once

// Finds a control of a laid-out screen by what it shows and taps its centre through the
// dispatcher, so that screen tests aim at controls without knowing their pixels.

#include "os/core/String.h"

#include <algorithm>
#include "os/sys/HostEventListener.h"
#include "skin/box/SkinBox.h"
#include "ui/controls/Control.h"
#include "ui/forms/CheckBox.h"
#include "ui/forms/OptionGroup.h"
#include "ui/widgets/Button.h"
#include "ui/widgets/Label.h"

namespace test_support {

// The first control below root, depth first, whose button caption or label text is text.
inline ui::Control* findControlByCaption(ui::Control* root, const os::String& text)
{
    if (!root)
        return nullptr;
    if (auto* button = dynamic_cast<ui::Button*>(root); button && button->caption() == text)
        return root;
    if (auto* label = dynamic_cast<ui::Label*>(root); label && label->text() == text)
        return root;
    for (uint32_t i = 0; i < root->childCount(); ++i)
        if (ui::Control* found = findControlByCaption(root->child(i), text))
            return found;
    return nullptr;
}

// A press and release at the centre of the control's rectangle; false for an empty one.
inline bool tapCentre(os::HostEventListener& host, const ui::Control* control)
{
    if (!control)
        return false;
    const gfx::Rect r = control->getRect();
    if (r.isEmpty())
        return false;
    host.touchDown(r.centerX(), r.centerY());
    host.touchUp(r.centerX(), r.centerY());
    return true;
}

// A check box only takes presses on its mark: a tap at the centre of the mark's padding
// (beside the caption, on the side its picture puts it); false for an empty box.
inline bool tapCheckMark(os::HostEventListener& host, const ui::Control* control)
{
    const auto* box = dynamic_cast<const ui::CheckBox*>(control);
    if (!box)
        return false;
    const gfx::Rect r = box->getRect();
    if (r.isEmpty())
        return false;
    SkinBox picture;
    box->getBackgroundImage(picture);
    const int32_t x = box->markOnRight() ? r.maxX - picture.right(0) / 2 : r.minX + picture.left(0) / 2;
    host.touchDown(x, r.centerY());
    host.touchUp(x, r.centerY());
    return true;
}

// The first control below root, depth first, that is of type T; null when none is.
template <typename T>
T* findControlOfType(ui::Control* root)
{
    if (!root)
        return nullptr;
    if (auto* found = dynamic_cast<T*>(root))
        return found;
    for (uint32_t i = 0; i < root->childCount(); ++i)
        if (T* found = findControlOfType<T>(root->child(i)))
            return found;
    return nullptr;
}

// An option of a single-choice group takes a click that was pressed in the group's handle
// column: a tap there at the height of the option found (its caption or the option).
inline bool tapOption(os::HostEventListener& host, const ui::Control* control)
{
    const ui::OptionGroup* group = nullptr;
    for (const ui::Control* c = control; c && !group; c = c->parent())
        group = dynamic_cast<const ui::OptionGroup*>(c);
    if (!group || control->getRect().isEmpty())
        return false;
    const int32_t x = group->handlePoint(std::max(group->chosenIndex(), 0)).x + 1;
    const int32_t y = control->getRect().centerY();
    host.touchDown(x, y);
    host.touchUp(x, y);
    return true;
}

}
