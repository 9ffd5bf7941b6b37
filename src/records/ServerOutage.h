#pragma once

#include <QString>

class Dialogs;
class Failure;
class RecordSet;
class RFManager;

// A record command that meets a database server gone away (stopped, restarted, out of reach) does
// not end the program: the manager closes the shown table and opens it again by itself once the
// server answers, the user is told, and nothing of the command counts as done.
namespace ServerOutage {

// True, after telling the user (caption: the command's title), while the manager waits for the
// server: the command does not start.
bool waiting(Dialogs& dialogs, const RFManager& manager, const QString& caption);

// True when failure says the server went away (from the manager's record set, or from recordset
// when the command has one of its own): the manager is told, then the user. Any other failure is
// the caller's.
bool met(Dialogs& dialogs, RFManager& manager, const QString& caption, const Failure& failure,
         const RecordSet* recordset = nullptr);

// The same without telling the user: for what the user is told of later, by its command.
bool lost(RFManager& manager, const Failure& failure, const RecordSet* recordset = nullptr);

// Tells the user that the server is gone (caption: the command's title).
void tell(Dialogs& dialogs, const QString& caption);

} // namespace ServerOutage
