#pragma once

#include <cstdint>

// The dashboard's data fields, in 14 groups.

// Builds the groups and registers every field.
void createDataFields();
// Deletes the groups; the caller holds a settings batch open around it and saves after.
void destroyDataFields();
// Whether the groups exist.
bool dataFieldsCreated();

// The duration of the last map opening in milliseconds, shown by the trip computer.
extern uint32_t lastMapOpenDuration;
