#include "app/ui/DialogWindows.h"

void registerRecordWindows(WidgetDialogs&) {}
