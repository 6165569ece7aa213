#pragma once
// The Tavik MySQL pool.

#include "db/endpoint.h"
#include "db/pool.h"

#include <memory>

namespace velmora::db {

// utf8mb4, connect 5 s / read 15 s / write 15 s, at most 5 open and 2 idle
// connections; the first connection logs in before this returns.
Result<std::unique_ptr<Pool>> Open(const Endpoint& server);

}  // namespace velmora::db
