/*
 * Gives the target lock's records folder as a wxString.
 */
#include "engine/TaskEngine.h"

#include "platform/Utf8.h"
#include "records/TargetLock.h"

wxString CTaskEngine::RunRecordsFolder() { return FromUtf8(CTargetLock::RecordsFolder()); }
