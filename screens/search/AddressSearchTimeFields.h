#pragma once

// The dashboard's fields of the address lists' timings: how long the last city, street and
// building search took until its first rows were shown ("fc1st", "fs1st", "fb1st").
void registerAddressSearchTimeFields();
