#pragma once
// The service's schema, as an ordered list of migrations. Append new ones at the end; never edit one that
// has shipped.

#include <span>

#include "store/database.hpp"

namespace solva::store {

std::span<const Migration> schema();

}  // namespace solva::store
