#pragma once

#include <QIcon>
#include <QString>

// The images of the toolbars by key ("OpenFile", "Convert", ..., "Base", "Terminal"): the desktop's
// icon theme where it has one, otherwise a small picture drawn here.
QIcon toolbarIcon(const QString& key);
