#pragma once

// A button of the terminal toolbar: the address and port of the terminal in its slot, shown in
// frmClientProperties.
void ShowClientProperties(int slot);
