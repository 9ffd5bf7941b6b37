#pragma once

#include "shell/FileIO.h"

#include <QString>

class QWidget;

// The caption in the form Qt draws: the access key marked by "&", every other "&" doubled so that
// it shows as itself.
QString mnemonicText(const Accelerated& accelerated);

// A caption shown as it is, with no access key: every "&" doubled.
QString plainText(const QString& caption);

// Puts a caption with its access key on a control (button, check box, option button, label or
// frame): the "&" that GetAccelerator picks marks the key; without one the caption is shown
// unchanged. A label's key moves the focus to its buddy, so set the buddy first.
void GetAccelerator(const QString& caption, QWidget* control);
