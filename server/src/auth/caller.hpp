#pragma once

#include <string>

namespace solva::auth {

/** Who sent an authenticated request. */
struct Caller {
  std::string user_id;
  std::string session_id;
};

}  // namespace solva::auth
