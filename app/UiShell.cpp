#include "app/UiShell.h"

#include "app/AppListIcons.h"
#include "app/AppNightMode.h"
#include "app/Application.h"
#include "app/GpsChain.h"
#include "app/TextFitLog.h"
#include "gps/ValueFormat.h"
#include "nav/LaneImages.h"
#include "skin/SkinStyle.h"
#include "skin/SkinPackage.h"
#include "skin/images/ImageCache.h"
#include "skin/text/ItemTexts.h"
#include "ui/keyboard/CoordinateEntry.h"
#include "ui/keyboard/KeyboardLayoutCatalogue.h"

#include <cstdlib>

namespace {

// How lane picture files are named, for the skin package.
const LaneImageNames laneImageNames;

// The coordinate entry writes positions in the configured position format.
class ConfiguredCoordinateFormat : public ui::CoordinateFormat {
public:
    os::String formatLatitude(float degrees) const override { return ::formatLatitude(degrees); }
    os::String formatLongitude(float degrees) const override { return ::formatLongitude(degrees); }
};
const ConfiguredCoordinateFormat configuredCoordinateFormat;

}

UiShell::UiShell(Application& application)
    : m_application(application)
{
    m_imageCache.reset(new ImageCache);
    m_skin.reset(new SkinPackage(m_imageCache.get()));
    m_skin->setLaneImageNaming(&laneImageNames);
    // A new skin brings its own keyboard layouts; open keyboards keep theirs until they close.
    m_skin->setKeyboardLayoutReset(&ui::KeyboardLayoutCatalogue::resetInstance);
    // The list rows draw the skin's type icons from now on.
    m_listIcons.reset(new AppListIcons(*m_skin));
    setListIconSource(m_listIcons.get());
    // A test run asks through the environment for a record of the texts that do not fit.
    if (const char* fitLog = std::getenv("KESTRUN_FIT_LOG"); fitLog && *fitLog) {
        m_fitLog.reset(new TextFitLog(fitLog));
        SkinStyle::setFitProbe(m_fitLog.get());
    }
    ui::CoordinateFormat::install(&configuredCoordinateFormat);
}

UiShell::~UiShell()
{
    // What the shut-down's steps took down already is not taken down again.
    if (m_imageCache || m_nightMode)
        deleteImageCache();
    if (m_skin || m_listIcons || m_fitLog)
        deleteSkin();
}

void UiShell::createNightMode()
{
    m_nightMode.reset(new AppNightMode(m_application.gps(), m_skin.get(), m_imageCache.get(), m_application));
    // Before the skin is read this only chooses the style the first load takes.
    m_nightMode->nightSwitch().applyNightMode();
}

NightModeSwitch* UiShell::nightMode() const
{
    return m_nightMode ? &m_nightMode->nightSwitch() : nullptr;
}

void UiShell::deleteImageCache()
{
    m_nightMode.reset();
    m_imageCache.reset();
}

void UiShell::deleteSkin()
{
    m_nightMode.reset();
    SkinStyle::releaseCurrent();
    SkinStyle::setFitProbe(nullptr);
    m_fitLog.reset();
    setListIconSource(nullptr);
    m_listIcons.reset();
    m_skin.reset();
}
