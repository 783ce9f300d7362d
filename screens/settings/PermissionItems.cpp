/*
 * Lets the user pick one of three answers for an internet permission and carries the pick to the
 * stored setting. A pick goes through PermissionBinding::write, which stores it and then calls the
 * item's virtual onValueChanged; AnswerForgettingItem uses that call to drop a remembered answer.
 * Its two subclasses differ only in the forget method they hand up.
 */
#include "screens/settings/PermissionItems.h"

#include "screens/settings/InternetPermission.h"

#include "os/text/Translator.h"
#include "ui/settings/ScalarSettings.h"

namespace settings {

PermissionSettingItem::PermissionSettingItem(ui::Control* parent, ImageCache& cache, const os::String& title,
                                             IntSetting& setting)
    : GroupSettingItem(parent, cache, title)
{
    const char16_t* captions[] = {u"Allow", u"Ask each time", u"Forbid"};
    // The index of a caption is the value stored for it, so "Forbid" is stored as 2. Reordering
    // the captions would change the meaning of settings already saved.
    for (int32_t value = 0; value < 3; ++value)
        addRow(os::Translator::instance().translate(captions[value]), value, 0);
    bind(new PermissionBinding(setting, *this));
}

PermissionSettingItem::~PermissionSettingItem() = default;

int32_t PermissionBinding::read()
{
    return m_setting.get();
}

void PermissionBinding::write(const int32_t& value)
{
    // Stored first, so that an onValueChanged override that reads the setting finds the new value.
    m_setting.set(value);
    m_item.onValueChanged(value);
}

AnswerForgettingItem::AnswerForgettingItem(ui::Control* parent, ImageCache& cache, const os::String& title,
                                           IntSetting& setting, InternetPermission& permission, Forget forget)
    : PermissionSettingItem(parent, cache, title, setting)
    , m_permission(permission)
    , m_forget(forget)
{
}

// The picked value plays no part: a change to any of the three choices forgets the answer. The
// false goes to the method's onlyRefusal parameter.
void AnswerForgettingItem::onValueChanged(int32_t)
{
    (m_permission.*m_forget)(false);
}

ServicesPermissionItem::ServicesPermissionItem(ui::Control* parent, ImageCache& cache, const os::String& title,
                                               IntSetting& setting, InternetPermission& permission)
    : AnswerForgettingItem(parent, cache, title, setting, permission, &InternetPermission::forgetServicesAnswer)
{
}

UpdatePermissionItem::UpdatePermissionItem(ui::Control* parent, ImageCache& cache, const os::String& title,
                                           IntSetting& setting, InternetPermission& permission)
    : AnswerForgettingItem(parent, cache, title, setting, permission, &InternetPermission::forgetUpdateGprsAnswer)
{
}

}
