#pragma once

// Installs the application's skin as the painter's source of run-time pictures.
void installSkinRuntimePictures();
