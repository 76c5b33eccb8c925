// Owners of Win32 handles: each closes its handle when it goes. Move-only.
#pragma once

#include <windows.h>

#include <utility>

namespace forms {

// Handle described by Traits: Type, None() (the "no handle" value) and Close(handle).
template <typename Traits>
class UniqueHandle {
 public:
  using H = typename Traits::Type;
  UniqueHandle() = default;
  explicit UniqueHandle(H handle) : handle_(handle) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, Traits::None())) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, Traits::None());
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  H Get() const { return handle_; }
  bool Valid() const { return handle_ != Traits::None(); }
  void Reset(H handle = Traits::None()) {
    if (handle_ != Traits::None()) Traits::Close(handle_);
    handle_ = handle;
  }

 private:
  H handle_ = Traits::None();
};

struct WindowTraits {
  using Type = HWND;
  static HWND None() { return nullptr; }
  static void Close(HWND h) { DestroyWindow(h); }
};
struct GdiTraits {
  using Type = HGDIOBJ;
  static HGDIOBJ None() { return nullptr; }
  static void Close(HGDIOBJ h) { DeleteObject(h); }
};
struct FindTraits {
  using Type = HANDLE;
  static HANDLE None() { return INVALID_HANDLE_VALUE; }
  static void Close(HANDLE h) { FindClose(h); }
};
struct KernelTraits {
  using Type = HANDLE;
  static HANDLE None() { return nullptr; }
  static void Close(HANDLE h) { CloseHandle(h); }
};

// Owns a window (destroys it); the handle itself is platform::WindowHandle.
using WindowOwner = UniqueHandle<WindowTraits>;
using GdiHandle = UniqueHandle<GdiTraits>;
// A FindFirstFile enumeration.
using FindHandle = UniqueHandle<FindTraits>;
using KernelHandle = UniqueHandle<KernelTraits>;

// Runs a step when the scope ends, whether normally or by an exception.
template <typename F>
class Finally {
 public:
  explicit Finally(F step) : step_(std::move(step)) {}
  ~Finally() { step_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F step_;
};

}  // namespace forms
