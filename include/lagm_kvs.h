/*
 * liblagm_kvs: the read side of the port-channel database and the shared
 * vocabulary of the port-channel manager's messages. Include this header
 * for everything the library exports. lagm_kvs_common.h says how each call
 * is described and lists every result code.
 */
#ifndef LAGM_KVS_H
#define LAGM_KVS_H

#include "lagm_kvs_common.h"
#include "lagm_schema_table.h"
#include "lagm_record_ops.h"
#include "lagm_schema_callbacks.h"
#include "lagm_kvs_records.h"
#include "lagm_bringup_records.h"
#include "lagm_tcx_records.h"
#include "lagm_fcoe_lc_records.h"
#include "lagm_records_all.h"
#include "lagm_payload.h"
#include "lagm_notif.h"
#include "lagm_kvs_db.h"
#include "lagm_kvs_query.h"

#endif /* LAGM_KVS_H */
