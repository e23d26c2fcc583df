#pragma once
// Personal notices: small JSON signals to one user's inbox ("friend_request", "dm_call", ...).
// Fire and forget: a user with no open inbox simply misses them, and the screens poll anyway.

#include <string>

#include <nlohmann/json.hpp>

namespace solva::domain {

class Notices {
 public:
  virtual ~Notices() = default;
  /** Never blocks on the recipient and never fails the caller. Thread-safe. */
  virtual void send(const std::string& user_id, const nlohmann::json& notice) = 0;
};

}  // namespace solva::domain
