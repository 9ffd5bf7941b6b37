#pragma once

#include <QDateTime>
#include <QString>

struct Records;

// 09:07:03 on 5 March 2024, the instant every reading test runs at.
QDateTime fixedInstant();

// Resource texts from to to become "[n]", so a message shows which texts it was built from.
void setMarkerTexts(int from, int to);

// Sets RF reading settings from "Field=value" pairs separated by blanks ("AddYear=0 DateStyle=2");
// "Delimiter" sets the template delimiter index.
void applyReadingSettings(Records& records, const QString& settings);
