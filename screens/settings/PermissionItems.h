#pragma once

#include "screens/settings/SettingItems.h"

class IntSetting;

namespace settings {

class InternetPermission;

// The three-way choice of an internet-use setting: "Allow" (0), "Ask each time" (1),
// "Forbid" (2). Every change is stored and then reported to onValueChanged.
class PermissionSettingItem : public GroupSettingItem {
public:
    PermissionSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title, IntSetting& setting);
    ~PermissionSettingItem() override;

    // After the new value was stored; nothing here.
    virtual void onValueChanged(int32_t value) { (void)value; }
};

// Reads and stores the item's setting, then tells the item.
class PermissionBinding : public SettingBinding {
public:
    PermissionBinding(IntSetting& setting, PermissionSettingItem& item)
        : m_setting(setting)
        , m_item(item)
    {
    }
    int32_t read() override;
    void write(const int32_t& value) override;

private:
    IntSetting& m_setting;
    PermissionSettingItem& m_item;
};

// A permission item whose every change makes the run forget one remembered answer.
class AnswerForgettingItem : public PermissionSettingItem {
public:
    using Forget = void (InternetPermission::*)(bool onlyRefusal);

    AnswerForgettingItem(ui::Control* parent, ImageCache& cache, const os::String& title, IntSetting& setting,
                         InternetPermission& permission, Forget forget);
    void onValueChanged(int32_t value) override;

private:
    InternetPermission& m_permission;
    Forget m_forget;
};

// The online services' permission: a change forgets the services answer of this run.
class ServicesPermissionItem : public AnswerForgettingItem {
public:
    ServicesPermissionItem(ui::Control* parent, ImageCache& cache, const os::String& title, IntSetting& setting,
                           InternetPermission& permission);
};

// The update downloads' permission: a change forgets the GPRS answer of this run.
class UpdatePermissionItem : public AnswerForgettingItem {
public:
    UpdatePermissionItem(ui::Control* parent, ImageCache& cache, const os::String& title, IntSetting& setting,
                         InternetPermission& permission);
};

}
