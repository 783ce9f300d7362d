#pragma once

#include "screens/map/MapCommandServices.h"

class Application;

// The settings pages that the map's menus and controls open, each built, run modally and
// destroyed here; the reset confirmation, which ends the program after Ok.
class AppSettingsPages {
public:
    explicit AppSettingsPages(Application& application);

    // Runs the page when it is one of these; false (and nothing shown) otherwise. answer
    // receives the page's answer to the map.
    bool open(MapCommandServices::Page page, bool& answer);
    // The reset confirmation; true when every setting went back to its default, after which
    // the application is ending.
    bool confirmReset();

private:
    Application& m_application;
};

// The language choice of the first start, run modally; false when the user chose to exit.
bool runFirstStartLanguage(Application& application);
