// The engine's C entry points.
#include "zelt_engine.h"

#include "engine/catalog.h"

extern "C" {

ZELT_ENGINE_API const char* zelt_engine_version(void) { return "0.2.0"; }

ZELT_ENGINE_API const char* zelt_engine_catalog_json(void) {
  return zelt::engine::catalog_json().c_str();
}

}  // extern "C"
