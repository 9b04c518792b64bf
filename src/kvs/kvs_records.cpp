// Wrapper sets of the channel record and its member entry.
#include "lagm_records_all.h"
#include "record_ops_template.h"

LAGM_DB_ACCESS_RECORDS(LAGM_RECORD_OPS_DEFINE)
