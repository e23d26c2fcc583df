/*
 * Implements Database over SQLite. Each Connection wraps one handle with a cache of prepared
 * statements. SqliteDatabase opens one writer connection, switches it to WAL and applies the
 * migrations, then opens a pool of query-only readers. read borrows an idle reader, blocking until
 * one is free, and runs the work inside a transaction. write queues a job for the single writer
 * thread, which commits up to max_batch jobs per transaction, keeps each job apart with a
 * savepoint and wakes the callers through promises.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace solva::store {

namespace {

// How long a statement waits for a lock held by another connection before failing.
constexpr int kBusyTimeoutMs = 10'000;

// Owns one sqlite3 handle, opened with NOMUTEX so it does no locking of its own, and its prepared
// statements; the destructor finalizes and closes them, so copying is deleted.
class Connection final : public Session {
 public:
  explicit Connection(const std::string& path) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    // sqlite3_open_v2 may leave a handle even when it fails, and that handle must still be closed;
    // a null handle means allocation failed.
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw std::runtime_error("cannot open database " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    // Both settings are per connection, so every Connection sets them: foreign keys make the
    // schema's ON DELETE rules take effect, and FULL syncing makes each commit durable.
    exec_script("PRAGMA foreign_keys = ON; PRAGMA synchronous = FULL;");
  }
  ~Connection() override {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void exec_script(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string why = message ? message : "unknown error";
      sqlite3_free(message);
      throw std::runtime_error("database: " + why);
    }
  }

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

  std::vector<Row> query(std::string_view sql, std::initializer_list<Value> params) override {
    std::vector<Row> rows;
    run(sql, params, &rows);
    return rows;
  }

  std::int64_t execute(std::string_view sql, std::initializer_list<Value> params) override {
    run(sql, params, nullptr);
    return sqlite3_changes64(db_);
  }

 private:
  // Statements are looked up by their SQL text, so callers passing the same string reuse one
  // prepared statement; PERSISTENT tells SQLite the statement is long-lived.
  sqlite3_stmt* prepare(std::string_view sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr) != SQLITE_OK)
      fail("prepare");
    statements_.emplace(std::string(sql), statement);
    return statement;
  }

  [[noreturn]] void fail(const char* step) {
    int code = sqlite3_extended_errcode(db_);
    std::string why = std::string("database ") + step + ": " + sqlite3_errmsg(db_);
    // The low byte of an extended result code is its primary code, so every kind of constraint
    // failure becomes ConstraintViolation.
    if ((code & 0xff) == SQLITE_CONSTRAINT) throw ConstraintViolation(why);
    throw std::runtime_error(why);
  }

  void run(std::string_view sql, std::initializer_list<Value> params, std::vector<Row>* rows) {
    sqlite3_stmt* statement = prepare(sql);
    // Reset runs on every exit, thrown ones included, so the cached statement is left rewound and
    // unbound for its next use.
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{statement};
    int index = 1;
    for (const Value& value : params) {
      int rc = std::visit(
          [&](const auto& v) -> int {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) return sqlite3_bind_null(statement, index);
            else if constexpr (std::is_same_v<T, std::int64_t>) return sqlite3_bind_int64(statement, index, v);
            else if constexpr (std::is_same_v<T, double>) return sqlite3_bind_double(statement, index, v);
            else return sqlite3_bind_text64(statement, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
          },
          value);
      if (rc != SQLITE_OK) fail("bind");
      ++index;
    }
    for (;;) {
      int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) return;
      if (rc != SQLITE_ROW) fail("step");
      if (!rows) continue;
      int columns = sqlite3_column_count(statement);
      std::vector<Value> values;
      values.reserve(columns);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(statement, c)) {
          case SQLITE_NULL: values.emplace_back(nullptr); break;
          case SQLITE_INTEGER: values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, c))); break;
          case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(statement, c)); break;
          default: {
            auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            values.emplace_back(std::string(text ? text : "", sqlite3_column_bytes(statement, c)));
          }
        }
      }
      rows->emplace_back(std::move(values));
    }
  }

  // Transparent hashing with equal_to<> lets find take the string_view without building a
  // std::string.
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*, Hash, std::equal_to<>> statements_;
};

// Runs each migration not yet recorded in its own IMMEDIATE transaction together with its
// schema_migrations row, so a failing script leaves neither its changes nor its id behind and is
// tried again on the next start.
void apply_migrations(Connection& connection, std::span<const Migration> migrations) {
  connection.exec_script(
      "CREATE TABLE IF NOT EXISTS schema_migrations (id TEXT PRIMARY KEY, applied_at TEXT NOT NULL "
      "DEFAULT CURRENT_TIMESTAMP)");
  for (const Migration& migration : migrations) {
    if (connection.query_one("SELECT 1 FROM schema_migrations WHERE id = ?", {std::string(migration.id)})) continue;
    connection.exec_script("BEGIN IMMEDIATE");
    try {
      connection.exec_script(std::string(migration.sql).c_str());
      connection.execute("INSERT INTO schema_migrations (id) VALUES (?)", {std::string(migration.id)});
      connection.exec_script("COMMIT");
    } catch (...) {
      connection.exec_script("ROLLBACK");
      throw;
    }
  }
}

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(const SqliteOptions& options, std::span<const Migration> migrations)
      : max_batch_(options.max_batch) {
    writer_connection_ = std::make_unique<Connection>(options.path);
    // WAL lets readers keep their snapshots while the writer commits; it is set before the
    // migrations run and persists in the database file.
    writer_connection_->exec_script("PRAGMA journal_mode = WAL;");
    apply_migrations(*writer_connection_, migrations);
    // At least one reader is opened even when read_connections is 0, so read always has a
    // connection to wait for.
    for (unsigned i = 0; i < std::max(1u, options.read_connections); ++i) {
      auto reader = std::make_unique<Connection>(options.path);
      reader->exec_script("PRAGMA query_only = ON;");
      idle_readers_.push_back(reader.get());
      readers_.push_back(std::move(reader));
    }
    writer_ = std::thread([this] { write_loop(); });
  }

  ~SqliteDatabase() override {
    {
      std::lock_guard lock(jobs_mutex_);
      // write_loop returns only once stopping_ is set and the queue is empty, so jobs queued
      // before shutdown are still committed before join returns.
      stopping_ = true;
    }
    jobs_ready_.notify_all();
    writer_.join();
  }

  void read(const std::function<void(Session&)>& work) override {
    Connection* connection = nullptr;
    {
      std::unique_lock lock(readers_mutex_);
      // Blocks until a reader is free; Release below hands it back and wakes one waiter on every
      // exit from read.
      reader_free_.wait(lock, [&] { return !idle_readers_.empty(); });
      connection = idle_readers_.back();
      idle_readers_.pop_back();
    }
    struct Release {
      SqliteDatabase* self;
      Connection* connection;
      ~Release() {
        {
          std::lock_guard lock(self->readers_mutex_);
          self->idle_readers_.push_back(connection);
        }
        self->reader_free_.notify_one();
      }
    } release{this, connection};
    // A plain BEGIN is deferred: the snapshot starts at the first read inside work and holds until
    // COMMIT or ROLLBACK.
    connection->execute("BEGIN", {});
    try {
      work(*connection);
    } catch (...) {
      connection->execute("ROLLBACK", {});
      throw;
    }
    connection->execute("COMMIT", {});
  }

  void write(const std::function<bool(Session&)>& work) override {
    // The Job lives on the caller's stack, and the writer may use it because the caller blocks on
    // done until commit_batch has settled it.
    Job job{&work, {}, {}};
    auto done = job.done.get_future();
    {
      std::lock_guard lock(jobs_mutex_);
      if (stopping_) throw std::runtime_error("database is closing");
      jobs_.push_back(&job);
    }
    jobs_ready_.notify_one();
    done.get();
  }

 private:
  struct Job {
    const std::function<bool(Session&)>* work;
    std::promise<void> done;
    std::exception_ptr failure;
  };

  void write_loop() {
    for (;;) {
      std::vector<Job*> batch;
      {
        std::unique_lock lock(jobs_mutex_);
        jobs_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        while (!jobs_.empty() && batch.size() < max_batch_) {
          batch.push_back(jobs_.front());
          jobs_.pop_front();
        }
      }
      commit_batch(batch);
    }
  }

  void commit_batch(const std::vector<Job*>& batch) {
    Connection& db = *writer_connection_;
    std::exception_ptr batch_failure;
    try {
      db.exec_script("BEGIN IMMEDIATE");
      for (Job* job : batch) {
        // The savepoint lets one job's changes be undone without touching the rest of the batch.
        // Example: of three jobs, the second returns false; ROLLBACK TO job discards only its
        // changes, RELEASE ends the savepoint, the first and third commit together, and the second
        // caller returns normally.
        db.execute("SAVEPOINT job", {});
        bool keep = false;
        try {
          keep = (*job->work)(db);
        } catch (...) {
          // A job that throws leaves keep false, so its changes are rolled back and its exception
          // reaches only its own caller.
          job->failure = std::current_exception();
        }
        // An I/O error or a full disk may have ended the whole transaction, taking earlier jobs with it.
        if (!db.in_transaction()) throw std::runtime_error("database transaction was aborted");
        if (!keep) db.execute("ROLLBACK TO job", {});
        db.execute("RELEASE job", {});
      }
      db.exec_script("COMMIT");
    } catch (...) {
      // A failed BEGIN, an aborted transaction or a failed COMMIT fails every job in the batch,
      // including those whose work succeeded.
      batch_failure = std::current_exception();
      if (db.in_transaction()) {
        try {
          db.exec_script("ROLLBACK");
        } catch (...) {
        }
      }
    }
    // Promises are settled only after the transaction has ended, so write returns once its work is
    // durable or has failed.
    for (Job* job : batch) {
      if (batch_failure) job->done.set_exception(batch_failure);
      else if (job->failure) job->done.set_exception(job->failure);
      else job->done.set_value();
    }
  }

  std::size_t max_batch_;
  std::unique_ptr<Connection> writer_connection_;
  std::vector<std::unique_ptr<Connection>> readers_;

  std::mutex readers_mutex_;
  std::condition_variable reader_free_;
  std::vector<Connection*> idle_readers_;

  std::mutex jobs_mutex_;
  std::condition_variable jobs_ready_;
  std::deque<Job*> jobs_;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const SqliteOptions& options, std::span<const Migration> migrations) {
  return std::make_unique<SqliteDatabase>(options, migrations);
}

}  // namespace solva::store
