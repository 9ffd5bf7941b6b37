#include "app/DesktopCommands.h"

bool CheckAdoDBPointer(const QString&)
{
    return false;
}

void tlbCmdBtn_Add() {}
void tlbCmdBtn_Edit() {}
void tlbCmdBtn_Delete() {}
void tlbCmdBtn_Find() {}
void tlbCmdBtn_Sort() {}
void mnuFilePrint_Click() {}
