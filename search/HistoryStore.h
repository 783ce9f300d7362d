#pragma once

// The history of searched places.
class HistoryStore {
public:
    // Takes over the history items of a settings file of version 0. Called once by the
    // settings conversion inside its open batch.
    static void convertFromVersion0();
};
