#pragma once
// The storage interface the rules are written against. SQL in the rules keeps to what SQLite and
// PostgreSQL both understand ("?" placeholders, row values, ON CONFLICT), so another engine only needs
// another implementation of this interface.
//
// Threads: read() may run on many threads at once, each on its own connection. All writes go through one
// writer that commits batches of them together (one durable commit for many requests); write() returns once
// the work is durable.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace solva::store {

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class Row {
 public:
  explicit Row(std::vector<Value> values) : values_(std::move(values)) {}
  std::size_t size() const { return values_.size(); }
  bool is_null(std::size_t i) const { return std::holds_alternative<std::nullptr_t>(values_.at(i)); }
  const std::string& text(std::size_t i) const { return std::get<std::string>(values_.at(i)); }
  std::optional<std::string> optional_text(std::size_t i) const {
    return is_null(i) ? std::nullopt : std::optional<std::string>(text(i));
  }
  std::int64_t integer(std::size_t i) const { return std::get<std::int64_t>(values_.at(i)); }
  /** Moves a text value out (the row is spent afterwards), for rows turned into records once. */
  std::string take_text(std::size_t i) { return std::move(std::get<std::string>(values_.at(i))); }
  std::optional<std::string> take_optional_text(std::size_t i) {
    return is_null(i) ? std::nullopt : std::optional<std::string>(take_text(i));
  }

 private:
  std::vector<Value> values_;
};

/** A UNIQUE, FOREIGN KEY or CHECK constraint refused a statement. */
class ConstraintViolation : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

/** One connection, used by one thread at a time. Statements are prepared once and reused. */
class Session {
 public:
  virtual ~Session() = default;
  virtual std::vector<Row> query(std::string_view sql, std::initializer_list<Value> params = {}) = 0;
  /** Runs a statement; returns the number of rows it changed. */
  virtual std::int64_t execute(std::string_view sql, std::initializer_list<Value> params = {}) = 0;

  std::optional<Row> query_one(std::string_view sql, std::initializer_list<Value> params = {}) {
    auto rows = query(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }
};

class Database {
 public:
  virtual ~Database() = default;
  /** Runs `work` on a consistent snapshot. */
  virtual void read(const std::function<void(Session&)>& work) = 0;
  /**
   * Runs `work` in the writer's transaction. `work` returning false or throwing undoes exactly its own
   * changes (the exception is rethrown here). Returns once the transaction holding it is durable.
   */
  virtual void write(const std::function<bool(Session&)>& work) = 0;
};

/** Reads with a return value: read(db, [](Session& s) { return ...; }). */
template <class Fn>
auto read(Database& db, Fn&& fn) -> std::invoke_result_t<Fn&, Session&> {
  std::optional<std::invoke_result_t<Fn&, Session&>> out;
  db.read([&](Session& session) { out.emplace(fn(session)); });
  return std::move(*out);
}

/** Writes with a return value; a returned value with ok() == false undoes the work's changes. */
template <class Fn>
auto write(Database& db, Fn&& fn) -> std::invoke_result_t<Fn&, Session&> {
  std::optional<std::invoke_result_t<Fn&, Session&>> out;
  db.write([&](Session& session) {
    out.emplace(fn(session));
    if constexpr (requires { out->ok(); }) return out->ok();
    return true;
  });
  return std::move(*out);
}

/** A named, ordered schema change. Names are recorded once applied; never edit an applied one. */
struct Migration {
  std::string_view id;  // "0001_accounts"
  std::string_view sql;
};

}  // namespace solva::store
