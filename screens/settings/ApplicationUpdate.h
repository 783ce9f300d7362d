#pragma once

#include "screens/PageContext.h"
#include "screens/settings/SettingsPage.h"

#include "services/DownloadProgressDialog.h"
#include "ui/layout/GridLayout.h"

#include <functional>

class AppUpdateController;
class UpdateManager;
class ImageCache;

namespace settings {

class CheckSettingItem;
class InternetPermission;
class UpdatePermissionItem;

// "Enable auto updates", "Download through GPRS" and, while the phone roams, "Application
// update in roaming".
class ApplicationUpdatePanel : public ui::GridLayout {
public:
    ApplicationUpdatePanel(ui::Control* parent, const screens::PageContext& page, InternetPermission& permission);
    CheckSettingItem* autoUpdateItem() const { return m_autoUpdate; }
    UpdatePermissionItem* gprsItem() const { return m_gprs; }
    UpdatePermissionItem* roamingItem() const { return m_roaming; }

private:
    CheckSettingItem* m_autoUpdate;
    UpdatePermissionItem* m_gprs;
    UpdatePermissionItem* m_roaming = nullptr;
};

class ApplicationUpdatePage : public SettingsPage {
public:
    ApplicationUpdatePage(const screens::PageContext& page, InternetPermission& permission);
};

// The program-update download as the controller reports it, refreshed every 500 ms.
class ApplicationUpdateDialog : public DownloadProgressDialog {
public:
    explicit ApplicationUpdateDialog(AppUpdateController& controller);
    void refresh() override;

protected:
    ui::Button* createPauseButton(ui::Control* parent) override;
    ui::Button* createResumeButton(ui::Control* parent) override;
    ui::Button* createCancelButton(ui::Control* parent) override;
    ui::Button* createInstallButton(ui::Control* parent) override;
    void pause() override;
    void resume() override;
    bool cancelDownload() override;
    void install() override;

private:
    AppUpdateController& m_controller;
};

// The map download as the update manager holds it, refreshed every 500 ms; Install hands
// the downloaded maps to the manager.
class MapDownloadDialog : public DownloadProgressDialog {
public:
    explicit MapDownloadDialog(UpdateManager& updates);
    void refresh() override;

protected:
    ui::Button* createPauseButton(ui::Control* parent) override;
    ui::Button* createResumeButton(ui::Control* parent) override;
    ui::Button* createCancelButton(ui::Control* parent) override;
    ui::Button* createInstallButton(ui::Control* parent) override;
    void pause() override;
    void resume() override;
    bool cancelDownload() override;
    void install() override;

private:
    UpdateManager& m_updates;
};

// While the update manager is busy, runs the map download dialog modally and answers
// whether it closed accepted; otherwise shows nothing and answers false.
bool runMapDownloadDialog(const screens::PageContext& page, UpdateManager& updates);

// With an update download under way, runs the dialog modally and answers whether it
// closed by "Install update"; otherwise shows nothing and answers false.
bool runApplicationUpdateDialog(const screens::PageContext& page, AppUpdateController& controller);

}
