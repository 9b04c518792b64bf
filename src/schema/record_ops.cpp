// The wrapper sets of every record except the channel record and its member
// entry (those are built with the database access code).
#include "lagm_records_all.h"
#include "record_ops_template.h"

LAGM_SCHEMA_RECORDS(LAGM_RECORD_OPS_DEFINE)
