#pragma once

#include <cstdint>

// The dashboard's data fields, in 14 groups.

// Builds the groups and registers every field.
void createDataFields();
// Deletes the groups inside one settings batch, then saves the settings.
void destroyDataFields();
// Whether the groups exist.
bool dataFieldsCreated();
// Stores the system's screen orientation in SystemScreenOrientation unless the one-shot
// skip flag is set (the flag is then cleared).
void initScreenOrientation();
void skipNextScreenOrientation();

// The duration of the last map opening in milliseconds, shown by the trip computer.
extern uint32_t lastMapOpenDuration;
