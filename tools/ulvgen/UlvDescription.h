#pragma once

#include "UlvWriter.h"

#include <QByteArray>
#include <QString>

// Reads the JSON description of a template (see README.md) into the values of a .ulv file.
namespace Ulv {

// False with a message naming the place in the description when it is not valid.
bool fromJson(const QByteArray& json, Template* out, QString* error);

} // namespace Ulv
