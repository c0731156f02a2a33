#pragma once
// Helpers of the album access objects: one transaction on the shared album database, and a query's rows. Only
// this library includes it.
#include <functional>
#include <vector>

#include "Lumarch/Components/PhotoAlbum/KySQLiteDatabaseManager.h"
#include "platform/sqlite/SqlValue.h"

namespace platform {
class SqliteResultSet;
}

namespace kyalbum {

// Runs `work` in one transaction on the shared album database queue and returns after it has been committed.
// False, with a log line naming `what`, when there is no database or the transaction failed. Must not be called
// from a block on the queue.
bool inAlbumTransaction(const char* what, const std::function<void(platform::SqliteDatabase& db)>& work);

// Runs the query and calls `row` for each row (the result set is valid only during the call). A failure is logged;
// the rows already seen stand.
void forEachRow(platform::SqliteDatabase& db, const char* sql, const std::vector<platform::SqlValue>& args,
                const std::function<void(const platform::SqliteResultSet& rs)>& row);

}  // namespace kyalbum
