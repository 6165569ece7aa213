#include "config/config.h"
namespace velmora::config {
core::Result<Config> Load() { return Config{}; }
}
