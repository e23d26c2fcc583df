#pragma once
// The embedded storage engine: SQLite in WAL mode with foreign keys on and durable (synchronous=FULL)
// commits. Readers use a pool of connections; one writer thread commits queued writes in batches.

#include <memory>
#include <span>
#include <string>

#include "store/database.hpp"

namespace solva::store {

struct SqliteOptions {
  std::string path;
  unsigned read_connections = 8;
  // Most writes committed together in one transaction; bounds how long one batch holds the lock.
  std::size_t max_batch = 256;
};

/** Opens (creating when missing) the database and applies the migrations not yet applied, in order. */
std::unique_ptr<Database> open_sqlite(const SqliteOptions& options, std::span<const Migration> migrations);

}  // namespace solva::store
