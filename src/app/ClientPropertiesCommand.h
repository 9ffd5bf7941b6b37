#pragma once

class Program;

// A button of the terminal toolbar: the address and port of the terminal in its slot, shown in
// frmClientProperties.
void ShowClientProperties(Program& program, int slot);
