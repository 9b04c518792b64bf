// The wrapper sets of every record.
#include "lagm_records_all.h"
#include "record_ops_template.h"

LAGM_ALL_RECORDS(LAGM_RECORD_OPS_DEFINE)
