#pragma once

#include "os/core/OwnedPtr.h"

class AppListIcons;
class AppNightMode;
class Application;
class ImageCache;
class NightModeSwitch;
class SkinPackage;
class TextFitLog;

// The user interface's own objects above the dispatcher and its windows: the image cache,
// the skin package read into it, the day and night style switch, the list rows' type icons
// and (test runs only) the record of texts that do not fit. Made by the start-up step of
// the skin package.
class UiShell {
public:
    // The image cache and the skin package, with what draws from them installed.
    explicit UiShell(Application& application);
    ~UiShell();
    UiShell(const UiShell&) = delete;
    UiShell& operator=(const UiShell&) = delete;

    // The day and night style, chosen before the skin is read.
    void createNightMode();
    // The shut-down's steps: the image cache (and the style switch that reads the
    // position), later the skin and what was installed with it.
    void deleteImageCache();
    void deleteSkin();

    SkinPackage* skin() const { return m_skin.get(); }
    ImageCache* imageCache() const { return m_imageCache.get(); }
    // Null before the start-up step of the style variant.
    NightModeSwitch* nightMode() const;

private:
    Application& m_application;
    os::OwnedPtr<ImageCache> m_imageCache;
    os::OwnedPtr<SkinPackage> m_skin;
    os::OwnedPtr<AppNightMode> m_nightMode;
    os::OwnedPtr<AppListIcons> m_listIcons;
    os::OwnedPtr<TextFitLog> m_fitLog;  // test runs only: KESTRUN_FIT_LOG
};
