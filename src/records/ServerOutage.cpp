#include "records/ServerOutage.h"

#include "database/Database.h"
#include "database/RFManager.h"
#include "database/RecordSet.h"
#include "shell/Dialogs.h"
#include "shell/ResourceText.h"

namespace ServerOutage {

void tell(Dialogs& dialogs, const QString& caption)
{
    dialogs.warning(caption, RT(484));
}

bool waiting(Dialogs& dialogs, const RFManager& manager, const QString& caption)
{
    if (!manager.databaseLost())
        return false;
    tell(dialogs, caption);
    return true;
}

bool met(Dialogs& dialogs, RFManager& manager, const QString& caption, const Failure& failure,
         const RecordSet* recordset)
{
    if (!lost(manager, failure, recordset))
        return false;
    tell(dialogs, caption);
    return true;
}

bool lost(RFManager& manager, const Failure& failure, const RecordSet* recordset)
{
    // A driver may report a dead connection without a code or a text; the record set asks the
    // driver itself. Once the manager knows, any failure of the closed table is that one too.
    const bool gone = failure.number() == DbError::ConnectionLost || manager.databaseLost()
        || manager.recordset().connectionBroken() || (recordset && recordset->connectionBroken());
    if (!gone)
        return false;
    if (!manager.databaseLost())
        manager.connectionLost(failure.description());
    return true;
}

} // namespace ServerOutage
