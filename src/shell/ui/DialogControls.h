#pragma once

#include "shell/FileIO.h"

#include <QString>

class QWidget;

// Small helpers the dialog windows share.

// Puts a caption with its access key on a control and gives it the caption, without the marker,
// as its accessible name.
void putCaption(QWidget* control, const Accelerated& caption);
// A caption shown as it is (no access key), also as the accessible name.
void putPlainCaption(QWidget* control, const QString& caption);

// Gives a box the accessible name of the label in front of it, without its access-key marker.
void nameAfter(QWidget* box, const QString& caption);

// Window geometry is kept in twips: 15 to a pixel at 96 dots per inch, scaled with the screen.
int twipsToPixels(int twips, const QWidget* widget);

// Centres a window on its screen.
void centreOnScreen(QWidget* window);

// Gives the keyboard focus to the named child of a window (a text box also gets its text selected).
void focusChild(QWidget* window, const QString& name);
