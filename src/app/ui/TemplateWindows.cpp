#include "app/ui/DialogWindows.h"

void registerTemplateWindows(WidgetDialogs&) {}
void registerExportWindows(WidgetDialogs&) {}
