#pragma once
// The sync operations of the bridge facility "db", beside the store's own (store/db_facility.h).
//
//   op                  args                                                  result
//   connect             {db, params?, options?: {retryDelayMs?, crudUploadThrottleMs?}}   null
//   disconnect          {db}                                                  null (stream and uploads stopped)
//   disconnectAndClear  {db}                                                  null (synced rows, queue and
//                                                                             sync state deleted)
//   status              {db}                                                  SyncStatus (sync/sync_client.h)
//   credentials         {db, request, endpoint, token} | {db, request, error} null
//   uploadDone          {db, request, error?}                                 null
//
//   event db.credentialsNeeded  {db, request}   the page calls its connector's fetchCredentials
//                                                and answers with "credentials"
//   event db.uploadNeeded       {db, request}   the page calls its connector's uploadData and
//                                                answers with "uploadDone"
//   event db.status             {db, status}    on every change
//
// The database must have been opened ("open") first. One sync client per database, made at its
// first sync operation and kept until the facility goes.
#include <memory>

#include "base/bridge.h"
#include "store/registry.h"
#include "sync/sync_client.h"

namespace velmora::sync {

class SyncClients;

// Registers the operations above; the returned object owns the clients (the dispatcher's
// handlers hold it too).
std::shared_ptr<SyncClients> register_sync_ops(bridge::Dispatcher& dispatcher, bridge::EventSink events,
                                               std::shared_ptr<store::Registry> registry,
                                               ClientOptions defaults = {});

}  // namespace velmora::sync
