#include "app/ui/DialogWindows.h"

void registerLinkWindows(WidgetDialogs&) {}
void registerPreferenceWindows(WidgetDialogs&) {}
void registerReadingWindows(WidgetDialogs&) {}
void registerDataLinkWindows(WidgetDialogs&) {}
