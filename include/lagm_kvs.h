/*
 * liblagm_kvs: the read side of the port-channel database and the shared
 * vocabulary of the port-channel manager's messages. Include this header
 * for everything the library exports.
 */
#ifndef LAGM_KVS_H
#define LAGM_KVS_H

#include "lagm_kvs_common.h"
#include "lagm_kvs_db.h"

#endif /* LAGM_KVS_H */
