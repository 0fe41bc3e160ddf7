// Small helpers shared by the export entries.
#pragma once

namespace zelt {

// True when any of the caller's result pointers is null: the export then returns the
// out-of-domain status without touching anything, rather than writing through null.
template <typename... T>
inline bool any_null(T*... outputs) noexcept {
  return ((outputs == nullptr) || ...);
}

}  // namespace zelt
